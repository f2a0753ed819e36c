import type { DownloadProgress, Language } from "../api/types";
import type { Translate } from "../i18n/texts";
import { ACTIVE_STATUSES, barWidth, errorCodeMessage, formatEta, jobName, statusLabel } from "../lib/format";
import { CrossIcon, FolderIcon, InboxIcon, PlayIcon } from "./icons";
import { MediaBox } from "./MediaBox";

/** Active entries first; each group keeps the order in which its jobs became known. */
export function queueOrder(entries: DownloadProgress[]): DownloadProgress[] {
  const active = entries.filter((e) => ACTIVE_STATUSES.includes(e.status));
  const rest = entries.filter((e) => !ACTIVE_STATUSES.includes(e.status));
  return [...active, ...rest];
}

/** The meta line's text after the status badge. */
export function queueMetaText(lang: Language, entry: DownloadProgress): string {
  const percent = typeof entry.percent === "number" ? entry.percent : 0;
  let text = `${Math.round(percent)}%`;
  if (typeof entry.speed === "string" && entry.speed !== "") text += ` · ${entry.speed}`;
  const eta = formatEta(lang, entry.eta);
  if (eta) text += ` · ${eta}`;
  if (entry.status === "failed" && entry.error_code) text += ` · ${errorCodeMessage(lang, entry.error_code)}`;
  return text;
}

export interface QueuePageProps {
  t: Translate;
  lang: Language;
  entries: DownloadProgress[];
  onCancel: (id: string) => void;
  onOpenFile: (path: string) => void;
  onOpenDir: (path: string) => void;
  onClearDone: () => void;
}

export function QueuePage({ t, lang, entries, onCancel, onOpenFile, onOpenDir, onClearDone }: QueuePageProps) {
  const ordered = queueOrder(entries);
  const anyFinished = entries.some((e) => !ACTIVE_STATUSES.includes(e.status));
  return (
    <main className="content">
      <div className="history-head">
        <h2>{t("queue")}</h2>
        {anyFinished ? (
          <button type="button" className="ghost" onClick={onClearDone}>
            <CrossIcon size={16} />
            {t("queueClearDone")}
          </button>
        ) : null}
      </div>
      {ordered.length === 0 ? (
        <div className="empty empty-state">
          <span className="ico">
            <InboxIcon size={26} />
          </span>
          <p>{t("queueEmpty")}</p>
          <small className="empty-hint">{t("queueEmptyHint")}</small>
        </div>
      ) : (
        <ul className="queue-list">
          {ordered.map((entry) => (
            <li key={entry.id} className="queue-item">
              <MediaBox className="queue-thumb" fileName={entry.file_name} thumbnail={entry.thumbnail} />
              <div className="queue-body">
                <strong>{jobName(entry)}</strong>
                <div className="queue-bar">
                  <div className={entry.status} style={{ width: barWidth(entry.percent) }} />
                </div>
                <div className="queue-meta">
                  <span className={`status ${entry.status}`}>{statusLabel(lang, entry.status)}</span>
                  <span>{queueMetaText(lang, entry)}</span>
                </div>
              </div>
              <div className="queue-actions">
                {ACTIVE_STATUSES.includes(entry.status) ? (
                  <button type="button" className="ghost" onClick={() => onCancel(entry.id)}>
                    <CrossIcon size={14} />
                    {t("cancel")}
                  </button>
                ) : null}
                {entry.status === "completed" && entry.path ? (
                  <>
                    <button type="button" className="ghost" onClick={() => onOpenFile(entry.path as string)}>
                      <PlayIcon size={14} />
                      {t("openFile")}
                    </button>
                    <button
                      type="button"
                      className="ghost subtle"
                      aria-label={t("openFolder")}
                      title={t("openFolder")}
                      onClick={() => onOpenDir(entry.path as string)}
                    >
                      <FolderIcon size={16} />
                    </button>
                  </>
                ) : null}
              </div>
            </li>
          ))}
        </ul>
      )}
    </main>
  );
}
