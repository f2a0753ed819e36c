import { clipboardWatchEnabled } from "../hooks/useClipboardWatch";
import { CLIPBOARD_WATCH_KEY, ONBOARDED_KEY, readStored, writeStored } from "./storage";

describe("local storage", () => {
  afterEach(() => vi.restoreAllMocks());

  it("reads and writes the page's keys", () => {
    writeStored(ONBOARDED_KEY, "1");
    writeStored(CLIPBOARD_WATCH_KEY, "0");
    expect([readStored(ONBOARDED_KEY), window.localStorage.getItem(CLIPBOARD_WATCH_KEY)]).toEqual(["1", "0"]);
    expect(clipboardWatchEnabled()).toBe(false);
  });

  it("goes on as if nothing were stored when the web view refuses its storage", () => {
    const refuse = () => {
      throw new DOMException("denied", "SecurityError");
    };
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(refuse);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(refuse);
    expect(() => writeStored(ONBOARDED_KEY, "1")).not.toThrow();
    expect(readStored(ONBOARDED_KEY)).toBeNull();
    expect(clipboardWatchEnabled()).toBe(true);
  });
});
