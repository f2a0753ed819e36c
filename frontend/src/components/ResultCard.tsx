import { useState } from "react";
import type { DownloadOptions, DownloadProgress, Language, VideoFormat, VideoInfo } from "../api/types";
import { fillValue, type TextKey, type Translate } from "../i18n/texts";
import {
  barWidth,
  codecText,
  formatDuration,
  formatEta,
  formatSize,
  fpsText,
  isListedFormat,
  jobName,
  statusLabel,
} from "../lib/format";
import { CrossIcon, LayersIcon, MusicIcon, PlayIcon, VideoIcon } from "./icons";
import { thumbnailSource } from "./RemoteImage";

export const QUICK_PICKS: Array<{ selection: string; label: string; key?: TextKey }> = [
  { selection: "best", label: "", key: "best" },
  { selection: "4320p", label: "8K" },
  { selection: "2160p", label: "4K" },
  { selection: "1440p", label: "2K" },
  { selection: "1080p", label: "1080p" },
  { selection: "720p", label: "720p" },
  { selection: "480p", label: "480p" },
];

export const AUDIO_PICKS: Array<{ selection: string; key: TextKey }> = [
  { selection: "m4a", key: "m4a" },
  { selection: "mp3-128", key: "mp3128" },
  { selection: "mp3-320", key: "mp3320" },
  { selection: "flac", key: "flac" },
];

export interface TrimState {
  trimStart: string;
  trimEnd: string;
  subtitles: boolean;
}

/** The options a download button sends: a time range only when both marks are filled. */
export function downloadOptions({ trimStart, trimEnd, subtitles }: TrimState): DownloadOptions {
  const a = trimStart.trim();
  const b = trimEnd.trim();
  const options: DownloadOptions = {};
  if (a && b) {
    options.trimStart = a;
    options.trimEnd = b;
  }
  if (subtitles) options.subtitles = true;
  return options;
}

export function trimIncomplete({ trimStart, trimEnd }: TrimState): boolean {
  return (trimStart.trim() === "") !== (trimEnd.trim() === "");
}

function ResultThumb({ info }: { info: VideoInfo }) {
  const [failed, setFailed] = useState(false);
  const src = thumbnailSource(info.thumbnail);
  const duration = formatDuration(info.duration);
  return (
    <div className="thumb">
      {src && !failed ? (
        <img src={src} alt="" onError={() => setFailed(true)} />
      ) : (
        <div className="thumb-empty">{info.is_collection ? <LayersIcon size={34} /> : <VideoIcon size={34} />}</div>
      )}
      {duration ? <span className="thumb-dur">{duration}</span> : null}
      {!info.is_collection ? (
        <span className="thumb-play">
          <PlayIcon size={30} />
        </span>
      ) : null}
    </div>
  );
}

export function FormatTable({
  formats,
  t,
  download,
  disabled,
}: {
  formats: VideoFormat[];
  t: Translate;
  download: (formatId: string) => void;
  disabled: boolean;
}) {
  const listed = formats.filter(isListedFormat);
  return (
    <div className="format-table" role="region" aria-label={fillValue(t("allFormats"), listed.length)} tabIndex={0}>
      <div className="format-head">
        <span>{t("format")}</span>
        <span>{t("size")}</span>
        <span>FPS</span>
        <span>{t("codec")}</span>
        <span>{t("audio")}</span>
        <span>ABR</span>
        <span />
      </div>
      {listed.map((f) => (
        <div className="format-row" key={f.format_id}>
          <span>{`${f.label ?? ""} · ${(f.ext ?? "").toUpperCase()}`}</span>
          <span>{formatSize(f.size)}</span>
          <span>{fpsText(f.fps)}</span>
          <span>{`${codecText(f.vcodec)} / ${codecText(f.acodec)}`}</span>
          <span>{f.has_audio === undefined || f.has_audio === null ? "—" : f.has_audio ? t("yes") : t("no")}</span>
          <span>{f.abr === undefined || f.abr === null ? "—" : `${Math.round(f.abr)} kbps`}</span>
          <button type="button" className="format-download" disabled={disabled} onClick={() => download(f.format_id)}>
            {t("download")}
          </button>
        </div>
      ))}
    </div>
  );
}

export interface ResultCardProps {
  t: Translate;
  info: VideoInfo;
  trim: TrimState;
  setTrim: (next: TrimState) => void;
  preparing: string | null;
  collectionProgress: string | null;
  onDownload: (selection: string, options: DownloadOptions) => void;
  onCollection: (selection: string) => void;
  onCollectionFirst: () => void;
}

