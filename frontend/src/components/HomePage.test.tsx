import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { App } from "../App";
import type { DownloadRecord, VideoInfo } from "../api/types";
import { translate, type TextKey } from "../i18n/texts";
import { deferred, type Handler } from "../test/fakeBridge";
import { mainViewCore, mainViewShown } from "../test/mainView";

const en = (key: TextKey) => translate("en", key);

const formatButtons = () => [...document.querySelectorAll<HTMLButtonElement>(".format-download")];

function input() {
  return screen.getByLabelText(en("urlInputLabel")) as HTMLInputElement;
}

function paste(text: string) {
  fireEvent.paste(input(), { clipboardData: { getData: (type: string) => (type === "text/plain" ? text : "") } });
}

const single: VideoInfo = {
  title: "A <b>local</b> clip",
  thumbnail: "https://img.test/t.jpg",
  duration: 65,
  extractor: "generic",
  formats: [
    { format_id: "18", label: "360p", ext: "mp4", size: 1536, fps: 29.97, vcodec: "avc1", acodec: "mp4a", has_audio: true, abr: 129.6 },
    { format_id: "140", label: "audio", ext: "m4a", size: null, fps: null, vcodec: "none", acodec: "mp4a", has_audio: null, abr: null },
    { format_id: "sb0", label: "Storyboard", ext: "mhtml", size: null, fps: null, vcodec: "none", acodec: "none", has_audio: false, abr: null },
    { format_id: "mh", label: "x", ext: "MHTML", size: null, fps: null, vcodec: null, acodec: null, has_audio: false, abr: null },
  ],
  is_collection: false,
  items: [],
};

async function analysed(more: Parameters<typeof mainViewCore>[0] = {}, reply: VideoInfo = single) {
  const bridge = mainViewCore({ get_video_info: () => reply, ...more });
  render(<App />);
  await mainViewShown();
  fireEvent.change(input(), { target: { value: "http://127.0.0.1:8000/v.html" } });
  fireEvent.keyDown(input(), { key: "Enter" });
  await screen.findByRole("heading", { name: reply.title });
  return bridge;
}

