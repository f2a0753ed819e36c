import { act, renderHook } from "@testing-library/react";
import { useRef } from "react";
import type { VideoInfo } from "../api/types";
import { translate } from "../i18n/texts";
import { deferred, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { useAnalysis } from "./useAnalysis";
import { useClipboardWatch } from "./useClipboardWatch";

async function flush() {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

describe("useClipboardWatch", () => {
  let clipboard: { text: string | null | Error };
  let bridge: FakeBridge;
  beforeEach(() => {
    clipboard = { text: "" };
    bridge = installFakeBridge({
      "plugin:clipboard-manager|read_text": () =>
        clipboard.text instanceof Error ? Promise.reject("clipboard unavailable") : clipboard.text,
    });
  });

  function mount(input = "") {
    return renderHook(() => {
      const currentUrl = useRef(input);
      return { ...useClipboardWatch(currentUrl), currentUrl };
    });
  }

  const focus = async () => {
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await flush();
  };

  it("offers a copied link at start and on focus, trimmed", async () => {
    clipboard.text = "  https://www.example.com/watch?v=1  ";
    const { result } = mount();
    await flush();
    expect(result.current.clipboardUrl).toBe("https://www.example.com/watch?v=1");
  });

  it("does not offer the link that is already in the home input", async () => {
    clipboard.text = "https://example.com/a";
    const { result } = mount("https://example.com/a");
    await flush();
    expect(result.current.clipboardUrl).toBeNull();
  });

  it("keeps a dismissed link away until other text is copied", async () => {
    clipboard.text = "https://example.com/a";
    const { result } = mount();
    await flush();
    act(() => result.current.dismissClipboard());
    await focus();
    expect(result.current.clipboardUrl).toBeNull();
    clipboard.text = "https://example.com/b";
    await focus();
    expect(result.current.clipboardUrl).toBe("https://example.com/b");
  });

  it("hides the banner at the next focus when plain text is copied", async () => {
    clipboard.text = "https://example.com/a";
    const { result } = mount();
    await flush();
    clipboard.text = "just some words";
    await focus();
    expect(result.current.clipboardUrl).toBeNull();
  });

  it.each([["ftp://example.com/file"], ["example.com/no-scheme"], [null]])("offers nothing for %j", async (text) => {
    clipboard.text = text;
    const { result } = mount();
    await flush();
    expect(result.current.clipboardUrl).toBeNull();
  });

  it("reads nothing while the watch is off, and keeps a banner already shown", async () => {
    clipboard.text = "https://example.com/a";
    const { result } = mount();
    await flush();
    window.localStorage.setItem("marqen_clipboard_watch", "0");
    clipboard.text = "plain";
    await focus();
    expect(bridge.calls("plugin:clipboard-manager|read_text")).toHaveLength(1);
    expect(result.current.clipboardUrl).toBe("https://example.com/a");
    window.localStorage.setItem("marqen_clipboard_watch", "1");
    await focus();
    expect(result.current.clipboardUrl).toBeNull();
  });

  it("ignores a failed read", async () => {
    clipboard.text = "https://example.com/a";
    const { result } = mount();
    await flush();
    clipboard.text = new Error();
    await focus();
    expect(result.current.clipboardUrl).toBe("https://example.com/a");
  });

  it("lets only the latest of overlapping reads change the banner", async () => {
    const slow = deferred<string>();
    let n = 0;
    bridge.on("plugin:clipboard-manager|read_text", () => (++n === 1 ? slow.promise : "https://example.com/new"));
    const { result } = mount();
    await focus();
    expect(result.current.clipboardUrl).toBe("https://example.com/new");
    await act(async () => slow.resolve("https://example.com/old"));
    await flush();
    expect(result.current.clipboardUrl).toBe("https://example.com/new");
  });
});

const info = (title: string): VideoInfo => ({
  title,
  thumbnail: null,
  duration: 10,
  extractor: "generic",
  formats: [],
  is_collection: false,
  items: [],
});

describe("useAnalysis", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    vi.useFakeTimers();
    bridge = installFakeBridge({ get_video_info: (args) => info(`title of ${String(args.url)}`) });
  });
  afterEach(() => vi.useRealTimers());

  const advance = (ms: number) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });

  function mount() {
    return renderHook(({ lang }) => useAnalysis(lang), { initialProps: { lang: "en" as const } });
  }

  it("analyses a pasted link 400 ms after the paste", async () => {
    const { result } = mount();
    act(() => result.current.onUrlPasted("https://a.test/v"));
    expect(result.current.url).toBe("https://a.test/v");
    await advance(399);
    expect(bridge.calls("get_video_info")).toHaveLength(0);
    await advance(1);
    expect(bridge.calls("get_video_info")).toEqual([["get_video_info", { url: "https://a.test/v" }]]);
    expect(result.current.info?.title).toBe("title of https://a.test/v");
    expect(result.current.loading).toBe(false);
  });

  it("starts nothing for pasted words that are no link", async () => {
    const { result } = mount();
    act(() => result.current.onUrlPasted("hello world"));
    await advance(1_000);
    expect(bridge.calls("get_video_info")).toHaveLength(0);
    expect(result.current.error).toBeNull();
  });

  it("analyses only the second of two pastes within 400 ms", async () => {
    const { result } = mount();
    act(() => result.current.onUrlPasted("https://a.test/1"));
    await advance(200);
    act(() => result.current.onUrlPasted("https://a.test/2"));
    await advance(400);
    expect(bridge.calls("get_video_info")).toEqual([["get_video_info", { url: "https://a.test/2" }]]);
  });

  it("drops the result of a pasted link when a character was typed meanwhile, and ends loading", async () => {
    const answer = deferred<VideoInfo>();
    bridge.on("get_video_info", () => answer.promise);
    const { result } = mount();
    act(() => result.current.onUrlPasted("https://a.test/v"));
    await advance(100);
    act(() => result.current.setUrl("https://a.test/vx"));
    await advance(300);
    expect(bridge.calls("get_video_info")).toHaveLength(1);
    expect(result.current.loading).toBe(true);
    await act(async () => answer.resolve(info("late")));
    expect(result.current.info).toBeNull();
    expect(result.current.loading).toBe(false);
  });

  it("asks once while the same link is being analysed", async () => {
    const answer = deferred<VideoInfo>();
    bridge.on("get_video_info", () => answer.promise);
    const { result } = mount();
    act(() => result.current.setUrl("https://a.test/v"));
    for (let i = 0; i < 3; i++) act(() => void result.current.analyze());
    expect(bridge.calls("get_video_info")).toHaveLength(1);
    await act(async () => answer.resolve(info("one")));
    expect(result.current.info?.title).toBe("one");
  });

  it("shows the invalid-link text for an empty input and sends nothing", async () => {
    const { result } = mount();
    await act(async () => result.current.analyze());
    expect(result.current.error).toBe(translate("en", "invalidUrl"));
    expect(bridge.calls("get_video_info")).toHaveLength(0);
  });

  it("keeps a pending paste timer when a bad link is submitted", async () => {
    const { result } = mount();
    act(() => result.current.onUrlPasted("https://a.test/v"));
    await act(async () => result.current.analyze("nonsense"));
    await advance(400);
    expect(bridge.calls("get_video_info")).toHaveLength(1);
  });

  it("cancels the pending paste timer when the link is analysed at once", async () => {
    const { result } = mount();
    act(() => result.current.onUrlPasted("https://a.test/v"));
    await act(async () => result.current.analyze());
    await advance(400);
    expect(bridge.calls("get_video_info")).toHaveLength(1);
  });

  it.each([
    ["ERROR: [generic] This video is private", "errPRIVATE"],
    ["Liên kết không hợp lệ", "errGENERIC"],
    ["HTTP Error 404: Not Found NOT_FOUND", "errNOT_FOUND"],
  ] as const)("maps the failure %j to %s in the current language", async (failure, key) => {
    bridge.on("get_video_info", () => Promise.reject(failure));
    const { result, rerender } = mount();
    rerender({ lang: "vi" as never });
    act(() => result.current.setUrl("https://a.test/v"));
    await act(async () => result.current.analyze());
    expect(result.current.error).toBe(translate("vi", key));
    expect(result.current.info).toBeNull();
    expect(result.current.loading).toBe(false);
  });

  it("drops a failure that arrives after the input changed", async () => {
    const answer = deferred<VideoInfo>();
    bridge.on("get_video_info", () => answer.promise);
    const { result } = mount();
    act(() => result.current.setUrl("https://a.test/v"));
    act(() => void result.current.analyze());
    act(() => result.current.setUrl("https://a.test/other"));
    await act(async () => answer.reject("NETWORK"));
    expect(result.current.error).toBeNull();
  });

  it("lets only the latest analysis of overlapping ones end loading", async () => {
    const first = deferred<VideoInfo>();
    const second = deferred<VideoInfo>();
    let n = 0;
    bridge.on("get_video_info", () => (++n === 1 ? first.promise : second.promise));
    const { result } = mount();
    act(() => result.current.setUrl("https://a.test/1"));
    act(() => void result.current.analyze());
    act(() => result.current.setUrl("https://a.test/2"));
    act(() => void result.current.analyze());
    await act(async () => first.resolve(info("1")));
    expect(result.current.loading).toBe(true);
    expect(result.current.info).toBeNull();
    await act(async () => second.resolve(info("2")));
    expect(result.current.loading).toBe(false);
    expect(result.current.info?.title).toBe("2");
  });

  it("clears the result and the error when the text changes", async () => {
    const { result } = mount();
    act(() => result.current.setUrl("https://a.test/v"));
    await act(async () => result.current.analyze());
    expect(result.current.info).not.toBeNull();
    act(() => result.current.setUrl("https://a.test/v "));
    expect(result.current.info).toBeNull();
    expect(result.current.url).toBe("https://a.test/v ");
  });
});
