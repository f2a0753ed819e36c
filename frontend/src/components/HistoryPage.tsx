import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { commandApi } from "../api/commands";
import type { DownloadRecord, Language } from "../api/types";
import type { Translate } from "../i18n/texts";
import { coalesce } from "../lib/coalesce";
import { errorCodeMessage, formatSize, historyStatusWord, joinFilePath, statusLabel } from "../lib/format";
import { errorText } from "../shell/bridge";
import { CrossIcon, DownloadIcon, FolderIcon, InboxIcon, PlayIcon, SearchIcon } from "./icons";
import { MediaBox } from "./MediaBox";

export const HISTORY_PAGE_SIZE = 500;
export const SEARCH_DELAY_MS = 300;
export const ACTION_ERROR_MS = 10_000;

/** Codes this page looks for in a failure text, in this order and with their exact case. */
export const HISTORY_ERROR_CODES = [
  "DOWNLOAD_ACTIVE",
  "DUPLICATE_ACTIVE",
  "NETWORK",
  "PRIVATE",
  "GEO_BLOCKED",
  "NOT_FOUND",
  "DISK_FULL",
  "UNSUPPORTED_URL",
  "TRIM_INVALID",
] as const;

/** The text shown for a failed action: a known code's own text, else the failure as it came. */
export function historyActionText(lang: Language, failure: unknown): string {
  const text = errorText(failure);
  const code = HISTORY_ERROR_CODES.find((c) => text.includes(c));
  return code ? (errorCodeMessage(lang, code) as string) : text;
}

/** The full path of a record's file, or undefined when the record lacks its folder or name. */
export function recordFilePath(record: Pick<DownloadRecord, "path" | "file_name">): string | undefined {
  if (!record.path || !record.file_name) return undefined;
  return joinFilePath(record.path, record.file_name);
}

/** Whether two records hold the same values, field by field. */
function sameRecord(a: DownloadRecord, b: DownloadRecord): boolean {
  if (a === b) return true;
  const keys = Object.keys(a) as Array<keyof DownloadRecord>;
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
}

function sameRows(a: DownloadRecord[], b: DownloadRecord[]): boolean {
  return a.length === b.length && a.every((record, i) => sameRecord(record, b[i]));
}

/** App's list is list_downloads without arguments: the newest records, as many as this. */
export const APP_LIST_LIMIT = 100;

/** Completed, failed, cancelled, interrupted: a record in one of these no longer changes. */
const FINAL_RECORD_STATUSES: readonly number[] = [1, 2, 3, 4];

/**
 * The first page that a reload would answer, worked out from App's fresh list of the newest
 * records and the records shown, when that list alone can have changed it; otherwise undefined,
 * and the core must be asked. New records always come first (they are the newest), and a final
 * record never changes: only the page's own delete and clear remove one, and the caller asks
 * the core after those. So when the newest records are the first ones shown, one for one, and
 * every record shown after them is final, the first page is the newest followed by the rest of
 * the first 500 shown.
 */
export function firstPageFromNewest(newest: DownloadRecord[], shown: DownloadRecord[]): DownloadRecord[] | undefined {
  // A shorter list is the whole history.
  if (newest.length > shown.length || (newest.length < APP_LIST_LIMIT && newest.length !== shown.length)) return undefined;
  if (!newest.every((record, i) => record.id === shown[i].id)) return undefined;
  const rest = shown.slice(newest.length, HISTORY_PAGE_SIZE);
  if (!rest.every((record) => FINAL_RECORD_STATUSES.includes(record.status))) return undefined;
  return [...newest, ...rest];
}

export interface HistoryPageProps {
  t: Translate;
  lang: Language;
  downloads: DownloadRecord[];
  refresh: () => void;
}

type Timer = ReturnType<typeof setTimeout> | null;

