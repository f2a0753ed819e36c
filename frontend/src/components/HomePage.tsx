import { useState, type ClipboardEvent, type KeyboardEvent, type ReactNode } from "react";
import type { DownloadOptions, DownloadProgress, DownloadRecord, Language, VideoInfo } from "../api/types";
import { fillValue, type Translate } from "../i18n/texts";
import { formatRecentDate, historyStatusWord, isHttpUrl, statusLabel } from "../lib/format";
import {
  BoltIcon,
  CrossIcon,
  HistoryIcon,
  LinkIcon,
  SearchIcon,
  ShieldIcon,
} from "./icons";
import { MediaBox } from "./MediaBox";
import { PreparingCard, ProgressCard, ResultCard, type TrimState } from "./ResultCard";

export const PLATFORMS = [
  "YouTube",
  "TikTok",
  "Facebook",
  "Instagram",
  "X (Twitter)",
  "Vimeo",
  "Twitch",
  "SoundCloud",
  "Reddit",
  "Bilibili",
  "Dailymotion",
  "Pinterest",
];

export const RECENT_LIMIT = 3;

// Each analysis gets a fresh result card, so its disclosures start closed.
const analysisKeys = new WeakMap<VideoInfo, number>();
let nextAnalysisKey = 1;
function analysisKey(info: VideoInfo): number {
  let key = analysisKeys.get(info);
  if (key === undefined) {
    key = nextAnalysisKey++;
    analysisKeys.set(info, key);
  }
  return key;
}

export interface DownloadPanelProps {
  t: Translate;
  lang: Language;
  url: string;
  setUrl: (text: string) => void;
  onUrlPasted: (text: string) => void;
  info: VideoInfo | null;
  loading: boolean;
  error: string | null;
  progressList: DownloadProgress[];
  preparing: string | null;
  onAnalyze: () => void;
  onDownload: (selection: string, options: DownloadOptions) => void;
  onCollection: (selection: string) => void;
  onCollectionFirst: () => void;
  collectionProgress: string | null;
  onCancel: (id: string) => void;
  onOpenFile: (path: string) => void;
  onOpenDir: (path: string) => void;
  onViewHistory: () => void;
}

export function DownloadPanel(props: DownloadPanelProps) {
  const { t, lang, url, setUrl, onUrlPasted, info, loading, error, progressList, preparing, onAnalyze } = props;
  // The time range and the subtitles box belong to the panel, not to one analysis.
  const [trim, setTrim] = useState<TrimState>({ trimStart: "", trimEnd: "", subtitles: false });

  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    const text = event.clipboardData.getData("text/plain").trim();
    if (text === "") return;
    // A paste replaces the whole input rather than landing at the caret.
    event.preventDefault();
    onUrlPasted(text);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    // Enter that confirms an input method's composition is not a submit.
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    onAnalyze();
  };

  return (
    <div className="content home-content">
      <section className="hero">
        <h2>{t("homeTitle")}</h2>
        <div className="input-wrap">
          <div className="input-field">
            <span className="input-ico">
              <LinkIcon />
            </span>
            <input
              type="text"
              aria-label={t("urlInputLabel")}
              placeholder={t("urlPlaceholder")}
              value={url}
              spellCheck={false}
              autoComplete="off"
              onChange={(e) => setUrl(e.target.value)}
              onPaste={onPaste}
              onKeyDown={onKeyDown}
            />
          </div>
          <button type="button" className="btn-primary" disabled={loading || url === ""} onClick={() => onAnalyze()}>
            <SearchIcon />
            {loading ? t("analyzing") : t("analyze")}
          </button>
        </div>
      </section>
      {url !== "" && !isHttpUrl(url) ? <p className="error mt-12">{t("invalidUrl")}</p> : null}
      {error ? <p className="error mt-12">{error}</p> : null}
      {!info && !loading ? <PlatformBlock t={t} /> : null}
      {loading && !info ? (
        <section className="progress-card">
          <span className="prep">
            <span className="spin" />
            {t("analyzing")}
          </span>
        </section>
      ) : null}
      {info ? (
        <ResultCard
          key={analysisKey(info)}
          t={t}
          info={info}
          trim={trim}
          setTrim={setTrim}
          preparing={preparing}
          collectionProgress={props.collectionProgress}
          onDownload={props.onDownload}
          onCollection={props.onCollection}
          onCollectionFirst={props.onCollectionFirst}
        />
      ) : null}
      {preparing ? <PreparingCard preparing={preparing} /> : null}
      {progressList.map((entry) => (
        <ProgressCard
          key={entry.id}
          t={t}
          lang={lang}
          entry={entry}
          onCancel={props.onCancel}
          onOpenFile={props.onOpenFile}
          onOpenDir={props.onOpenDir}
          onViewHistory={props.onViewHistory}
        />
      ))}
    </div>
  );
}

