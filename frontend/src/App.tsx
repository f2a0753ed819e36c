import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { commandApi } from "./api/commands";
import type { DownloadProgress, DownloadRecord, Settings } from "./api/types";
import { BatchCard } from "./components/BatchCard";
import { HistoryPage } from "./components/HistoryPage";
import { QueuePage } from "./components/QueuePage";
import { SettingsPage } from "./components/SettingsPage";
import { LoadingScreen, OnboardingCard, TermsGate } from "./components/Gates";
import { HomePage, type DownloadPanelProps } from "./components/HomePage";
import { HistoryIcon, ListIcon, MoonIcon, SlidersIcon, SunIcon, TrayDownIcon } from "./components/icons";
import { ClipboardBanner, ToastStack } from "./components/Notices";
import { TitleBar } from "./components/TitleBar";
import type { TextKey } from "./i18n/texts";
import { coalesce, spaced } from "./lib/coalesce";
import { parentFolder, TERMINAL_STATUSES } from "./lib/format";
import { ONBOARDED_KEY, readStored, writeStored } from "./lib/storage";
import { useAnalysis } from "./hooks/useAnalysis";
import { useClipboardWatch } from "./hooks/useClipboardWatch";
import { useConverterProgressEvents } from "./hooks/useConverterProgressEvents";
import { useDownloadActions, withPlaceholder } from "./hooks/useDownloadActions";
import { useDownloadProgressEvents, type ProgressMap } from "./hooks/useDownloadProgressEvents";
import { useSettings } from "./hooks/useSettings";
import { useStartupLoad } from "./hooks/useStartupLoad";
import { useThemeAttribute } from "./hooks/useThemeAttribute";
import { useToasts } from "./hooks/useToasts";

export type PageId = "home" | "queue" | "history" | "settings";

export const FINAL_EVENTS_REFRESH_MS = 1_000;

export const TABS: Array<{ page: Exclude<PageId, "settings">; label: TextKey; Icon: typeof TrayDownIcon }> = [
  { page: "home", label: "home", Icon: TrayDownIcon },
  { page: "queue", label: "queue", Icon: ListIcon },
  { page: "history", label: "history", Icon: HistoryIcon },
];

