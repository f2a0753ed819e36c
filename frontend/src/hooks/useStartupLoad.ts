import { useEffect, useRef, type Dispatch, type SetStateAction } from "react";
import { commandApi } from "../api/commands";
import type { DownloadProgress, DownloadRecord, Language, Settings } from "../api/types";
import { applyTheme, errorMessage, systemTheme } from "../lib/format";

export const INTERRUPTED_WINDOW_MS = 86_400_000;

/** Records left interrupted by an earlier run within the last 24 hours. */
export function countRecentInterrupted(records: DownloadRecord[], now: number = Date.now()): number {
  return records.filter((r) => {
    if (r.status !== 4) return false;
    const at = Date.parse(r.created_at);
    return !Number.isNaN(at) && at >= now - INTERRUPTED_WINDOW_MS;
  }).length;
}

export interface StartupSetters {
  lang: Language;
  setSettings: Dispatch<SetStateAction<Settings>>;
  setReady: Dispatch<SetStateAction<boolean>>;
  setError: Dispatch<SetStateAction<string | null>>;
  setDownloads: Dispatch<SetStateAction<DownloadRecord[]>>;
  setInterruptedCount: Dispatch<SetStateAction<number>>;
  setProgressMap: Dispatch<SetStateAction<Map<string, DownloadProgress>>>;
  setActiveSingles: Dispatch<SetStateAction<string[]>>;
}

export function useStartupLoad(s: StartupSetters): void {
  const started = useRef(false);
  const setters = useRef(s);
  setters.current = s;

  useEffect(() => {
    // Mount effects may run twice in development; the load must not.
    if (started.current) return;
    started.current = true;
    const { lang, setSettings, setReady, setError, setDownloads, setInterruptedCount, setProgressMap, setActiveSingles } =
      setters.current;

    void (async () => {
      try {
        const h = await commandApi.getSettings();
        // Until the terms are accepted the stored theme follows the system's.
        const theme = h.tos_accepted ? h.theme : systemTheme();
        applyTheme(theme);
        const loaded: Settings = { ...h, theme };
        setSettings(loaded);
        if (!h.tos_accepted && h.theme !== theme) setSettings(await commandApi.setSettings(loaded));
      } catch (failure) {
        setError(errorMessage(lang, failure));
      } finally {
        setReady(true);
      }
    })();

    commandApi.listDownloads().then(
      (records) => {
        setDownloads(records);
        setInterruptedCount(countRecentInterrupted(records));
      },
      () => setDownloads([]),
    );

    commandApi.listActiveJobs().then(
      (jobs) => {
        if (!Array.isArray(jobs) || jobs.length === 0) return;
        setProgressMap(new Map(jobs.map((j) => [j.id, j])));
        setActiveSingles(jobs.map((j) => j.id));
      },
      () => undefined,
    );
  }, []);
}
