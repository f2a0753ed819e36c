import { useCallback, useMemo, useRef, useState } from "react";
import { commandApi } from "../api/commands";
import type { Settings } from "../api/types";
import { translate, type TextKey, type Translate } from "../i18n/texts";
import { systemTheme } from "../lib/format";
import { useShownText } from "./useShownText";

/** The page's copy of the settings until the first load answers. */
export const DEFAULT_SETTINGS: Settings = {
  folder: "",
  theme: systemTheme(),
  language: "vi",
  ask_when_download: false,
  tos_accepted: false,
  concurrency: 3,
  naming_template: "%(title).180B [%(id)s].%(ext)s",
  telemetry_enabled: false,
  cookies_file: "",
};

export type InstantKey = "theme" | "language";

export function useSettings() {
  const [settings, setSettings] = useState<Settings>(DEFAULT_SETTINGS);
  const [ready, setReady] = useState(false);
  const [noticeIsError, setNoticeIsError] = useState(false);
  const lang = settings.language;
  const t: Translate = useMemo(() => (key: TextKey) => translate(lang, key), [lang]);
  // The outcome of the last Save, in the words it was shown with.
  const [notice, showNotice] = useShownText(t);
  // Every write of the main view waits here for the one before it, so they reach the core in
  // the order they were asked for; a failed write does not stop the queue.
  const settingsChain = useRef<Promise<unknown>>(Promise.resolve());
  const instantSaveCounters = useRef<Record<InstantKey, number>>({ theme: 0, language: 0 });

  const enqueue = useCallback(<T,>(write: () => Promise<T>): Promise<T> => {
    const run = settingsChain.current.then(write);
    settingsChain.current = run.catch(() => undefined);
    return run;
  }, []);

  const updateInstantSetting = useCallback(
    async <K extends InstantKey>(key: K, value: Settings[K]): Promise<void> => {
      const n = ++instantSaveCounters.current[key];
      const old = settings[key];
      setSettings((s) => ({ ...s, [key]: value }));
      try {
        // The stored record is read right before the write, so only this key changes in
        // storage and unsaved edits of other fields are neither written nor lost.
        const reply = await enqueue(async () => {
          const stored = await commandApi.getSettings();
          return commandApi.setSettings({ ...stored, [key]: value });
        });
        if (instantSaveCounters.current[key] === n) setSettings((s) => ({ ...s, [key]: reply[key] }));
      } catch (error) {
        if (instantSaveCounters.current[key] === n) setSettings((s) => ({ ...s, [key]: old }));
        throw error;
      }
    },
    [settings, enqueue],
  );

  const saveSettings = useCallback(async (): Promise<void> => {
    const record = settings;
    try {
      const reply = await enqueue(() => commandApi.setSettings(record));
      setSettings(reply);
      setNoticeIsError(false);
      showNotice("saved");
    } catch {
      setNoticeIsError(true);
      showNotice("errGENERIC");
    }
  }, [settings, enqueue, showNotice]);

  return {
    settings,
    setSettings,
    ready,
    setReady,
    notice,
    noticeIsError,
    updateInstantSetting,
    saveSettings,
    t,
    lang,
  };
}

export type SettingsHook = ReturnType<typeof useSettings>;