describe("link input", () => {
  it("takes a pasted link without its blanks and analyses it shortly after", async () => {
    const bridge = mainViewCore({ get_video_info: () => single });
    render(<App />);
    await mainViewShown();
    paste("   https://a.test/watch?v=1  ");
    expect(input().value).toBe("https://a.test/watch?v=1");
    expect(bridge.calls("get_video_info")).toHaveLength(0);
    await waitFor(() => expect(bridge.calls("get_video_info")).toEqual([["get_video_info", { url: "https://a.test/watch?v=1" }]]));
    expect(await screen.findByText(single.title)).toBeTruthy();
  });

  it("shows the hint for pasted words and starts nothing", async () => {
    const bridge = mainViewCore();
    render(<App />);
    await mainViewShown();
    paste("some words");
    expect(input().value).toBe("some words");
    expect(screen.getAllByText(en("invalidUrl"))).toHaveLength(1);
    // That no analysis follows later is the analysis hook's own test, with fake timers.
    expect(bridge.calls("get_video_info")).toHaveLength(0);
  });

  it("lets an empty paste go ahead as usual", async () => {
    mainViewCore();
    render(<App />);
    await mainViewShown();
    const event = new Event("paste", { bubbles: true, cancelable: true });
    Object.assign(event, { clipboardData: { getData: () => "   " } });
    input().dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });

  it.each([
    ["an empty input", "", 1],
    ["words that are no link", "no link", 2],
  ])("shows the error line for Enter on %s (and the hint only for text)", async (_name, text, count) => {
    mainViewCore();
    render(<App />);
    await mainViewShown();
    fireEvent.change(input(), { target: { value: text } });
    fireEvent.keyDown(input(), { key: "Enter" });
    expect(await screen.findAllByText(en("invalidUrl"))).toHaveLength(count);
  });

  it("ignores Enter while an input method composes", async () => {
    const bridge = mainViewCore({ get_video_info: () => single });
    render(<App />);
    await mainViewShown();
    fireEvent.change(input(), { target: { value: "https://a.test/v" } });
    fireEvent.keyDown(input(), { key: "Enter", isComposing: true });
    fireEvent.keyDown(input(), { key: "Enter", keyCode: 229 });
    await act(async () => undefined);
    expect(bridge.calls("get_video_info")).toHaveLength(0);
  });

  it("disables the button while analysing or empty, not for blanks", async () => {
    const answer = deferred<VideoInfo>();
    mainViewCore({ get_video_info: () => answer.promise });
    render(<App />);
    await mainViewShown();
    const button = screen.getByRole("button", { name: en("analyze") }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    fireEvent.change(input(), { target: { value: "  " } });
    expect(button.disabled).toBe(false);
    fireEvent.change(input(), { target: { value: "https://a.test/v" } });
    fireEvent.click(button);
    expect((screen.getByRole("button", { name: en("analyzing") }) as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector(".progress-card .prep .spin")).toBeTruthy();
    expect(document.querySelector(".platform-block")).toBeNull();
    await act(async () => answer.resolve(single));
    expect(document.querySelector(".result-card")).toBeTruthy();
  });

  it("shows a failed analysis mapped, with the platform block back", async () => {
    mainViewCore({ get_video_info: () => Promise.reject("ERROR: [generic] Unable to download webpage: HTTP Error 404: NOT_FOUND") });
    render(<App />);
    await mainViewShown();
    fireEvent.change(input(), { target: { value: "http://127.0.0.1:9/missing" } });
    fireEvent.keyDown(input(), { key: "Enter" });
    expect(await screen.findByText(en("errNOT_FOUND"))).toBeTruthy();
    expect(document.querySelector(".platform-block")).toBeTruthy();
  });

  it("shows the start-up failure in the home tab's error line once the gates are passed", async () => {
    const bridge = mainViewCore({
      get_settings: () => Promise.reject("Lỗi cơ sở dữ liệu: unable to open"),
      accept_tos: () => ({ tos_accepted: true, theme: "dark", language: "vi", folder: "/x", ask_when_download: false, concurrency: 3, naming_template: "%(title)s.%(ext)s", telemetry_enabled: false, cookies_file: "" }),
    });
    render(<App />);
    fireEvent.click(await screen.findByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: translate("vi", "tosAccept") }));
    await mainViewShown();
    expect(screen.getByText(translate("vi", "errGENERIC"))).toBeTruthy();
    expect(bridge.calls("accept_tos")).toHaveLength(1);
  });
});

