import { useState, type MouseEvent } from "react";
import { commandApi } from "../api/commands";
import { errorText } from "../shell/bridge";
import type { Settings } from "../api/types";
import { addressWithoutScheme, TERMS_URL } from "../config";
import type { Translate } from "../i18n/texts";
import { FolderIcon, ShieldIcon } from "./icons";

export function LoadingScreen({ t }: { t: Translate }) {
  return (
    <div className="loading">
      <span className="spin" />
      <span>{t("app")}</span>
    </div>
  );
}

export function TermsGate({ t, onAccept }: { t: Translate; onAccept: () => Promise<void> }) {
  const [checked, setChecked] = useState(false);
  const [running, setRunning] = useState(false);

  const accept = async () => {
    setRunning(true);
    try {
      await onAccept();
    } catch {
      // The gate stays and the button is usable again; nothing is shown.
    } finally {
      setRunning(false);
    }
  };

  // The window never leaves the page: the terms open in the system's browser.
  const openTerms = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    commandApi.openExternalUrl(TERMS_URL).catch(() => undefined);
  };

  return (
    <div className="gate">
      <section className="gate-card">
        <div className="brand-mark">M</div>
        <h2>{t("tosTitle")}</h2>
        <p>{t("tosBody")}</p>
        <a href={TERMS_URL} onClick={openTerms}>
          {`${addressWithoutScheme(TERMS_URL)} ↗`}
        </a>
        <label className="check">
          <input type="checkbox" checked={checked} onChange={(e) => setChecked(e.target.checked)} />
          <span>{t("tosCheck")}</span>
        </label>
        <button type="button" className="btn-primary" disabled={!checked || running} onClick={accept}>
          {t("tosAccept")}
        </button>
      </section>
    </div>
  );
}

export function OnboardingCard({
  t,
  settings,
  onDone,
}: {
  t: Translate;
  settings: Settings;
  onDone: (stored: Settings) => void;
}) {
  const [folder, setFolder] = useState(settings.folder);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const change = async () => {
    try {
      const picked = await commandApi.pickDownloadFolder();
      if (picked) {
        setFolder(picked);
        setError(null);
      }
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const start = async () => {
    setBusy(true);
    setError(null);
    try {
      onDone(await commandApi.setSettings({ ...settings, folder }));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="gate">
      <section className="gate-card onboard-card">
        <div className="brand-mark">M</div>
        <h2>{t("onboardTitle")}</h2>
        <p>{t("onboardSub")}</p>
        <div className="onboard-folder">
          <label htmlFor="onboard-folder-input">{t("onboardFolderLabel")}</label>
          <div className="setting-row">
            <input id="onboard-folder-input" value={folder} onChange={(e) => setFolder(e.target.value)} />
            <button type="button" className="ghost" onClick={change}>
              <FolderIcon />
              {t("onboardChange")}
            </button>
          </div>
        </div>
        <ul className="onboard-lines">
          <li>
            <ShieldIcon />
            <span>{t("onboardSmartScreen")}</span>
          </li>
        </ul>
        {error ? <p className="error">{error}</p> : null}
        <button type="button" className="btn-primary" disabled={busy || folder.trim() === ""} onClick={start}>
          {t("onboardStart")}
        </button>
      </section>
    </div>
  );
}
