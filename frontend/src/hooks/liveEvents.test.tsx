import { act, render, renderHook, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import type { DownloadProgress, FfmpegProgress, Language } from "../api/types";
import { ToastStack } from "../components/Notices";
import { translate, type TextKey } from "../i18n/texts";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { preparingText, useConverterProgressEvents } from "./useConverterProgressEvents";
import { mergeProgress, useDownloadProgressEvents, type ProgressMap } from "./useDownloadProgressEvents";
import { useToasts } from "./useToasts";

const job = (p: Partial<DownloadProgress> & { id: string }): DownloadProgress => ({
  percent: 0,
  status: "downloading",
  speed: null,
  eta: null,
  file_name: null,
  path: null,
  ...p,
});

describe("mergeProgress", () => {
  it.each([
    ["keeps an earlier thumbnail and title when the event has none", { thumbnail: "https://i/t.jpg", title: "T" }, {}, { thumbnail: "https://i/t.jpg", title: "T" }],
    ["keeps them when the event sends null", { thumbnail: "https://i/t.jpg", title: "T" }, { thumbnail: null, title: null }, { thumbnail: "https://i/t.jpg", title: "T" }],
    ["takes new ones", { thumbnail: "https://i/a.jpg", title: "A" }, { thumbnail: "https://i/b.jpg", title: "B" }, { thumbnail: "https://i/b.jpg", title: "B" }],
    ["leaves them absent when never seen", {}, {}, {}],
  ])("%s", (_name, before, event, expected) => {
    const start: ProgressMap = new Map([["a", job({ id: "a", ...before })]]);
    const next = mergeProgress(start, job({ id: "a", percent: 50, ...event }));
    const entry = next.get("a")!;
    expect(entry.percent).toBe(50);
    expect({ title: entry.title, thumbnail: entry.thumbnail }).toEqual({ title: undefined, thumbnail: undefined, ...expected });
  });

  it("takes every other field as it came and keeps the entry's place", () => {
    const start: ProgressMap = new Map([
      ["a", job({ id: "a", speed: "1MiB/s", eta: "00:10" })],
      ["b", job({ id: "b" })],
    ]);
    const next = mergeProgress(start, job({ id: "a", status: "completed", percent: 100 }));
    expect([...next.keys()]).toEqual(["a", "b"]);
    expect(next.get("a")).toMatchObject({ status: "completed", speed: null, eta: null });
    expect(start.get("a")!.status).toBe("downloading");
    expect([...mergeProgress(next, job({ id: "c" })).keys()]).toEqual(["a", "b", "c"]);
  });
});

function useHarness(lang: Language, refreshHistory: () => void) {
  const [progressMap, setProgressMap] = useState<ProgressMap>(new Map());
  const [activeSingles, setActiveSingles] = useState<string[]>(["j1", "j2"]);
  const settleTimers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const { toasts, pushToast } = useToasts();
  useDownloadProgressEvents({ lang, settleTimers, setProgressMap, setActiveSingles, refreshHistory, pushToast });
  return { progressMap, activeSingles, toasts, settleTimers };
}

async function flush() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

describe("useDownloadProgressEvents", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    vi.useFakeTimers();
    bridge = installFakeBridge();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  async function mount(lang: Language = "en") {
    const refresh = vi.fn();
    const hook = renderHook(({ lang: l }) => useHarness(l, refresh), { initialProps: { lang } });
    await flush();
    return { ...hook, refresh };
  }

  const send = (p: DownloadProgress) => act(() => bridge.emit("download-progress", p));
  const advance = (ms: number) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });

  it("tracks jobs it did not know and keeps updating them", async () => {
    const { result } = await mount();
    send(job({ id: "x", status: "queued", title: "X", thumbnail: "https://i/x.jpg" }));
    send(job({ id: "x", status: "downloading", percent: 12.5 }));
    expect(result.current.progressMap.get("x")).toMatchObject({ percent: 12.5, title: "X", thumbnail: "https://i/x.jpg" });
  });

  it.each([
    ["completed", 12_000],
    ["failed", 5_000],
    ["cancelled", 5_000],
  ])("takes a %s single off the home tab %i ms after its final event, keeping it tracked", async (status, delay) => {
    const { result, refresh } = await mount();
    send(job({ id: "j1", status }));
    expect(refresh).toHaveBeenCalledTimes(1);
    await advance(delay - 1);
    expect(result.current.activeSingles).toEqual(["j1", "j2"]);
    await advance(1);
    expect(result.current.activeSingles).toEqual(["j2"]);
    expect(result.current.progressMap.get("j1")!.status).toBe(status);
    expect(result.current.settleTimers.current.size).toBe(0);
  });

  it("restarts a job's settle timer on a second final event", async () => {
    const { result } = await mount();
    send(job({ id: "j1", status: "failed" }));
    await advance(4_000);
    send(job({ id: "j1", status: "completed" }));
    await advance(11_000);
    expect(result.current.activeSingles).toContain("j1");
    await advance(1_000);
    expect(result.current.activeSingles).not.toContain("j1");
  });

  it("listens once: a change of language keeps the subscription and the timers, and later toasts use it", async () => {
    const { result, rerender } = await mount("en");
    send(job({ id: "j1", status: "completed", file_name: "a.mp4", path: "/d/a.mp4" }));
    expect(result.current.toasts.at(-1)!.title).toBe("Download finished");
    await advance(3_000);
    rerender({ lang: "vi" });
    await flush();
    expect(bridge.listeners("download-progress")).toHaveLength(1);
    expect(bridge.calls("plugin:event|listen")).toHaveLength(1);
    // An event right after the change is not lost.
    send(job({ id: "j2", status: "failed", error_code: "NETWORK" }));
    expect(result.current.toasts.at(-1)).toMatchObject({ ok: false, title: "Tải thất bại", sub: translate("vi", "errNETWORK") });
    await advance(8_999);
    expect(result.current.activeSingles).toEqual(["j1"]);
    await advance(1);
    expect(result.current.activeSingles).toEqual([]);
  });

  it.each<[string, Partial<DownloadProgress>, object | null]>([
    ["completed with name and path", { status: "completed", file_name: "a.mp4", path: "/d/a.mp4" }, { ok: true, title: "Download finished", sub: "a.mp4", path: "/d/a.mp4" }],
    ["completed without path", { status: "completed", file_name: "a.mp4" }, { ok: true, sub: "a.mp4", path: undefined }],
    ["failed with NETWORK", { status: "failed", error_code: "NETWORK" }, { ok: false, title: "Download failed", sub: translate("en", "errNETWORK") }],
    ["failed with INVALID_URL", { status: "failed", error_code: "INVALID_URL" }, { ok: false, sub: translate("en", "errGENERIC") }],
    ["failed without code", { status: "failed" }, { ok: false, sub: undefined }],
    ["cancelled", { status: "cancelled" }, null],
    ["downloading", { status: "downloading" }, null],
  ])("raises the right toast for %s", async (_name, event, toast) => {
    const { result } = await mount("en");
    send(job({ id: "j9", ...event }));
    if (toast === null) expect(result.current.toasts).toEqual([]);
    else {
      expect(result.current.toasts).toHaveLength(1);
      expect(result.current.toasts[0]).toMatchObject({ id: "j9", ...toast });
    }
  });

  it("keeps at most three toasts and removes each after its own time", async () => {
    const { result } = await mount("en");
    send(job({ id: "a", status: "completed" }));
    await advance(1_000);
    send(job({ id: "b", status: "failed" }));
    expect(result.current.toasts.map((t) => t.id)).toEqual(["a", "b"]);
    send(job({ id: "c", status: "completed" }));
    send(job({ id: "d", status: "completed" }));
    expect(result.current.toasts.map((t) => t.id)).toEqual(["b", "c", "d"]);
    await advance(8_000);
    // b (failure) went after 8 s; a's timer fired too though it had already been pushed out.
    expect(result.current.toasts.map((t) => t.id)).toEqual(["c", "d"]);
    await advance(4_000);
    expect(result.current.toasts).toEqual([]);
  });

  it("stops listening and cancels the settle timers when it goes away", async () => {
    const { result, unmount } = await mount();
    send(job({ id: "j1", status: "completed" }));
    const timers = result.current.settleTimers.current;
    unmount();
    await flush();
    expect(timers.size).toBe(0);
    expect(bridge.listeners("download-progress")).toHaveLength(0);
    expect(bridge.callbackIds()).toEqual([]);
    expect(vi.getTimerCount()).toBe(1); // only the toast's own timer, which is never stopped
  });
});