// App draws itself at every progress event; the page, with its hundreds of rows, only when its
// own props change.
export const HistoryPage = memo(function HistoryPage({ t, lang, downloads, refresh }: HistoryPageProps) {
  const [query, setQuery] = useState("");
  const [rows, setRows] = useState<DownloadRecord[]>([]);
  const [hasMore, setHasMore] = useState(false);
  const [busy, setBusy] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const confirmBox = useRef<HTMLDivElement>(null);
  const focusBeforeQuestion = useRef<Element | null>(null);
  const searchTimer = useRef<Timer>(null);
  const errorTimer = useRef<Timer>(null);
  const latestQuery = useRef("");
  latestQuery.current = query;
  const lastQuery = useRef(query);
  const langRef = useRef(lang);
  langRef.current = lang;

  // Replies are applied only while the search text still equals the one they were asked with.
  const q = () => latestQuery.current.trim();

  // What the rows are, for working out the next first page without the core: `trusted` while
  // they hold the history without a search as a first-page load brought it (no delete, retry
  // or clear of the page's own since that load began: `changes` counts those), and no load of
  // the first page is under way.
  const shownRows = useRef(rows);
  shownRows.current = rows;
  const trusted = useRef(false);
  const changes = useRef(0);
  const firstPageLoads = useRef(0);

  const showActionError = useCallback((failure: unknown) => {
    setActionError(historyActionText(langRef.current, failure));
    if (errorTimer.current !== null) clearTimeout(errorTimer.current);
    errorTimer.current = setTimeout(() => {
      errorTimer.current = null;
      setActionError(null);
    }, ACTION_ERROR_MS);
  }, []);

  const showFirstPage = useCallback((page: DownloadRecord[]) => {
    // A reload that brings what is shown already (a final event of a record on another page)
    // leaves the rows as they are.
    setRows((shown) => (sameRows(shown, page) ? shown : page));
    setHasMore(page.length >= HISTORY_PAGE_SIZE);
  }, []);

  const firstPage = useCallback(
    async (s: string, touchBusy: boolean) => {
      if (touchBusy) setBusy(true);
      const changesBefore = changes.current;
      if (s === "") firstPageLoads.current += 1;
      try {
        const reply = await commandApi.searchDownloads(s || null, HISTORY_PAGE_SIZE, 0);
        if (q() === s) {
          showFirstPage(reply);
          trusted.current = s === "" && changes.current === changesBefore;
        }
      } catch (failure) {
        showActionError(failure);
      } finally {
        if (s === "") firstPageLoads.current -= 1;
        if (touchBusy) setBusy(false);
      }
    },
    [showActionError, showFirstPage],
  );

  // App's list changes in bursts, each asking for the first page again: one load at a time, and
  // one more after it for all that asked meanwhile, which shows what a load for each would.
  const loadFirstPage = useMemo(() => coalesce(() => firstPage("", true)), [firstPage]);

  const loadNextPage = async () => {
    const s = q();
    const n = rows.length;
    setBusy(true);
    try {
      const reply = await commandApi.searchDownloads(s || null, HISTORY_PAGE_SIZE, n);
      if (q() === s) {
        setRows((list) => [...list, ...reply]);
        setHasMore(reply.length >= HISTORY_PAGE_SIZE);
      }
    } catch (failure) {
      showActionError(failure);
    } finally {
      setBusy(false);
    }
  };

  const reloadAfterAction = () => {
    changes.current += 1;
    trusted.current = false;
    refresh();
    const s = q();
    if (s !== "") void firstPage(s, false);
  };

  // The first page follows App's list while no search is active. While a batch ends, App's list
  // changes at every final event, and mostly only in records it holds itself: those changes
  // are shown from it, and the core is asked for its page of 500 only when the list cannot tell.
  useEffect(() => {
    if (q() !== "") return;
    const page =
      trusted.current && firstPageLoads.current === 0 ? firstPageFromNewest(downloads, shownRows.current) : undefined;
    if (page) showFirstPage(page);
    else void loadFirstPage();
  }, [downloads, loadFirstPage, showFirstPage]);

  useEffect(() => {
    if (lastQuery.current === query) return;
    lastQuery.current = query;
    if (searchTimer.current !== null) clearTimeout(searchTimer.current);
    searchTimer.current = null;
    const s = query.trim();
    if (s === "") {
      void loadFirstPage();
      return;
    }
    searchTimer.current = setTimeout(() => {
      searchTimer.current = null;
      void firstPage(s, true);
    }, SEARCH_DELAY_MS);
  }, [query, firstPage, loadFirstPage]);

  useEffect(
    () => () => {
      if (searchTimer.current !== null) clearTimeout(searchTimer.current);
      if (errorTimer.current !== null) clearTimeout(errorTimer.current);
    },
    [],
  );

  // While the question shows nothing else answers: everything beside it, up to the document's
  // body (this page, the title bar, the navigation, the notices), is inert, and Escape is Cancel.
  // Focus goes back where it was when the question closes.
  useEffect(() => {
    const box = confirmBox.current;
    if (!confirming || !box) return;
    const quieted: Element[] = [];
    for (let node: Element | null = box; node && node !== document.body; node = node.parentElement) {
      for (const sibling of Array.from(node.parentElement?.children ?? [])) {
        if (sibling === node || sibling.hasAttribute("inert")) continue;
        sibling.setAttribute("inert", "");
        quieted.push(sibling);
      }
    }
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      setConfirming(false);
    };
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      for (const element of quieted) element.removeAttribute("inert");
      const before = focusBeforeQuestion.current;
      if (before instanceof HTMLElement && before.isConnected) before.focus();
    };
  }, [confirming]);

  const openRecordFile = async (record: DownloadRecord) => {
    const path = recordFilePath(record);
    if (!path) {
      showActionError(t("errGENERIC"));
      return;
    }
    try {
      await commandApi.openFile(path);
    } catch {
      // The file may be gone or refused; its folder is the next best thing.
      try {
        await commandApi.openDir(record.path ?? "");
      } catch (failure) {
        showActionError(failure);
      }
    }
  };

  const openRecordFolder = (record: DownloadRecord) => {
    commandApi.openDir(record.path ?? "").catch(showActionError);
  };

  const retryRecord = (record: DownloadRecord) => {
    commandApi.retryDownload(record.id).then(reloadAfterAction, showActionError);
  };

  const removeRecord = (record: DownloadRecord) => {
    commandApi.deleteDownload(record.id, false).then(reloadAfterAction, showActionError);
  };

  // One set of actions for the page's life, so that a row whose record did not change is not
  // drawn again; each calls the handler of the latest render.
  const latestActions = useRef({ openRecordFile, openRecordFolder, retryRecord, removeRecord });
  latestActions.current = { openRecordFile, openRecordFolder, retryRecord, removeRecord };
  const rowActions = useMemo<RowActions>(
    () => ({
      onOpenFile: (r) => void latestActions.current.openRecordFile(r),
      onOpenFolder: (r) => latestActions.current.openRecordFolder(r),
      onRetry: (r) => latestActions.current.retryRecord(r),
      onRemove: (r) => latestActions.current.removeRecord(r),
    }),
    [],
  );

  const clearAllHistory = async () => {
    setConfirming(false);
    try {
      await commandApi.clearHistory();
      changes.current += 1;
      trusted.current = false;
      setQuery("");
      setRows([]);
      setHasMore(false);
      refresh();
    } catch (failure) {
      showActionError(failure);
    }
  };

  return (
    <main className="content">
      <div className="history-head">
        <h2>{t("history")}</h2>
        {rows.length > 0 ? (
          <button
            type="button"
            className="ghost"
            onClick={() => {
              focusBeforeQuestion.current = document.activeElement;
              setConfirming(true);
            }}
          >
            <CrossIcon size={16} />
            {t("clearHistory")}
          </button>
        ) : null}
      </div>
      {actionError ? <p className="error history-action-error">{actionError}</p> : null}
      <div className="input-field history-search">
        <span className="input-ico">
          <SearchIcon />
        </span>
        <input
          type="search"
          aria-label={t("searchHistory")}
          placeholder={t("searchHistory")}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
      </div>
      {rows.length === 0 ? (
        <div className="empty empty-state">
          <span className="ico">
            <InboxIcon size={26} />
          </span>
          <p>{busy ? t("analyzing") : t("empty")}</p>
          {!busy && q() === "" ? <small className="empty-hint">{t("historyEmptyHint")}</small> : null}
        </div>
      ) : (
        <>
          <ul className="history-list">
            {rows.map((record) => (
              <HistoryRow key={record.id} t={t} lang={lang} record={record} actions={rowActions} />
            ))}
          </ul>
          {hasMore ? (
            <div className="history-more">
              <button type="button" className="ghost" disabled={busy} onClick={() => void loadNextPage()}>
                {t("loadMore")}
              </button>
            </div>
          ) : null}
        </>
      )}
      {confirming ? (
        <div className="confirm-backdrop" ref={confirmBox}>
          <div className="confirm-box" role="alertdialog" aria-modal="true" aria-label={t("clearHistory")}>
            <p>{t("confirmClear")}</p>
            <div className="confirm-actions">
              <button type="button" className="ghost" autoFocus onClick={() => setConfirming(false)}>
                {t("cancel")}
              </button>
              <button type="button" className="btn-primary" onClick={() => void clearAllHistory()}>
                {t("clearHistory")}
              </button>
            </div>
          </div>
        </div>
      ) : null}
    </main>
  );
});