describe("blocks around the panel", () => {
  const record = (i: number, more: Partial<DownloadRecord> = {}): DownloadRecord => ({
    id: `r${i}`,
    name: `Record ${i}`,
    status: 1,
    created_at: new Date(Date.now() - i * 60_000).toISOString(),
    file_name: `r${i}.mp4`,
    ...more,
  });

  it("shows the platform chips in order with the last one", async () => {
    mainViewCore();
    render(<App />);
    await mainViewShown();
    const chips = [...document.querySelectorAll(".platform-chip")].map((c) => c.textContent);
    expect(chips[0]).toBe("YouTube");
    expect(chips.at(-2)).toBe("Pinterest");
    expect(chips.at(-1)).toBe("+1.000");
    expect(chips).toHaveLength(13);
  });

  it("shows the empty recent block without a view-all button", async () => {
    mainViewCore();
    render(<App />);
    await mainViewShown();
    expect(screen.getByText(en("recentEmptyTitle"))).toBeTruthy();
    expect(screen.queryByRole("button", { name: en("recentViewAll") })).toBeNull();
  });

  it("shows the three newest records with their status words and media kind", async () => {
    mainViewCore({
      list_downloads: () => [
        record(1, { status: 4, file_name: "SONG.M4A" }),
        record(2, { status: 9 }),
        record(3, { status: 2, name: "<script>alert(1)</script>" }),
        record(4),
        record(5),
      ],
    });
    render(<App />);
    await mainViewShown();
    const items = await waitFor(() => {
      const found = document.querySelectorAll(".recent-item");
      expect(found).toHaveLength(3);
      return [...found];
    });
    expect(items[0].querySelector(".recent-status")!.className).toBe("recent-status interrupted");
    expect(items[0].querySelector(".recent-status")!.textContent).toBe(en("stInterrupted"));
    expect(items[0].querySelector(".recent-media")!.className).toBe("recent-media audio");
    expect(items[1].querySelector(".recent-status")!.textContent).toBe(en("stQueued"));
    expect(within(items[2] as HTMLElement).getByText("<script>alert(1)</script>")).toBeTruthy();
    expect(within(document.querySelector(".recent-head") as HTMLElement).getByRole("button", { name: en("recentViewAll") })).toBeTruthy();
  });

  it("shows the interrupted banner until dismissed, and leads to the history", async () => {
    const old = new Date(Date.now() - 25 * 3_600_000).toISOString();
    const bridge = mainViewCore({
      list_downloads: () => [record(1, { status: 4 }), record(2, { status: 4 }), record(3, { status: 4, created_at: old })],
    });
    render(<App />);
    await mainViewShown();
    expect(await screen.findByText("2 downloads were interrupted.")).toBeTruthy();
    const before = bridge.calls("list_downloads").length;
    fireEvent.click(within(document.querySelector(".notice-banner") as HTMLElement).getByRole("button", { name: en("viewHistory") }));
    expect(screen.getByRole("button", { name: en("history") }).className).toContain("active");
    await waitFor(() => expect(bridge.calls("list_downloads").length).toBeGreaterThan(before));
    fireEvent.click(screen.getByRole("button", { name: en("home") }));
    fireEvent.click(screen.getByRole("button", { name: en("dismiss") }));
    expect(document.querySelector(".notice-banner")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: en("queue") }));
    fireEvent.click(screen.getByRole("button", { name: en("home") }));
    expect(document.querySelector(".notice-banner")).toBeNull();
  });

  it("hands a copied link from the banner to the home input and analyses it", async () => {
    const bridge = mainViewCore({
      "plugin:clipboard-manager|read_text": () => "https://www.example.com/watch?v=7",
      get_video_info: () => single,
    });
    render(<App />);
    await mainViewShown();
    fireEvent.click(screen.getByRole("button", { name: en("queue") }));
    const banner = await screen.findByText(en("clipboardBanner"));
    expect(screen.getByText("www.example.com/watch")).toBeTruthy();
    fireEvent.click(within(banner.closest(".clip-banner") as HTMLElement).getByRole("button", { name: en("clipboardUse") }));
    expect(input().value).toBe("https://www.example.com/watch?v=7");
    expect(document.querySelector(".clip-banner")).toBeNull();
    await waitFor(() => expect(bridge.calls("get_video_info")).toHaveLength(1));
  });
});

