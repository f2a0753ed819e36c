import { useCallback, useMemo, useState } from "react";
import { commandApi } from "./api/commands";
import type { DownloadProgress, DownloadRecord, Settings } from "./api/types";
import { LoadingScreen, OnboardingCard, ONBOARDED_KEY, TermsGate } from "./components/Gates";
import { HistoryIcon, ListIcon, MoonIcon, SlidersIcon, SunIcon, TrayDownIcon } from "./components/icons";
import { TitleBar } from "./components/TitleBar";
import type { TextKey } from "./i18n/texts";
import { TERMINAL_STATUSES } from "./lib/format";
import { useSettings } from "./hooks/useSettings";
import { useStartupLoad } from "./hooks/useStartupLoad";
import { useThemeAttribute } from "./hooks/useThemeAttribute";
import { useToasts } from "./hooks/useToasts";

export type PageId = "home" | "queue" | "history" | "settings";

export const TABS: Array<{ page: Exclude<PageId, "settings">; label: TextKey; Icon: typeof TrayDownIcon }> = [
  { page: "home", label: "home", Icon: TrayDownIcon },
  { page: "queue", label: "queue", Icon: ListIcon },
  { page: "history", label: "history", Icon: HistoryIcon },
];

function readOnboarded(): boolean {
  try {
    return window.localStorage.getItem(ONBOARDED_KEY) === "1";
  } catch {
    return false;
  }
}

function writeOnboarded(): void {
  try {
    window.localStorage.setItem(ONBOARDED_KEY, "1");
  } catch {
    // Without storage the card simply shows again at the next start.
  }
}

export function App() {
  const { settings, setSettings, ready, setReady, updateInstantSetting, t, lang } = useSettings();

  const [currentPage, setCurrentPage] = useState<PageId>("home");
  const [error, setError] = useState<string | null>(null);
  const [, setDownloads] = useState<DownloadRecord[]>([]);
  const [, setActiveSingles] = useState<string[]>([]);
  const [progressMap, setProgressMap] = useState<Map<string, DownloadProgress>>(() => new Map());
  const [onboarded, setOnboarded] = useState(readOnboarded);
  const [, setInterruptedCount] = useState(0);
  const { pushToast } = useToasts();

  useStartupLoad({
    lang,
    setSettings,
    setReady,
    setError,
    setDownloads,
    setInterruptedCount,
    setProgressMap,
    setActiveSingles,
  });
  useThemeAttribute(settings.theme);

  const refreshHistory = useCallback(() => {
    commandApi.listDownloads().then(setDownloads, () => setDownloads([]));
  }, []);

  const queueBadgeCount = useMemo(
    () => [...progressMap.values()].filter((p) => !TERMINAL_STATUSES.includes(p.status)).length,
    [progressMap],
  );

  const acceptTerms = useCallback(async () => {
    setSettings(await commandApi.acceptTos());
  }, [setSettings]);

  const finishOnboarding = useCallback(
    (stored: Settings) => {
      setSettings(stored);
      writeOnboarded();
      setOnboarded(true);
    },
    [setSettings],
  );

  const toggleTheme = () => {
    const next = settings.theme === "dark" ? "light" : "dark";
    updateInstantSetting("theme", next).catch(() => {
      pushToast({ id: `theme-${Date.now()}`, ok: false, title: t("settingsSaveError") });
    });
  };

  if (!ready) {
    return (
      <>
        <TitleBar t={t} />
        <LoadingScreen t={t} />
      </>
    );
  }
  if (!settings.tos_accepted) {
    return (
      <>
        <TitleBar t={t} />
        <TermsGate t={t} onAccept={acceptTerms} />
      </>
    );
  }
  if (!onboarded) {
    return (
      <>
        <TitleBar t={t} />
        <OnboardingCard t={t} settings={settings} onDone={finishOnboarding} />
      </>
    );
  }

  const tabs = (
    <nav className="top-tabs">
      {TABS.map(({ page, label, Icon }) => (
        <button
          key={page}
          type="button"
          className={`top-tab${currentPage === page ? " active" : ""}`}
          aria-current={currentPage === page ? "page" : undefined}
          onClick={() => {
            setCurrentPage(page);
            if (page === "history") refreshHistory();
          }}
        >
          <Icon size={16} />
          <span>{t(label)}</span>
          {page === "queue" && queueBadgeCount > 0 ? <span className="nav-count">{queueBadgeCount}</span> : null}
        </button>
      ))}
    </nav>
  );

  const themeLabel = settings.theme === "dark" ? t("switchToLight") : t("switchToDark");
  const right = (
    <>
      <button type="button" className="top-icon theme-toggle" aria-label={themeLabel} title={themeLabel} onClick={toggleTheme}>
        {settings.theme === "dark" ? <SunIcon /> : <MoonIcon />}
      </button>
      <button
        type="button"
        className={`top-icon${currentPage === "settings" ? " active" : ""}`}
        aria-label={t("settings")}
        title={t("settings")}
        onClick={() => setCurrentPage("settings")}
      >
        <SlidersIcon />
      </button>
    </>
  );

  return (
    <>
      <TitleBar t={t} tabs={tabs} right={right} />
      <div className={`app ${settings.theme}`}>
        <main className="content">
          <h2>{currentPage === "home" ? t("home") : t(currentPage)}</h2>
          {error ? <p className="error mt-12">{error}</p> : null}
        </main>
      </div>
    </>
  );
}