describe("converter progress", () => {
  const t = (key: TextKey) => translate("en", key);
  it.each<[FfmpegProgress, string | null]>([
    [{ downloaded: 52_428_800, total: 104_857_600, status: "downloading" }, `${translate("en", "preparingConverter")} 50%`],
    [{ downloaded: 10, total: null, status: "downloading" }, translate("en", "preparingConverter")],
    [{ downloaded: 10, total: 0, status: "extracting" }, translate("en", "preparingConverter")],
    [{ downloaded: 1, total: 1, status: "ready" }, null],
  ])("%j gives %j", (event, text) => {
    expect(preparingText(t, event)).toBe(text);
  });

  it("sets and clears the preparation text from events", async () => {
    const bridge = installFakeBridge();
    const { result } = renderHook(() => {
      const [preparing, setPreparing] = useState<string | null>(null);
      useConverterProgressEvents(t, setPreparing);
      return preparing;
    });
    await act(async () => undefined);
    act(() => bridge.emit("ffmpeg-progress", { downloaded: 1, total: 4, status: "downloading" }));
    expect(result.current).toBe(`${translate("en", "preparingConverter")} 25%`);
    act(() => bridge.emit("ffmpeg-progress", { downloaded: 1, total: 1, status: "ready" }));
    expect(result.current).toBeNull();
  });
});

