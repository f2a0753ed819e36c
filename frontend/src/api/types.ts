// Records exchanged with the core, named and typed as the core writes them.

export type Theme = "dark" | "light";
export type Language = "vi" | "en";

export interface Settings {
  folder: string;
  theme: Theme;
  language: Language;
  ask_when_download: boolean;
  tos_accepted: boolean;
  concurrency: number;
  naming_template: string;
  telemetry_enabled: boolean;
  cookies_file: string;
}

export interface VideoFormat {
  format_id: string;
  label?: string | null;
  ext?: string | null;
  size?: number | null;
  fps?: number | null;
  vcodec?: string | null;
  acodec?: string | null;
  has_audio?: boolean | null;
  abr?: number | null;
}

export interface CollectionItem {
  url: string;
  title?: string | null;
  thumbnail?: string | null;
}

export interface VideoInfo {
  title: string;
  thumbnail?: string | null;
  duration?: number | null;
  extractor?: string | null;
  formats: VideoFormat[];
  is_collection: boolean;
  items: CollectionItem[];
}

export interface BatchResult {
  batch_id: string;
  item_ids: string[];
  failed_ids?: string[] | null;
}

export interface DownloadRecord {
  id: string;
  name: string;
  duration?: number | null;
  thumbnail?: string | null;
  url?: string;
  extractor?: string | null;
  path?: string | null;
  file_name?: string | null;
  size?: number | null;
  status: number;
  created_at: string;
  updated_at?: string;
  error_code?: string | null;
  error_message?: string | null;
  selection?: string | null;
  template?: string | null;
  trim_range?: string | null;
  subtitles?: boolean;
}

export interface DownloadProgress {
  id: string;
  percent: number | null;
  status: string;
  speed?: string | null;
  eta?: string | null;
  file_name?: string | null;
  path?: string | null;
  error_code?: string | null;
  title?: string | null;
  thumbnail?: string | null;
}

export interface FfmpegProgress {
  downloaded: number;
  total: number | null;
  status: "downloading" | "extracting" | "ready" | string;
}

export interface DownloadOptions {
  trimStart?: string;
  trimEnd?: string;
  subtitles?: boolean;
}
