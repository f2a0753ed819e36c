import { invoke } from "../shell/bridge";
import type {
  BatchResult,
  CollectionItem,
  DownloadOptions,
  DownloadProgress,
  DownloadRecord,
  Settings,
  VideoInfo,
} from "./types";

// One method per command of the program. Each passes its promise on untouched: no retry, no
// time-out, no change of the reply or the error text.
export const commandApi = {
  getSettings: () => invoke<Settings>("get_settings", {}),
  setSettings: (settings: Settings) => invoke<Settings>("set_settings", { settings }),
  acceptTos: () => invoke<Settings>("accept_tos", {}),
  getVideoInfo: (url: string) => invoke<VideoInfo>("get_video_info", { url }),
  downloadVideo: (
    url: string,
    title: string | null | undefined,
    thumbnail: string | null | undefined,
    selection: string,
    options?: DownloadOptions,
  ) =>
    invoke<string>("download_video", {
      request: {
        url,
        title,
        thumbnail,
        selection,
        trim_start: options?.trimStart ? options.trimStart : null,
        trim_end: options?.trimEnd ? options.trimEnd : null,
        subtitles: options?.subtitles ?? false,
      },
    }),
  cancelDownload: (id: string) => invoke<null>("cancel_download", { id }),
  downloadBatch: (items: CollectionItem[], selection: string, folder: string) =>
    invoke<BatchResult>("download_batch", { request: { items, selection, folder } }),
  cancelBatch: (batchId: string) => invoke<null>("cancel_batch", { batchId }),
  listDownloads: () => invoke<DownloadRecord[]>("list_downloads", {}),
  searchDownloads: (query?: string | null, limit?: number | null, offset?: number | null) =>
    invoke<DownloadRecord[]>("list_downloads", {
      query: query ? query : null,
      limit: limit ?? 100,
      offset: offset ?? 0,
    }),
  deleteDownload: (id: string, removeFile: boolean) => invoke<null>("delete_download", { id, removeFile }),
  clearHistory: () => invoke<null>("clear_history", {}),
  retryDownload: (id: string) => invoke<string>("retry_download", { id }),
  listActiveJobs: () => invoke<DownloadProgress[]>("list_active_jobs", {}),
  openFile: (path: string) => invoke<null>("open_file", { path }),
  openDir: (path: string) => invoke<null>("open_dir", { path }),
  ensureFfmpeg: () => invoke<string>("ensure_ffmpeg", {}),
  pickDownloadFolder: () => invoke<string | null>("pick_download_folder", {}),
  pickCookiesFile: () => invoke<string | null>("pick_cookies_file", {}),
  openExternalUrl: (url: string) => invoke<null>("open_external_url", { url }),
};

export type CommandApi = typeof commandApi;