export function PlatformBlock({ t }: { t: Translate }) {
  return (
    <section className="platform-block">
      <div className="platform-head">
        <h3>
          {t("platformsTitle")}{" "}
          <span className="fast-chip">
            <BoltIcon size={13} />
            {t("fastBadge")}
          </span>
        </h3>
        <p>{t("platformsSub")}</p>
      </div>
      <div className="platform-grid">
        {PLATFORMS.map((name) => (
          <span key={name} className="platform-chip">
            <span className="platform-dot" />
            {name}
          </span>
        ))}
        <span className="platform-chip platform-more">+1.000</span>
      </div>
    </section>
  );
}

export function InterruptedBanner({
  t,
  interruptedCount,
  onViewHistory,
  onDismiss,
}: {
  t: Translate;
  interruptedCount: number;
  onViewHistory: () => void;
  onDismiss: () => void;
}) {
  return (
    <div className="notice-banner-wrap">
      <div className="notice-banner" role="status">
        <span className="notice-ico">
          <HistoryIcon />
        </span>
        <span>{fillValue(t("interruptedBanner"), interruptedCount)}</span>
        <button type="button" className="ghost" onClick={() => onViewHistory()}>
          {t("viewHistory")}
        </button>
        <button type="button" className="notice-dismiss" aria-label={t("dismiss")} onClick={onDismiss}>
          <CrossIcon size={14} />
        </button>
      </div>
    </div>
  );
}

export function RecentBlock({
  t,
  lang,
  downloads,
  onViewHistory,
}: {
  t: Translate;
  lang: Language;
  downloads: DownloadRecord[];
  onViewHistory: () => void;
}) {
  const recent = downloads.slice(0, RECENT_LIMIT);
  return (
    <div className="content home-support">
      <section className="recent-block" aria-labelledby="recent-downloads-title">
        <div className="recent-head">
          <h3 id="recent-downloads-title">{t("recentTitle")}</h3>
          <p>{t("recentSubtitle")}</p>
          {recent.length > 0 ? (
            <button type="button" className="text-action" onClick={() => onViewHistory()}>
              <HistoryIcon size={16} />
              {t("recentViewAll")}
            </button>
          ) : null}
        </div>
        {recent.length === 0 ? (
          <div className="recent-empty">
            <span className="recent-empty-icon">
              <LinkIcon />
            </span>
            <strong>{t("recentEmptyTitle")}</strong>
            <span>{t("recentEmptyHint")}</span>
          </div>
        ) : (
          <ul className="recent-list">
            {recent.map((record) => {
              const word = historyStatusWord(record.status);
              return (
                <li key={record.id} className="recent-item">
                  <MediaBox className="recent-media" fileName={record.file_name} thumbnail={record.thumbnail} />
                  <div className="recent-copy">
                    <strong>{record.name}</strong>
                    <span>{formatRecentDate(record.created_at, lang)}</span>
                  </div>
                  <span className={`recent-status ${word}`}>{statusLabel(lang, word)}</span>
                </li>
              );
            })}
          </ul>
        )}
      </section>
    </div>
  );
}

export function LegalFooter({ t }: { t: Translate }) {
  return (
    <p className="legal-footer">
      <ShieldIcon size={14} />
      {t("legalNote")}
    </p>
  );
}

export interface HomePageProps {
  t: Translate;
  lang: Language;
  panel: DownloadPanelProps;
  downloads: DownloadRecord[];
  interruptedCount: number;
  interruptedDismissed: boolean;
  onDismissInterrupted: () => void;
  onViewHistory: () => void;
  batchCard?: ReactNode;
}

export function HomePage({
  t,
  lang,
  panel,
  downloads,
  interruptedCount,
  interruptedDismissed,
  onDismissInterrupted,
  onViewHistory,
  batchCard,
}: HomePageProps) {
  return (
    <main className="home-main">
      {interruptedCount > 0 && !interruptedDismissed ? (
        <InterruptedBanner
          t={t}
          interruptedCount={interruptedCount}
          onViewHistory={onViewHistory}
          onDismiss={onDismissInterrupted}
        />
      ) : null}
      <DownloadPanel {...panel} />
      {!panel.info && !panel.loading ? (
        <RecentBlock t={t} lang={lang} downloads={downloads} onViewHistory={onViewHistory} />
      ) : null}
      <div className="content home-support batch-wrap">{batchCard}</div>
      <LegalFooter t={t} />
    </main>
  );
}