describe("result card", () => {
  it("shows the title as text, the duration and a filtered format table", async () => {
    await analysed();
    expect(screen.getByRole("heading", { name: "A <b>local</b> clip" })).toBeTruthy();
    expect(document.querySelector(".result-card b")).toBeNull();
    expect(document.querySelector(".thumb-dur")!.textContent).toBe("1:05");
    expect(screen.getByText("Advanced options (2 formats)")).toBeTruthy();
    const rows = [...document.querySelectorAll(".format-row")].map((r) => [...r.children].map((c) => c.textContent));
    expect(rows).toEqual([
      ["360p · MP4", "1.5 KB", "30", "avc1 / mp4a", "Yes", "130 kbps", "Download"],
      ["audio · M4A", "~", "—", "— / mp4a", "—", "—", "Download"],
    ]);
  });

  it("disables every download button while the trim is incomplete", async () => {
    await analysed();
    fireEvent.change(screen.getByLabelText(en("trimFrom")), { target: { value: "1:30" } });
    expect(screen.getByText(en("trimIncomplete")).className).toBe("error");
    const buttons = [...document.querySelectorAll<HTMLButtonElement>(".pick, .format-download")];
    expect(buttons.length).toBe(13);
    expect(buttons.every((b) => b.disabled)).toBe(true);
    fireEvent.change(screen.getByLabelText(en("trimFrom")), { target: { value: "  " } });
    fireEvent.change(screen.getByLabelText(en("trimTo")), { target: { value: " " } });
    expect(buttons.every((b) => !b.disabled)).toBe(true);
    expect(screen.getByText(en("trimHint"))).toBeTruthy();
  });

  it("makes the converter ready first for subtitles and sends them with no range", async () => {
    const order: string[] = [];
    const bridge = await analysed({
      ensure_ffmpeg: () => {
        order.push("ensure");
        return "/data/ffmpeg/ffmpeg";
      },
      download_video: () => {
        order.push("download");
        return "job-1";
      },
    });
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(formatButtons()[0]);
    await waitFor(() => expect(order).toEqual(["ensure", "download"]));
    expect(bridge.calls("download_video")[0][1]).toEqual({
      request: {
        url: "http://127.0.0.1:8000/v.html",
        title: single.title,
        thumbnail: single.thumbnail,
        selection: "18",
        trim_start: null,
        trim_end: null,
        subtitles: true,
      },
    });
    expect(await screen.findByText(en("stStarting"))).toBeTruthy();
  });

  it("sends a format id without options straight away, and a preset after the converter", async () => {
    const bridge = await analysed({ ensure_ffmpeg: () => "/f", download_video: () => "job-1" });
    fireEvent.click(formatButtons()[1]);
    await waitFor(() => expect(bridge.calls("download_video")).toHaveLength(1));
    expect(bridge.calls("ensure_ffmpeg")).toHaveLength(0);
    fireEvent.change(screen.getByLabelText(en("trimFrom")), { target: { value: " 0:05 " } });
    fireEvent.change(screen.getByLabelText(en("trimTo")), { target: { value: "0:09" } });
    fireEvent.click(screen.getByRole("button", { name: en("mp3128") }));
    await waitFor(() => expect(bridge.calls("download_video")).toHaveLength(2));
    expect(bridge.calls("ensure_ffmpeg")).toHaveLength(1);
    expect(bridge.calls("download_video")[1][1].request).toMatchObject({ selection: "mp3-128", trim_start: "0:05", trim_end: "0:09", subtitles: false });
  });

  it("shows the preparing card and disables the picks while the converter is fetched", async () => {
    const ready = deferred<string>();
    const bridge = await analysed({ ensure_ffmpeg: () => ready.promise, download_video: () => "job-1" });
    fireEvent.click(screen.getByRole("button", { name: en("best") }));
    expect(await screen.findByText(en("preparingConverter"))).toBeTruthy();
    expect((screen.getByRole("button", { name: en("m4a") }) as HTMLButtonElement).disabled).toBe(true);
    act(() => bridge.emit("ffmpeg-progress", { downloaded: 5, total: 10, status: "downloading" }));
    expect(screen.getByText(`${en("preparingConverter")} 50%`)).toBeTruthy();
    await act(async () => ready.resolve("/f"));
    await waitFor(() => expect(document.querySelector(".prep")).toBeNull());
    expect((screen.getByRole("button", { name: en("m4a") }) as HTMLButtonElement).disabled).toBe(false);
  });

  const refused = (text: string) => () => Promise.reject(text);
  const converter = () => "/f";
  it.each<[string, Record<string, Handler>, TextKey, number]>([
    ["the converter cannot be made ready", { ensure_ffmpeg: refused("Lỗi ffmpeg: download failed") }, "errGENERIC", 0],
    ["the download is refused as a duplicate", { ensure_ffmpeg: converter, download_video: refused("DUPLICATE_ACTIVE") }, "errDUPLICATE_ACTIVE", 1],
    ["the range is refused", { ensure_ffmpeg: converter, download_video: refused("TRIM_INVALID") }, "errTRIM_INVALID", 1],
  ])("shows the mapped error when %s", async (_name, handlers, key, downloads) => {
    const bridge = await analysed(handlers);
    fireEvent.click(screen.getByRole("button", { name: en("best") }));
    expect(await screen.findByText(en(key))).toBeTruthy();
    expect(bridge.calls("download_video")).toHaveLength(downloads);
    expect(document.querySelector(".progress-card")).toBeNull();
  });

  it("keeps the job's queued event when it arrives before the reply", async () => {
    const reply = deferred<string>();
    const bridge = await analysed({ download_video: () => reply.promise });
    fireEvent.click(formatButtons()[0]);
    await waitFor(() => expect(bridge.calls("download_video")).toHaveLength(1));
    act(() => bridge.emit("download-progress", { id: "job-1", percent: 0, status: "queued", speed: null, eta: null, file_name: null, path: null, title: "Event title" }));
    await act(async () => reply.resolve("job-1"));
    const card = document.querySelector(".progress-card") as HTMLElement;
    expect(within(card).getByText(en("stQueued"))).toBeTruthy();
    expect(within(card).getByText("Event title")).toBeTruthy();
  });

  it("follows a job to completed with its actions, and opens the folder of the file", async () => {
    const bridge = await analysed({ download_video: () => "job-1", cancel_download: () => null, open_file: () => null, open_dir: () => null });
    fireEvent.click(formatButtons()[0]);
    await screen.findByText(en("stStarting"));
    expect(document.querySelector(".bar > div")!.getAttribute("style")).toContain("width: 2%");
    fireEvent.click(screen.getByRole("button", { name: en("cancel") }));
    await waitFor(() => expect(bridge.calls("cancel_download")).toEqual([["cancel_download", { id: "job-1" }]]));
    act(() => bridge.emit("download-progress", { id: "job-1", percent: 42.4, status: "downloading", speed: "1.2MiB/s", eta: "00:45", file_name: null, path: null }));
    expect(screen.getByText("42%")).toBeTruthy();
    expect(screen.getByText("1.2MiB/s · ~45 sec left")).toBeTruthy();
    act(() => bridge.emit("download-progress", { id: "job-1", percent: 100, status: "completed", speed: null, eta: null, file_name: "clip.mp4", path: "/home/u/Downloads/Marqen/clip.mp4" }));
    const card = document.querySelector(".progress-card") as HTMLElement;
    expect(within(card).getByText(en("stCompleted"))).toBeTruthy();
    expect(within(card).queryByRole("button", { name: en("cancel") })).toBeNull();
    fireEvent.click(within(card).getByRole("button", { name: en("openFolder") }));
    fireEvent.click(within(card).getByRole("button", { name: en("openFile") }));
    await waitFor(() => expect(bridge.calls("open_dir")).toEqual([["open_dir", { path: "/home/u/Downloads/Marqen" }]]));
    expect(bridge.calls("open_file")).toEqual([["open_file", { path: "/home/u/Downloads/Marqen/clip.mp4" }]]);
    expect(screen.getByText(en("toastDone"))).toBeTruthy();
  });

  it("offers no open buttons on a completed card without a path", async () => {
    const bridge = await analysed({ download_video: () => "job-1" });
    fireEvent.click(formatButtons()[0]);
    await screen.findByText(en("stStarting"));
    await act(async () => bridge.emit("download-progress", { id: "job-1", percent: 100, status: "completed", speed: null, eta: null, file_name: null, path: null }));
    expect(document.querySelector(".completed-actions")).toBeNull();
  });

  it("keeps the trim texts across a second analysis", async () => {
    mainViewCore({ get_video_info: (args) => ({ ...single, title: String(args.url) }) });
    render(<App />);
    await mainViewShown();
    fireEvent.change(input(), { target: { value: "https://a.test/1" } });
    fireEvent.keyDown(input(), { key: "Enter" });
    await screen.findByRole("heading", { name: "https://a.test/1" });
    fireEvent.change(screen.getByLabelText(en("trimFrom")), { target: { value: "0:10" } });
    fireEvent.change(input(), { target: { value: "https://a.test/2" } });
    fireEvent.keyDown(input(), { key: "Enter" });
    await screen.findByRole("heading", { name: "https://a.test/2" });
    expect((screen.getByLabelText(en("trimFrom")) as HTMLInputElement).value).toBe("0:10");
  });

  it("shows the empty thumbnail when the image fails or is not https", async () => {
    await analysed();
    const img = document.querySelector(".thumb img") as HTMLImageElement;
    expect(img.getAttribute("src")).toBe("https://img.test/t.jpg");
    fireEvent.error(img);
    expect(document.querySelector(".thumb img")).toBeNull();
    expect(document.querySelector(".thumb .thumb-empty")).toBeTruthy();
  });

  it("does not load a thumbnail from a plain http address", async () => {
    await analysed({}, { ...single, thumbnail: "http://img.test/t.jpg" });
    expect(document.querySelector(".thumb img")).toBeNull();
    expect(document.querySelector(".thumb-empty")).toBeTruthy();
  });
});