describe("ToastStack", () => {
  const t = (key: TextKey) => translate("en", key);

  it("shows the second line and the open button only when there is one, and texts as text", () => {
    const onOpenFile = vi.fn();
    const onDismiss = vi.fn();
    render(
      <ToastStack
        t={t}
        toasts={[
          { id: "a", ok: true, title: "Download finished", sub: "<img src=x onerror=alert(1)>.mp4", path: "/d/a.mp4" },
          { id: "b", ok: true, title: "Download finished" },
          { id: "c", ok: false, title: "Download failed", sub: "Video not found" },
        ]}
        onOpenFile={onOpenFile}
        onDismiss={onDismiss}
      />,
    );
    expect(screen.getByRole("region", { name: "Notifications" })).toBeTruthy();
    expect(screen.getByText("<img src=x onerror=alert(1)>.mp4")).toBeTruthy();
    expect(document.querySelector(".toast-stack img")).toBeNull();
    const open = screen.getAllByRole("button", { name: "Open file" });
    expect(open).toHaveLength(1);
    open[0].click();
    expect(onOpenFile).toHaveBeenCalledWith("/d/a.mp4");
    expect(screen.getAllByRole("status")).toHaveLength(2);
    expect(screen.getByRole("alert").className).toBe("toast fail");
    screen.getAllByRole("button", { name: "Dismiss" })[2].click();
    expect(onDismiss).toHaveBeenCalledWith("c");
  });

  it("shows nothing without toasts", () => {
    render(<ToastStack t={t} toasts={[]} onOpenFile={() => undefined} onDismiss={() => undefined} />);
    expect(document.querySelector(".toast-stack")).toBeNull();
  });
});