interface RowActions {
  onOpenFile: (r: DownloadRecord) => void;
  onOpenFolder: (r: DownloadRecord) => void;
  onRetry: (r: DownloadRecord) => void;
  onRemove: (r: DownloadRecord) => void;
}

interface HistoryRowProps {
  t: Translate;
  lang: Language;
  record: DownloadRecord;
  actions: RowActions;
}

// A reload answers new objects for every row; a row is drawn again only when its record's
// values (or the language) changed.
const HistoryRow = memo(
  HistoryRowView,
  (a: HistoryRowProps, b: HistoryRowProps) =>
    a.t === b.t && a.lang === b.lang && a.actions === b.actions && sameRecord(a.record, b.record),
);

function HistoryRowView({ t, lang, record, actions }: HistoryRowProps) {
  const { onOpenFile, onOpenFolder, onRetry, onRemove } = actions;
  const problem = record.status === 2 || record.status === 4;
  const word = historyStatusWord(record.status);
  let line: string;
  if (problem) line = record.error_code ? (errorCodeMessage(lang, record.error_code) as string) : statusLabel(lang, word);
  else line = record.file_name || record.created_at;

  return (
    <li className="hist-item">
      <MediaBox className="queue-thumb" fileName={record.file_name} thumbnail={record.thumbnail} />
      <div className="hist-body">
        <strong>{record.name}</strong>
        <span className={problem ? "hist-error-text" : undefined}>{line}</span>
      </div>
      {problem ? (
        <span className="badge badge-fail">{statusLabel(lang, word)}</span>
      ) : (
        <span className="badge">{formatSize(record.size)}</span>
      )}
      <div className="hist-actions">
        {record.status === 1 ? (
          <>
            <button type="button" className="ghost" title={t("openFile")} onClick={() => onOpenFile(record)}>
              <PlayIcon size={14} />
              {t("openFile")}
            </button>
            <button
              type="button"
              className="ghost"
              title={t("openFolder")}
              aria-label={t("openFolder")}
              onClick={() => onOpenFolder(record)}
            >
              <FolderIcon size={16} />
            </button>
          </>
        ) : null}
        {problem ? (
          <button type="button" className="ghost" title={t("retry")} onClick={() => onRetry(record)}>
            <DownloadIcon size={16} />
            {t("retry")}
          </button>
        ) : null}
        <button
          type="button"
          className="ghost subtle"
          title={t("deleteRecord")}
          aria-label={t("deleteRecord")}
          onClick={() => onRemove(record)}
        >
          <CrossIcon size={14} />
        </button>
      </div>
    </li>
  );
}