describe("collections", () => {
  const collection = (n: number): VideoInfo => ({
    title: "A playlist",
    thumbnail: null,
    duration: null,
    extractor: "youtube:tab",
    formats: [],
    is_collection: true,
    items: Array.from({ length: n }, (_, i) => ({ url: `https://a.test/${i + 1}`, title: `Item ${i + 1}`, thumbnail: null })),
  });

  it.each([
    [250, 200, "Downloading 200/250 videos (max 200 per run) — run again for the rest."],
    [200, 200, null],
    [3, 3, null],
  ])("sends the first 200 of %i items as one batch", async (n, sent, toast) => {
    const bridge = await analysed({ download_batch: () => ({ batch_id: "b", item_ids: ["x", "y"], failed_ids: [] }) }, collection(n));
    expect(screen.getByText(`${n} items in this collection`)).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: en("downloadAll") }));
    });
    expect(bridge.calls("download_batch")).toHaveLength(1);
    const request = bridge.calls("download_batch")[0][1].request as { items: unknown[]; selection: string; folder: string };
    expect(request.items).toHaveLength(sent);
    expect(request.items[0]).toEqual({ url: "https://a.test/1", title: "Item 1", thumbnail: null });
    expect(request.selection).toBe("best");
    expect(request.folder).toBe("/home/u/Downloads/Marqen");
    if (toast) expect(await screen.findByText(toast)).toBeTruthy();
    else expect(document.querySelector(".toast")).toBeNull();
    expect(await screen.findByText(`${en("totalProgress")}: 0/2`)).toBeTruthy();
    await act(async () => bridge.emit("download-progress", { id: "y", percent: 100, status: "completed", speed: null, eta: null, file_name: "y.mp4", path: null }));
    expect(screen.getByText(`${en("totalProgress")}: 1/2`)).toBeTruthy();
  });

  it("downloads only the first item with the best selection", async () => {
    const bridge = await analysed({ ensure_ffmpeg: () => "/f", download_video: () => "job-1" }, collection(2));
    fireEvent.click(screen.getByRole("button", { name: en("downloadFirst") }));
    await waitFor(() => expect(bridge.calls("download_video")).toHaveLength(1));
    expect(bridge.calls("ensure_ffmpeg")).toHaveLength(1);
    expect(bridge.calls("download_video")[0][1].request).toEqual({
      url: "https://a.test/1",
      title: "Item 1",
      thumbnail: null,
      selection: "best",
      trim_start: null,
      trim_end: null,
      subtitles: false,
    });
  });

  it("does nothing for the first item of an empty collection, and shows the refusal of an empty batch", async () => {
    const bridge = await analysed(
      { download_batch: () => Promise.reject("Liên kết không hợp lệ"), ensure_ffmpeg: () => "/f" },
      { ...collection(0), is_collection: true },
    );
    fireEvent.click(screen.getByRole("button", { name: en("downloadFirst") }));
    await act(async () => undefined);
    expect(bridge.calls("ensure_ffmpeg")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: en("downloadAll") }));
    expect(await screen.findByText(en("errGENERIC"))).toBeTruthy();
    expect((bridge.calls("download_batch")[0][1].request as { items: unknown[] }).items).toEqual([]);
  });
});