export function App() {
  const { settings, setSettings, ready, setReady, notice, noticeIsError, updateInstantSetting, saveSettings, t, lang } =
    useSettings();

  const [currentPage, setCurrentPage] = useState<PageId>("home");
  const { url, info, loading, error, setError, setUrl, onUrlPasted, analyze, currentUrl } = useAnalysis(lang);
  const [downloads, setDownloads] = useState<DownloadRecord[]>([]);
  const [activeSingles, setActiveSingles] = useState<string[]>([]);
  const [progressMap, setProgressMap] = useState<ProgressMap>(() => new Map());
  const [preparing, setPreparing] = useState<string | null>(null);
  const [collectionJobIds, setCollectionJobIds] = useState<string[]>([]);
  const [clearedJobIds, setClearedJobIds] = useState<ReadonlySet<string>>(() => new Set());
  const [onboarded, setOnboarded] = useState(() => readStored(ONBOARDED_KEY) === "1");
  const [interruptedCount, setInterruptedCount] = useState(0);
  const [interruptedDismissed, setInterruptedDismissed] = useState(false);
  const { toasts, pushToast, dismissToast } = useToasts();
  const settleTimers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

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

  // Asked for by the tabs, the history page and the final events: the asks that come while a
  // listing is under way make one listing more after it, not one each.
  const refreshHistory = useMemo(() => {
    const load = coalesce(() => commandApi.listDownloads().then(setDownloads, () => setDownloads([])));
    return () => void load();
  }, []);

  // The final events of a batch follow one another for minutes, and each listing costs the
  // window a reply of a hundred records, which the history page may follow with its own: they
  // list the history at once, then at most once a second, and always once after the last.
  const historyAfterFinalEvents = useMemo(() => spaced(refreshHistory, FINAL_EVENTS_REFRESH_MS), [refreshHistory]);
  useEffect(() => () => historyAfterFinalEvents.cancel(), [historyAfterFinalEvents]);
  useDownloadProgressEvents({
    lang,
    settleTimers,
    setProgressMap,
    setActiveSingles,
    refreshHistory: historyAfterFinalEvents.call,
    pushToast,
  });
  useConverterProgressEvents(t, setPreparing);
  const { clipboardUrl, dismissClipboard } = useClipboardWatch(currentUrl);
  const { startDownload, downloadCollection, downloadCollectionFirst } = useDownloadActions({
    lang,
    url,
    info,
    folder: settings.folder,
    setError,
    setPreparing,
    setActiveSingles,
    setProgressMap,
    setCollectionJobIds,
    pushToast,
  });

  const viewHistory = useCallback(() => {
    setCurrentPage("history");
    refreshHistory();
  }, [refreshHistory]);

  const acceptClipboardUrl = () => {
    if (!clipboardUrl) return;
    setCurrentPage("home");
    onUrlPasted(clipboardUrl);
    dismissClipboard();
  };

  // Failures of these actions are not shown; the cards and rows do not change.
  const cancelJob = useCallback((id: string) => void commandApi.cancelDownload(id).catch(() => undefined), []);
  const openFile = useCallback((path: string) => void commandApi.openFile(path).catch(() => undefined), []);
  const openDir = useCallback((path: string) => void commandApi.openDir(parentFolder(path)).catch(() => undefined), []);

  const progressList = useMemo(
    () => activeSingles.map((id) => progressMap.get(id)).filter((p): p is DownloadProgress => p !== undefined),
    [activeSingles, progressMap],
  );

  const collectionProgress = useMemo(() => {
    if (collectionJobIds.length === 0) return null;
    const done = collectionJobIds.filter((id) => {
      const status = progressMap.get(id)?.status;
      return status !== undefined && TERMINAL_STATUSES.includes(status);
    }).length;
    return `${done}/${collectionJobIds.length}`;
  }, [collectionJobIds, progressMap]);

  const queueList = useMemo(
    () => [...progressMap.values()].filter((p) => !clearedJobIds.has(p.id)),
    [progressMap, clearedJobIds],
  );

  const onClearDone = useCallback(() => {
    setClearedJobIds((cleared) => {
      const next = new Set(cleared);
      for (const p of progressMap.values()) if (TERMINAL_STATUSES.includes(p.status)) next.add(p.id);
      return next;
    });
  }, [progressMap]);

  const onBatchStarted = useCallback((_batchId: string, itemIds: string[]) => {
    setProgressMap((map) => itemIds.reduce((m, id) => withPlaceholder(m, id, "queued"), map));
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
      writeStored(ONBOARDED_KEY, "1");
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

  const panel: DownloadPanelProps = {
    t,
    lang,
    url,
    setUrl,
    onUrlPasted,
    info,
    loading,
    error,
    progressList,
    preparing,
    onAnalyze: () => void analyze(),
    onDownload: (selection, options) => void startDownload(selection, options),
    onCollection: (selection) => void downloadCollection(selection),
    onCollectionFirst: () => void downloadCollectionFirst(),
    collectionProgress,
    onCancel: cancelJob,
    onOpenFile: openFile,
    onOpenDir: openDir,
    onViewHistory: viewHistory,
  };

  let page;
  if (currentPage === "home") {
    page = (
      <HomePage
        t={t}
        lang={lang}
        panel={panel}
        downloads={downloads}
        interruptedCount={interruptedCount}
        interruptedDismissed={interruptedDismissed}
        onDismissInterrupted={() => setInterruptedDismissed(true)}
        onViewHistory={viewHistory}
        batchCard={
          <BatchCard t={t} lang={lang} folder={settings.folder} progress={progressMap} onStarted={onBatchStarted} />
        }
      />
    );
  } else if (currentPage === "queue") {
    page = (
      <QueuePage
        t={t}
        lang={lang}
        entries={queueList}
        onCancel={cancelJob}
        onOpenFile={openFile}
        onOpenDir={openDir}
        onClearDone={onClearDone}
      />
    );
  } else if (currentPage === "history") {
    page = <HistoryPage t={t} lang={lang} downloads={downloads} refresh={refreshHistory} />;
  } else {
    page = (
      <SettingsPage
        t={t}
        settings={settings}
        update={setSettings}
        persist={updateInstantSetting}
        save={saveSettings}
        notice={notice}
        noticeIsError={noticeIsError}
      />
    );
  }

  return (
    <>
      <TitleBar t={t} tabs={tabs} right={right} />
      <div className={`app ${settings.theme}`}>
        {page}
        <ClipboardBanner
          t={t}
          clipboardUrl={clipboardUrl}
          dismissClipboard={dismissClipboard}
          acceptClipboardUrl={acceptClipboardUrl}
        />
        <ToastStack t={t} toasts={toasts} onOpenFile={openFile} onDismiss={dismissToast} />
      </div>
    </>
  );
}
