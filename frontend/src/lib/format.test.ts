import { translate } from "../i18n/texts";
import {
  clipboardLinkText,
  codecText,
  errorCodeMessage,
  errorMessage,
  formatDuration,
  formatEta,
  formatRecentDate,
  formatSize,
  fpsText,
  historyStatusWord,
  isAudioFileName,
  isHttpUrl,
  isListedFormat,
  joinFilePath,
  parentFolder,
  statusLabel,
  systemTheme,
  applyTheme,
} from "./format";
import { pathStyle } from "./platform";

describe("formatSize", () => {
  it.each([
    [null, "~"],
    [undefined, "~"],
    [0, "~"],
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
    [1073741824, "1.0 GB"],
    [5 * 1024 ** 4, "5120.0 GB"],
  ])("%s gives %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("formatEta", () => {
  it.each([
    ["00:45", "~45 sec left"],
    ["01:30", "~2 min left"],
    ["59:59", "~60 min left"],
    ["1:30:00", "~2 h left"],
    ["1:02:03", "~1 h left"],
    ["05:17", "~5 min left"],
    ["  12.5", "~12 sec left"],
    ["+7", "~7 sec left"],
    ["00:00", undefined],
    ["-5", undefined],
    ["", undefined],
    [null, undefined],
    ["NA", "NA"],
    [" 1:x ", " 1:x "],
  ])("English %j gives %j", (eta, text) => {
    expect(formatEta("en", eta)).toBe(text);
  });

  it("writes Vietnamese units", () => {
    expect(formatEta("vi", "01:30")).toBe("Còn ~2 phút");
    expect(formatEta("vi", "2:00:00")).toBe("Còn ~2 giờ");
    expect(formatEta("vi", "9")).toBe("Còn ~9 giây");
  });
});

describe("formatDuration", () => {
  it.each([
    [null, undefined],
    [0.5, undefined],
    [0, undefined],
    [59.9, "0:59"],
    [60, "1:00"],
    [65, "1:05"],
    [3600, "1:00:00"],
    [3725, "1:02:05"],
    [36000, "10:00:00"],
  ])("%s gives %s", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe("formatRecentDate", () => {
  it("writes day, short month, hour and minute without year or seconds", () => {
    const text = "2024-03-05T14:07:09Z";
    const date = new Date(text);
    const en = formatRecentDate(text, "en");
    expect(en).toContain(String(date.getDate()).padStart(2, "0"));
    expect(en).toContain(String(date.getMinutes()).padStart(2, "0"));
    expect(en).not.toContain("2024");
    expect(en).not.toContain(":09");
    expect(formatRecentDate(text, "vi")).not.toBe(en);
  });

  it("returns text that is no date unchanged", () => {
    expect(formatRecentDate("not a date", "vi")).toBe("not a date");
  });
});

describe("codecText and fpsText", () => {
  it.each([
    [null, "—"],
    ["none", "—"],
    ["avc1.64001F", "avc1.64001F"],
  ])("codec %s gives %s", (codec, text) => expect(codecText(codec)).toBe(text));

  it.each([
    [null, "—"],
    [29.97, "30"],
    [24.5, "25"],
    [24.4, "24"],
    [60, "60"],
  ])("fps %s gives %s", (rate, text) => expect(fpsText(rate)).toBe(text));
});

describe("statusLabel and errorCodeMessage", () => {
  it("labels known words and passes others through", () => {
    expect(statusLabel("en", "converting")).toBe("Converting");
    expect(statusLabel("vi", "interrupted")).toBe("Bị gián đoạn");
    expect(statusLabel("en", "paused")).toBe("paused");
    expect(statusLabel("en", "constructor")).toBe("constructor");
  });

  it.each([
    ["NETWORK", "errNETWORK"],
    ["DOWNLOAD_ACTIVE", "errDOWNLOAD_ACTIVE"],
    ["CANCELLED", "errGENERIC"],
    ["GENERIC", "errGENERIC"],
    ["INVALID_URL", "errGENERIC"],
    ["INTERRUPTED", "errGENERIC"],
    ["network", "errGENERIC"],
  ] as const)("code %s shows %s", (code, key) => {
    expect(errorCodeMessage("en", code)).toBe(translate("en", key));
  });

  it("gives nothing for an absent or empty code", () => {
    expect(errorCodeMessage("en", "")).toBeUndefined();
    expect(errorCodeMessage("en", null)).toBeUndefined();
  });
});

describe("errorMessage", () => {
  it.each([
    ["DUPLICATE_ACTIVE", "errDUPLICATE_ACTIVE"],
    ["Lỗi yt-dlp: ERROR: NOT_FOUND ... NETWORK", "errNETWORK"],
    ["ERROR: this video is private", "errPRIVATE"],
    ["download_active", "errDOWNLOAD_ACTIVE"],
    ["DISK_FULL: No space left on device (os error 28)", "errDISK_FULL"],
    ["BATCH_LIMIT_EXCEEDED", "errBATCH_LIMIT_EXCEEDED"],
    ["Liên kết không hợp lệ", "errGENERIC"],
    ["", "errGENERIC"],
  ] as const)("%j shows %s", (failure, key) => {
    expect(errorMessage("en", failure)).toBe(translate("en", key));
  });

  it("writes a value that is no text as text first", () => {
    expect(errorMessage("vi", new Error("geo_blocked here"))).toBe(translate("vi", "errGEO_BLOCKED"));
    expect(errorMessage("vi", 42)).toBe(translate("vi", "errGENERIC"));
  });
});

describe("isHttpUrl", () => {
  it.each([
    ["https://example.com/watch?v=1", true],
    ["http://127.0.0.1:8080/a.mp4", true],
    ["HTTPS://EXAMPLE.COM/", true],
    ["  https://example.com/x  ", true],
    ["ftp://example.com/a", false],
    ["example.com/watch", false],
    ["javascript:alert(1)", false],
    ["https://", false],
    ["", false],
    ["just words", false],
  ])("%j is %s", (text, ok) => {
    expect(isHttpUrl(text)).toBe(ok);
  });
});

describe("clipboardLinkText", () => {
  it.each([
    ["https://www.example.com/watch/abc?v=1#t=3", "www.example.com/watch/abc"],
    ["https://example.com/", "example.com"],
    ["http://127.0.0.1:8080/a/b.mp4", "127.0.0.1:8080/a/b.mp4"],
    ["not a link", "not a link"],
  ])("%j shows %j", (link, text) => {
    expect(clipboardLinkText(link)).toBe(text);
  });
});

describe("isListedFormat and isAudioFileName", () => {
  it.each([
    [{ ext: "MHTML", label: "sb0", vcodec: "images" }, false],
    [{ ext: "mhtml", label: null, vcodec: null }, false],
    [{ ext: "webp", label: "Storyboard 1", vcodec: null }, false],
    [{ ext: "jpg", label: "x", vcodec: "STORYBOARD" }, false],
    [{ ext: "MP4", label: "1080p", vcodec: "avc1" }, true],
    [{}, true],
  ])("%j listed: %s", (format, listed) => {
    expect(isListedFormat(format)).toBe(listed);
  });

  it.each([
    ["song.mp3", true],
    ["SONG.M4A", true],
    ["a.opus", true],
    ["a.flac", true],
    ["a.ogg", true],
    ["clip.mp4", false],
    ["mp3", false],
    [null, false],
  ])("%j is audio: %s", (name, audio) => {
    expect(isAudioFileName(name)).toBe(audio);
  });
});

describe("paths", () => {
  const windows = pathStyle("windows");
  const linux = pathStyle("linux");

  it.each([
    ["C:\\Videos\\a.mp4", windows, "C:\\Videos"],
    ["C:\\Videos\\", windows, "C:\\Videos\\"],
    ["a.mp4", windows, "a.mp4"],
    ["C:/Videos/a.mp4", windows, "C:/Videos"],
    ["/home/u/Downloads/Marqen/a.mp4", linux, "/home/u/Downloads/Marqen"],
    ["/home/u/Downloads/", linux, "/home/u/Downloads/"],
    ["/home/u/we\\ird.mp4", linux, "/home/u"],
    ["a.mp4", linux, "a.mp4"],
    // A file in a root: the root itself, never the drive-relative "C:" or an empty text.
    ["C:\\a.mp4", windows, "C:\\"],
    ["c:/a.mp4", windows, "c:/"],
    ["\\\\?\\C:\\a.mp4", windows, "\\\\?\\C:\\"],
    ["\\\\server\\share\\a.mp4", windows, "\\\\server\\share"],
    ["/a.mp4", linux, "/"],
    ["/home/C:/a.mp4", linux, "/home/C:"],
  ])("parentFolder(%j) gives %j", (path, style, folder) => {
    expect(parentFolder(path, style)).toBe(folder);
  });

  it.each([
    ["C:\\Videos", "a.mp4", windows, "C:\\Videos\\a.mp4"],
    ["C:\\Videos\\", "a.mp4", windows, "C:\\Videos\\a.mp4"],
    ["/home/u/Marqen", "a.mp4", linux, "/home/u/Marqen/a.mp4"],
    ["/home/u/Marqen/", "a.mp4", linux, "/home/u/Marqen/a.mp4"],
  ])("joinFilePath(%j, %j) gives %j", (folder, name, style, path) => {
    expect(joinFilePath(folder, name, style)).toBe(path);
  });
});

describe("history status words", () => {
  it.each([
    [0, "downloading"],
    [1, "completed"],
    [2, "failed"],
    [3, "cancelled"],
    [4, "interrupted"],
    [5, "queued"],
    [9, "queued"],
    [-1, "queued"],
  ])("%s is %s", (status, word) => expect(historyStatusWord(status)).toBe(word));
});

describe("theme", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it.each([
    [true, "dark"],
    [false, "light"],
  ])("dark preference %s gives %s", (matches, theme) => {
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: matches && query.includes("dark") }));
    expect(systemTheme()).toBe(theme);
  });

  it("applyTheme writes the document's data-theme", () => {
    applyTheme("light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    applyTheme("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });
});
