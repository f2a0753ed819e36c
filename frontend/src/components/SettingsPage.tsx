import { useState, type Dispatch, type SetStateAction } from "react";
import { commandApi } from "../api/commands";
import type { Language, Settings, Theme } from "../api/types";
import type { Translate } from "../i18n/texts";
import { clipboardWatchEnabled } from "../hooks/useClipboardWatch";
import type { InstantKey } from "../hooks/useSettings";
import { useShownText } from "../hooks/useShownText";
import { CLIPBOARD_WATCH_KEY, writeStored } from "../lib/storage";
import { errorText } from "../shell/bridge";
import { CheckIcon, FolderIcon } from "./icons";

export interface SettingsPageProps {
  t: Translate;
  settings: Settings;
  update: Dispatch<SetStateAction<Settings>>;
  persist: <K extends InstantKey>(key: K, value: Settings[K]) => Promise<void>;
  save: () => Promise<void>;
  notice: string;
  noticeIsError: boolean;
}

export function SettingsPage({ t, settings, update, persist, save, notice, noticeIsError }: SettingsPageProps) {
  const [cookiesError, setCookiesError] = useState("");
  const [instantError, showInstantError] = useShownText(t);
  const [clipboardWatchOn, setClipboardWatchOn] = useState(clipboardWatchEnabled);

  const setField = <K extends keyof Settings>(key: K, value: Settings[K]) => update((s) => ({ ...s, [key]: value }));

  const saveAtOnce = <K extends InstantKey>(key: K, value: Settings[K]) => {
    showInstantError(null);
    persist(key, value).catch(() => showInstantError("settingsSaveError"));
  };

  const chooseCookies = async () => {
    setCookiesError("");
    try {
      const picked = await commandApi.pickCookiesFile();
      if (picked) setField("cookies_file", picked);
    } catch (failure) {
      setCookiesError(errorText(failure));
    }
  };

  return (
    <main className="content">
      <h2>{t("settings")}</h2>
      <section className="settings-card">
        <div className="field">
          <label htmlFor="settings-folder">{t("folder")}</label>
          <input id="settings-folder" value={settings.folder} onChange={(e) => setField("folder", e.target.value)} />
        </div>
        <label className="check">
          <input
            type="checkbox"
            checked={settings.ask_when_download}
            onChange={(e) => setField("ask_when_download", e.target.checked)}
          />
          <span>{t("ask")}</span>
        </label>
        <label className="check">
          <input
            type="checkbox"
            checked={clipboardWatchOn}
            onChange={(e) => {
              setClipboardWatchOn(e.target.checked);
              writeStored(CLIPBOARD_WATCH_KEY, e.target.checked ? "1" : "0");
            }}
          />
          <span>{t("clipboardWatch")}</span>
        </label>
        <div className="field">
          <label htmlFor="settings-theme">{t("theme")}</label>
          <select id="settings-theme" value={settings.theme} onChange={(e) => saveAtOnce("theme", e.target.value as Theme)}>
            <option value="light">{t("light")}</option>
            <option value="dark">{t("dark")}</option>
          </select>
        </div>
        <div className="field">
          <label htmlFor="settings-language">{t("language")}</label>
          <select id="settings-language" value={settings.language} onChange={(e) => saveAtOnce("language", e.target.value as Language)}>
            <option value="vi">Tiếng Việt</option>
            <option value="en">English</option>
          </select>
        </div>
        <details className="advanced-settings">
          <summary>{t("advanced")}</summary>
          <div className="advanced-settings-body">
            <div className="field">
              <label htmlFor="settings-concurrency">{t("concurrency")}</label>
              <input
                id="settings-concurrency"
                type="number"
                min={1}
                max={10}
                value={settings.concurrency}
                onChange={(e) => setField("concurrency", Number(e.target.value))}
              />
              <small className="hint">{t("concurrencyHint")}</small>
            </div>
            <div className="field">
              <label htmlFor="settings-template">{t("namingTemplate")}</label>
              <input
                id="settings-template"
                value={settings.naming_template}
                spellCheck={false}
                onChange={(e) => setField("naming_template", e.target.value)}
              />
              <small className="hint">{t("namingHint")}</small>
            </div>
            <div className="field">
              <label htmlFor="settings-cookies">{t("cookiesFile")}</label>
              <div className="setting-row">
                <input
                  id="settings-cookies"
                  value={settings.cookies_file}
                  spellCheck={false}
                  onChange={(e) => setField("cookies_file", e.target.value)}
                />
                <button type="button" className="ghost" onClick={() => void chooseCookies()}>
                  <FolderIcon />
                  {t("choose")}
                </button>
              </div>
              <small className="hint">{t("cookiesHint")}</small>
              {cookiesError ? <small className="error">{cookiesError}</small> : null}
            </div>
            <label className="check">
              <input
                type="checkbox"
                checked={settings.telemetry_enabled}
                onChange={(e) => setField("telemetry_enabled", e.target.checked)}
              />
              <span>{t("telemetry")}</span>
            </label>
          </div>
        </details>
        <button type="button" className="btn-primary" onClick={() => void save()}>
          <CheckIcon />
          {t("save")}
        </button>
        {notice ? <p className={noticeIsError ? "error" : "success"}>{notice}</p> : null}
        {instantError ? <p className="error">{instantError}</p> : null}
      </section>
    </main>
  );
}
