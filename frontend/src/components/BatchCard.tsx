import { useState } from "react";
import { commandApi } from "../api/commands";
import type { CollectionItem, DownloadProgress, Language } from "../api/types";
import { fillValue, type TextKey, type Translate } from "../i18n/texts";
import { barWidth, isHttpUrl, statusLabel, TERMINAL_STATUSES } from "../lib/format";
import { errorText } from "../shell/bridge";
import { DownloadIcon, FolderIcon, LayersIcon } from "./icons";

export const BATCH_SELECTIONS: Array<{ selection: string; label: string; key?: TextKey }> = [
  { selection: "best", label: "", key: "best" },
  { selection: "1080p", label: "1080p" },
  { selection: "720p", label: "720p" },
  { selection: "480p", label: "480p" },
  { selection: "m4a", label: "", key: "m4a" },
  { selection: "mp3-128", label: "", key: "mp3128" },
  { selection: "mp3-320", label: "", key: "mp3320" },
];

/** The links of the text: one a line, trimmed, http or https only, first occurrence kept. */
export function parseBatchLinks(text: string): string[] {
  const seen = new Set<string>();
  const links: string[] = [];
  for (const line of text.split("\n")) {
    const link = line.trim();
    if (!isHttpUrl(link) || seen.has(link)) continue;
    seen.add(link);
    links.push(link);
  }
  return links;
}

/** The items sent for the links, titled by their position. */
export function batchItems(links: string[]): CollectionItem[] {
  return links.map((url, i) => ({ url, title: `Video ${i + 1}` }));
}

interface CurrentBatch {
  id: string;
  ids: string[];
}

export interface BatchCardProps {
  t: Translate;
  lang: Language;
  folder: string;
  progress: Map<string, DownloadProgress>;
  onStarted: (batchId: string, itemIds: string[]) => void;
}

export function BatchCard({ t, lang, folder, progress, onStarted }: BatchCardProps) {
  const [linkText, setLinkText] = useState("");
  const [selection, setSelection] = useState("best");
  // Taken once: later changes of the settings reach the card only when it is built again.
  const [batchFolder, setBatchFolder] = useState(folder);
  const [error, setError] = useState("");
  const [current, setCurrent] = useState<CurrentBatch | null>(null);
  const [refused, setRefused] = useState(0);
  const [expanded, setExpanded] = useState(false);

  const links = parseBatchLinks(linkText);
  const open = expanded || links.length > 0 || current !== null;
  const finished = current
    ? current.ids.filter((id) => {
        const status = progress.get(id)?.status;
        return status !== undefined && TERMINAL_STATUSES.includes(status);
      }).length
    : 0;

  const chooseFolder = async () => {
    try {
      const picked = await commandApi.pickDownloadFolder();
      if (picked) setBatchFolder(picked);
    } catch {
      // The picker's failure shows nothing.
    }
  };

  const start = async () => {
    setError("");
    setRefused(0);
    try {
      const result = await commandApi.downloadBatch(batchItems(links), selection, batchFolder);
      const ids = Array.isArray(result?.item_ids) ? result.item_ids : [];
      setCurrent({ id: result.batch_id, ids });
      setRefused(Array.isArray(result?.failed_ids) ? result.failed_ids.length : 0);
      onStarted(result.batch_id, ids);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const ignore = () => undefined;

  return (
    <section className={open ? "batch-card" : "batch-card batch-card-collapsed"}>
      <button type="button" className="batch-head batch-head-btn" aria-expanded={open} onClick={() => setExpanded((e) => !e)}>
        <span className="ico">
          <LayersIcon />
        </span>
        <h3>{t("batchTitle")}</h3>
        {!open ? <span className="batch-sub">{t("batchCollapsedHint")}</span> : null}
      </button>
      {open ? (
        <>
          <textarea
            aria-label={t("batchInputLabel")}
            placeholder={t("batchPlaceholder")}
            value={linkText}
            spellCheck={false}
            onChange={(e) => setLinkText(e.target.value)}
          />
          <p className="batch-sub">{fillValue(t("batchValid"), links.length)}</p>
          <div className="setting-row">
            <select value={selection} onChange={(e) => setSelection(e.target.value)}>
              {BATCH_SELECTIONS.map((s) => (
                <option key={s.selection} value={s.selection}>
                  {s.key ? t(s.key) : s.label}
                </option>
              ))}
            </select>
            <button type="button" className="ghost" onClick={chooseFolder}>
              <FolderIcon />
              {t("chooseFolder")}
            </button>
          </div>
          <small className="batch-sub">{batchFolder}</small>
          <button type="button" className="btn-primary" disabled={links.length === 0} onClick={start}>
            <DownloadIcon />
            {`${t("start")} (${links.length})`}
          </button>
          {current ? (
            <div className="progress-meta">
              <span>
                {`${finished}/`}
                <b>{current.ids.length}</b>
              </span>
              <button
                type="button"
                className="ghost"
                onClick={() => void commandApi.cancelBatch(current.id).catch(ignore)}
              >
                {t("cancelBatch")}
              </button>
            </div>
          ) : null}
          {refused > 0 ? <p className="error">{fillValue(t("batchFailedNote"), refused)}</p> : null}
          {error ? <p className="error">{error}</p> : null}
          {current ? (
            <ol className="batch-items">
              {current.ids.map((id, index) => {
                const entry = progress.get(id);
                const status = entry?.status ?? "queued";
                const percent = typeof entry?.percent === "number" ? Math.round(entry.percent) : 0;
                const name = entry?.title ?? entry?.file_name ?? "";
                return (
                  <li key={id}>
                    <span className="batch-item-label">
                      {`${index + 1}. ${name} ${statusLabel(lang, status)} ${percent}%`}
                    </span>
                    <div className="batch-item-bar">
                      <div style={{ width: barWidth(percent) }} />
                    </div>
                    {!TERMINAL_STATUSES.includes(status) ? (
                      <button type="button" className="ghost" onClick={() => void commandApi.cancelDownload(id).catch(ignore)}>
                        {t("cancel")}
                      </button>
                    ) : (
                      <span />
                    )}
                  </li>
                );
              })}
            </ol>
          ) : null}
        </>
      ) : null}
    </section>
  );
}
