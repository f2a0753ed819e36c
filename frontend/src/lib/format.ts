import type { DownloadProgress, Language, Theme, VideoFormat } from "../api/types";
import { fillValue, translate, type TextKey } from "../i18n/texts";
import { pathStyle, type PathStyle } from "./platform";

export const STATUS_TEXT_KEYS: Record<string, TextKey> = {
  queued: "stQueued",
  starting: "stStarting",
  downloading: "stDownloading",
  converting: "stConverting",
  completed: "stCompleted",
  failed: "stFailed",
  cancelled: "stCancelled",
  interrupted: "stInterrupted",
};

/** Codes looked for in a failure text; the first in this order wins. */
export const ERROR_CODES = [
  "NETWORK",
  "PRIVATE",
  "GEO_BLOCKED",
  "NOT_FOUND",
  "DISK_FULL",
  "UNSUPPORTED_URL",
  "DUPLICATE_ACTIVE",
  "DOWNLOAD_ACTIVE",
  "TRIM_INVALID",
  "BATCH_LIMIT_EXCEEDED",
] as const;

export const ACTIVE_STATUSES: readonly string[] = ["starting", "downloading", "queued", "converting"];
export const TERMINAL_STATUSES: readonly string[] = ["completed", "failed", "cancelled"];

/** A history record's integer status as a status word. */
export function historyStatusWord(status: number): string {
  return HISTORY_STATUS_WORDS[status] ?? "queued";
}

export const HISTORY_STATUS_WORDS: Record<number, string> = {
  0: "downloading",
  1: "completed",
  2: "failed",
  3: "cancelled",
  4: "interrupted",
  5: "queued",
};

export function statusLabel(language: Language, status: string): string {
  const key = Object.prototype.hasOwnProperty.call(STATUS_TEXT_KEYS, status) ? STATUS_TEXT_KEYS[status] : undefined;
  return key ? translate(language, key) : status;
}

export function errorCodeMessage(language: Language, code: string | null | undefined): string | undefined {
  if (!code) return undefined;
  const key = `err${code}`;
  const texts = translate(language, key as TextKey);
  return texts || translate(language, "errGENERIC");
}

export function errorMessage(language: Language, error: unknown): string {
  const text = (typeof error === "string" ? error : String(error)).toUpperCase();
  const code = ERROR_CODES.find((c) => text.includes(c));
  return code ? (errorCodeMessage(language, code) as string) : translate(language, "errGENERIC");
}

// parseInt reads exactly the lenient way the eta needs: leading blanks, one sign, digits up to
// the first other character.
function lenientInt(piece: string): number {
  return Number.parseInt(piece, 10);
}

export function formatEta(language: Language, eta: string | null | undefined): string | undefined {
  if (!eta) return undefined;
  const pieces = eta.trim().split(":").map(lenientInt);
  if (pieces.some((n) => Number.isNaN(n))) return eta;
  const total = pieces.reduce((sum, n) => sum * 60 + n, 0);
  if (total <= 0) return undefined;
  let amount: string;
  if (total >= 3600) amount = `${Math.round(total / 3600)} ${translate(language, "etaHour")}`;
  else if (total >= 60) amount = `${Math.round(total / 60)} ${translate(language, "etaMin")}`;
  else amount = `${total} ${translate(language, "etaSec")}`;
  return fillValue(translate(language, "etaLeft"), amount);
}

const SIZE_UNITS = ["B", "KB", "MB", "GB"];

export function formatSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || bytes === 0 || Number.isNaN(bytes)) return "~";
  let index = 0;
  while (index < SIZE_UNITS.length - 1 && Math.abs(bytes) >= 1024 ** (index + 1)) index += 1;
  const value = bytes / 1024 ** index;
  return `${index === 0 ? Math.round(value) : value.toFixed(1)} ${SIZE_UNITS[index]}`;
}

export function formatDuration(seconds: number | null | undefined): string | undefined {
  if (seconds === null || seconds === undefined || !(seconds >= 1)) return undefined;
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = Math.floor(seconds % 60);
  const two = (n: number) => String(n).padStart(2, "0");
  return h !== 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

export function formatRecentDate(text: string, language: Language): string {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return new Intl.DateTimeFormat(language === "vi" ? "vi-VN" : "en-US", {
    day: "2-digit",
    month: "short",
    hour: "2-digit",
    minute: "2-digit",
  }).format(date);
}

export function codecText(codec: string | null | undefined): string {
  return !codec || codec === "none" ? "—" : codec;
}

export function fpsText(rate: number | null | undefined): string {
  return rate === null || rate === undefined ? "—" : String(Math.round(rate));
}

/** The name shown for a job: its title, else its file name, else its id. */
export function jobName(p: DownloadProgress): string {
  for (const candidate of [p.title, p.file_name]) if (typeof candidate === "string" && candidate !== "") return candidate;
  return p.id;
}

/** The width of a progress bar's fill: never quite empty, never past full. */
export function barWidth(percent: number | null | undefined): string {
  const value = typeof percent === "number" && Number.isFinite(percent) ? percent : 0;
  return `${Math.max(2, Math.min(100, value))}%`;
}

export function isHttpUrl(text: string | null | undefined): boolean {
  if (typeof text !== "string") return false;
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

export function isListedFormat(format: Pick<VideoFormat, "ext" | "label" | "vcodec">): boolean {
  const ext = (format.ext ?? "").toLowerCase();
  const label = (format.label ?? "").toLowerCase();
  const vcodec = (format.vcodec ?? "").toLowerCase();
  return !(ext === "mhtml" || label.includes("storyboard") || vcodec.includes("storyboard"));
}

export function isAudioFileName(name: string | null | undefined): boolean {
  return !!name && /\.(mp3|m4a|opus|aac|wav|flac|ogg)$/i.test(name);
}

/**
 * The folder of a file path: the path without its last separator and the name after it. A file in
 * a root keeps the root's separator ("C:\\", "/"): without it "C:" is the drive's current folder.
 */
export function parentFolder(path: string, style: PathStyle = pathStyle()): string {
  let cut = -1;
  for (const sep of style.separators) cut = Math.max(cut, path.lastIndexOf(sep));
  if (cut < 0 || cut === path.length - 1) return path;
  const folder = path.slice(0, cut);
  const drive = style.join === "\\" && /^(\\\\\?\\)?[A-Za-z]:$/.test(folder);
  return folder === "" || drive ? path.slice(0, cut + 1) : folder;
}

/** A folder and a file name joined by the system's separator, without doubling a trailing one. */
export function joinFilePath(folder: string, name: string, style: PathStyle = pathStyle()): string {
  const trimmed = style.separators.some((sep) => folder.endsWith(sep)) ? folder.slice(0, -1) : folder;
  return `${trimmed}${style.join}${name}`;
}

export function clipboardLinkText(link: string): string {
  try {
    const url = new URL(link);
    return url.pathname === "/" ? url.host : `${url.host}${url.pathname}`;
  } catch {
    return link;
  }
}

export function systemTheme(): Theme {
  const query = typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-color-scheme: dark)")
    : undefined;
  return query?.matches ? "dark" : "light";
}

export function applyTheme(theme: Theme): void {
  document.documentElement.setAttribute("data-theme", theme);
}
