import { useEffect, useRef, type Dispatch, type MutableRefObject, type SetStateAction } from "react";
import type { DownloadProgress, Language } from "../api/types";
import { translate } from "../i18n/texts";
import { errorCodeMessage, TERMINAL_STATUSES } from "../lib/format";
import { subscribe } from "../shell/bridge";
import type { PushToast } from "./useToasts";

export const SETTLE_COMPLETED_MS = 12_000;
export const SETTLE_ENDED_MS = 5_000;

export type ProgressMap = Map<string, DownloadProgress>;
export type SettleTimers = MutableRefObject<Map<string, ReturnType<typeof setTimeout>>>;

/**
 * The tracked entry after an event: fields as they came, except that a missing title or
 * thumbnail keeps the one seen before. Updating an existing key keeps its place in the map.
 */
export function mergeProgress(map: ProgressMap, p: DownloadProgress): ProgressMap {
  const before = map.get(p.id);
  const merged: DownloadProgress = { ...p };
  for (const key of ["title", "thumbnail"] as const) {
    if (merged[key] === undefined || merged[key] === null) {
      if (before?.[key] !== undefined && before[key] !== null) merged[key] = before[key];
      else delete merged[key];
    }
  }
  const next = new Map(map);
  next.set(p.id, merged);
  return next;
}

export interface ProgressEventDeps {
  lang: Language;
  settleTimers: SettleTimers;
  setProgressMap: Dispatch<SetStateAction<ProgressMap>>;
  setActiveSingles: Dispatch<SetStateAction<string[]>>;
  refreshHistory: () => void;
  pushToast: PushToast;
}

export function useDownloadProgressEvents(deps: ProgressEventDeps): void {
  // One subscription for the page's life; the handler reads the latest language and callbacks
  // through this reference, so a change of language never leaves a gap in which an event is lost.
  const latest = useRef(deps);
  latest.current = deps;

  useEffect(() => {
    const timers = latest.current.settleTimers.current;
    const stop = subscribe<DownloadProgress>("download-progress", ({ payload: p }) => {
      if (!p || typeof p.id !== "string") return;
      const { lang, setProgressMap, setActiveSingles, refreshHistory, pushToast } = latest.current;
      setProgressMap((map) => mergeProgress(map, p));
      if (!TERMINAL_STATUSES.includes(p.status)) return;

      refreshHistory();
      const pending = timers.get(p.id);
      if (pending !== undefined) clearTimeout(pending);
      timers.set(
        p.id,
        setTimeout(
          () => {
            timers.delete(p.id);
            setActiveSingles((ids) => ids.filter((id) => id !== p.id));
          },
          p.status === "completed" ? SETTLE_COMPLETED_MS : SETTLE_ENDED_MS,
        ),
      );

      if (p.status === "completed") {
        pushToast({
          id: p.id,
          ok: true,
          title: translate(lang, "toastDone"),
          sub: p.file_name ?? undefined,
          path: p.path ?? undefined,
        });
      } else if (p.status === "failed") {
        pushToast({ id: p.id, ok: false, title: translate(lang, "toastFail"), sub: errorCodeMessage(lang, p.error_code) });
      }
    });
    return () => {
      stop();
      for (const timer of timers.values()) clearTimeout(timer);
      timers.clear();
    };
  }, []);
}