export function ResultCard({
  t,
  info,
  trim,
  setTrim,
  preparing,
  collectionProgress,
  onDownload,
  onCollection,
  onCollectionFirst,
}: ResultCardProps) {
  const incomplete = trimIncomplete(trim);
  const disabled = preparing !== null || incomplete;
  const pick = (selection: string) => onDownload(selection, downloadOptions(trim));
  const listedCount = info.formats.filter(isListedFormat).length;

  return (
    <section className="result-card">
      <ResultThumb key={info.thumbnail ?? ""} info={info} />
      <div className="result-body">
        <span className="eyebrow">{info.extractor ?? ""}</span>
        <h3>{info.title}</h3>
        {info.is_collection ? (
          <>
            <p className="collection-note">
              <LayersIcon size={16} />
              <span>{fillValue(t("collectionItems"), info.items.length)}</span>
            </p>
            <div className="picks">
              <button type="button" className="btn-primary" onClick={() => onCollection("best")}>
                {t("downloadAll")}
              </button>
              <button type="button" className="ghost" onClick={() => onCollectionFirst()}>
                <PlayIcon size={14} />
                {t("downloadFirst")}
              </button>
            </div>
            {collectionProgress ? (
              <p className="progress-meta mt-12">{`${t("totalProgress")}: ${collectionProgress}`}</p>
            ) : null}
          </>
        ) : (
          <>
            <p className="section-label">{t("downloads")}</p>
            <div className="picks">
              {QUICK_PICKS.map((p) => (
                <button
                  key={p.selection}
                  type="button"
                  className={p.selection === "best" ? "pick pick-primary" : "pick"}
                  disabled={disabled}
                  onClick={() => pick(p.selection)}
                >
                  <VideoIcon size={16} />
                  {p.key ? t(p.key) : p.label}
                </button>
              ))}
            </div>
            <p className="section-hint">{t("bestHint")}</p>
            <p className="section-label audio-label">{t("audioOnlyLabel")}</p>
            <div className="picks">
              {AUDIO_PICKS.map((p) => (
                <button
                  key={p.selection}
                  type="button"
                  className="pick pick-audio"
                  disabled={disabled}
                  onClick={() => pick(p.selection)}
                >
                  <MusicIcon size={16} />
                  {t(p.key)}
                </button>
              ))}
            </div>
            <details className="fmt">
              <summary className="fmt-toggle">{t("optionsTitle")}</summary>
              <div className="options-body">
                <span className="trim-label">{t("trimLabel")}</span>
                <div className="trim-row">
                  <input
                    aria-label={t("trimFrom")}
                    placeholder="1:30"
                    value={trim.trimStart}
                    onChange={(e) => setTrim({ ...trim, trimStart: e.target.value })}
                  />
                  <span className="trim-sep">→</span>
                  <input
                    aria-label={t("trimTo")}
                    placeholder="2:45"
                    value={trim.trimEnd}
                    onChange={(e) => setTrim({ ...trim, trimEnd: e.target.value })}
                  />
                </div>
                {incomplete ? <small className="error">{t("trimIncomplete")}</small> : <small className="section-hint">{t("trimHint")}</small>}
                <label className="check">
                  <input
                    type="checkbox"
                    checked={trim.subtitles}
                    onChange={(e) => setTrim({ ...trim, subtitles: e.target.checked })}
                  />
                  <span>{t("subtitleLabel")}</span>
                </label>
              </div>
            </details>
            <details className="fmt">
              <summary className="fmt-toggle">{fillValue(t("allFormats"), listedCount)}</summary>
              <FormatTable formats={info.formats} t={t} download={pick} disabled={disabled} />
            </details>
          </>
        )}
      </div>
    </section>
  );
}

export function PreparingCard({ preparing }: { preparing: string }) {
  return (
    <section className="progress-card">
      <span className="prep">
        <span className="spin" />
        {preparing}
      </span>
    </section>
  );
}

const CARD_ACTIVE = ["starting", "downloading", "queued"];

export function ProgressCard({
  t,
  lang,
  entry,
  onCancel,
  onOpenFile,
  onOpenDir,
  onViewHistory,
}: {
  t: Translate;
  lang: Language;
  entry: DownloadProgress;
  onCancel: (id: string) => void;
  onOpenFile: (path: string) => void;
  onOpenDir: (path: string) => void;
  onViewHistory: () => void;
}) {
  const active = CARD_ACTIVE.includes(entry.status);
  const eta = formatEta(lang, entry.eta);
  const percent = typeof entry.percent === "number" ? entry.percent : 0;
  return (
    <section className="progress-card">
      <div className="progress-top">
        <span className={`status ${entry.status}`}>{statusLabel(lang, entry.status)}</span>
        <span className="pct">{`${Math.round(percent)}%`}</span>
      </div>
      <p className="progress-meta mb-6">{jobName(entry)}</p>
      <div className="bar">
        <div style={{ width: barWidth(entry.percent) }} />
      </div>
      <div className="progress-meta">
        {entry.speed || eta ? <span>{`${entry.speed ?? ""}${eta ? ` · ${eta}` : ""}`}</span> : null}
        {active ? (
          <button type="button" className="ghost" onClick={() => onCancel(entry.id)}>
            <CrossIcon size={14} />
            {t("cancel")}
          </button>
        ) : null}
        {entry.status === "completed" && entry.path ? (
          <div className="completed-actions">
            <button type="button" className="btn-primary" onClick={() => onOpenFile(entry.path as string)}>
              {t("openFile")}
            </button>
            <button type="button" className="ghost" onClick={() => onOpenDir(entry.path as string)}>
              {t("openFolder")}
            </button>
            <button type="button" className="ghost subtle" onClick={() => onViewHistory()}>
              {t("viewHistory")}
            </button>
          </div>
        ) : null}
      </div>
    </section>
  );
}
