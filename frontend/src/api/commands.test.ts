import { commandApi } from "./commands";
import { installFakeBridge } from "../test/fakeBridge";
import type { Settings } from "./types";

const settings: Settings = {
  folder: "/home/u/Downloads/Marqen",
  theme: "dark",
  language: "vi",
  ask_when_download: false,
  tos_accepted: true,
  concurrency: 3,
  naming_template: "%(title).180B [%(id)s].%(ext)s",
  telemetry_enabled: false,
  cookies_file: "",
};

type Call = [string, () => Promise<unknown>, string, Record<string, unknown>];

const cases: Call[] = [
  ["getSettings", () => commandApi.getSettings(), "get_settings", {}],
  ["setSettings", () => commandApi.setSettings(settings), "set_settings", { settings }],
  ["acceptTos", () => commandApi.acceptTos(), "accept_tos", {}],
  ["getVideoInfo", () => commandApi.getVideoInfo("https://a.test/v"), "get_video_info", { url: "https://a.test/v" }],
  [
    "downloadVideo without options",
    () => commandApi.downloadVideo("https://a.test/v", "T", null, "best"),
    "download_video",
    { request: { url: "https://a.test/v", title: "T", thumbnail: null, selection: "best", trim_start: null, trim_end: null, subtitles: false } },
  ],
  [
    "downloadVideo with an empty start",
    () => commandApi.downloadVideo("https://a.test/v", "T", "https://i.test/t.jpg", "137", { trimStart: "", trimEnd: "2:45" }),
    "download_video",
    { request: { url: "https://a.test/v", title: "T", thumbnail: "https://i.test/t.jpg", selection: "137", trim_start: null, trim_end: "2:45", subtitles: false } },
  ],
  [
    "downloadVideo with trim and subtitles",
    () => commandApi.downloadVideo("https://a.test/v", "T", null, "720p", { trimStart: "1:30", trimEnd: "2:45", subtitles: true }),
    "download_video",
    { request: { url: "https://a.test/v", title: "T", thumbnail: null, selection: "720p", trim_start: "1:30", trim_end: "2:45", subtitles: true } },
  ],
  ["cancelDownload", () => commandApi.cancelDownload("j1"), "cancel_download", { id: "j1" }],
  [
    "downloadBatch",
    () => commandApi.downloadBatch([{ url: "https://a.test/1", title: "Video 1" }], "m4a", ""),
    "download_batch",
    { request: { items: [{ url: "https://a.test/1", title: "Video 1" }], selection: "m4a", folder: "" } },
  ],
  ["cancelBatch", () => commandApi.cancelBatch("b1"), "cancel_batch", { batchId: "b1" }],
  ["listDownloads", () => commandApi.listDownloads(), "list_downloads", {}],
  ["searchDownloads empty query", () => commandApi.searchDownloads("", 500, 0), "list_downloads", { query: null, limit: 500, offset: 0 }],
  ["searchDownloads defaults", () => commandApi.searchDownloads(null), "list_downloads", { query: null, limit: 100, offset: 0 }],
  ["searchDownloads zeros", () => commandApi.searchDownloads("cat", 0, 0), "list_downloads", { query: "cat", limit: 0, offset: 0 }],
  ["searchDownloads page", () => commandApi.searchDownloads("cat", 500, 500), "list_downloads", { query: "cat", limit: 500, offset: 500 }],
  ["deleteDownload", () => commandApi.deleteDownload("j1", false), "delete_download", { id: "j1", removeFile: false }],
  ["clearHistory", () => commandApi.clearHistory(), "clear_history", {}],
  ["retryDownload", () => commandApi.retryDownload("j1"), "retry_download", { id: "j1" }],
  ["listActiveJobs", () => commandApi.listActiveJobs(), "list_active_jobs", {}],
  ["openFile", () => commandApi.openFile("/a/b.mp4"), "open_file", { path: "/a/b.mp4" }],
  ["openDir", () => commandApi.openDir("/a"), "open_dir", { path: "/a" }],
  ["ensureFfmpeg", () => commandApi.ensureFfmpeg(), "ensure_ffmpeg", {}],
  ["pickDownloadFolder", () => commandApi.pickDownloadFolder(), "pick_download_folder", {}],
  ["pickCookiesFile", () => commandApi.pickCookiesFile(), "pick_cookies_file", {}],
  ["openExternalUrl", () => commandApi.openExternalUrl("https://marqen.app/terms"), "open_external_url", { url: "https://marqen.app/terms" }],
];

describe("commandApi", () => {
  it.each(cases)("%s sends its argument object", async (_name, call, command, args) => {
    const bridge = installFakeBridge({ [command]: () => "reply" });
    await expect(call()).resolves.toBe("reply");
    expect(bridge.calls()).toEqual([[command, args]]);
  });

  it("passes the error text on unchanged", async () => {
    installFakeBridge({ cancel_batch: () => Promise.reject(new Error("Không tìm thấy lượt tải")) });
    await expect(commandApi.cancelBatch("b")).rejects.toBe("Không tìm thấy lượt tải");
  });

  it("sends the request's fields in the core's order", async () => {
    const bridge = installFakeBridge({ download_video: () => "id" });
    await commandApi.downloadVideo("u", "t", null, "best");
    const request = bridge.calls()[0][1].request as Record<string, unknown>;
    expect(Object.keys(request)).toEqual(["url", "title", "thumbnail", "selection", "trim_start", "trim_end", "subtitles"]);
  });
});
