// The page's keys in the web view's local storage. Storage may be missing or refuse access; the
// page then reads nothing as stored and keeps nothing.
export const ONBOARDED_KEY = "marqen_onboarded_v1";
export const CLIPBOARD_WATCH_KEY = "marqen_clipboard_watch";

export type StorageKey = typeof ONBOARDED_KEY | typeof CLIPBOARD_WATCH_KEY;

export function readStored(key: StorageKey): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: StorageKey, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Not kept: the card shows again at the next start, the watch stays as it was.
  }
}
