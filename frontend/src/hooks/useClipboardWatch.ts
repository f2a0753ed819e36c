import { useCallback, useEffect, useRef, useState, type MutableRefObject } from "react";
import { readClipboardText } from "../api/shell";
import { isHttpUrl } from "../lib/format";
import { CLIPBOARD_WATCH_KEY, readStored } from "../lib/storage";

export function clipboardWatchEnabled(): boolean {
  return readStored(CLIPBOARD_WATCH_KEY) !== "0";
}

export function useClipboardWatch(currentUrl: MutableRefObject<string>) {
  const [clipboardUrl, setClipboardUrl] = useState<string | null>(null);
  const lastClipboardText = useRef("");
  const clipboardReadCounter = useRef(0);

  useEffect(() => {
    const read = async () => {
      if (!clipboardWatchEnabled()) return;
      const n = ++clipboardReadCounter.current;
      let text: string;
      try {
        text = ((await readClipboardText()) ?? "").trim();
      } catch {
        return;
      }
      // Reads may overlap (mount and focus, two quick focus events): only the latest counts.
      if (n !== clipboardReadCounter.current || text === lastClipboardText.current) return;
      lastClipboardText.current = text;
      setClipboardUrl(isHttpUrl(text) && text !== currentUrl.current ? text : null);
    };
    void read();
    const onFocus = () => void read();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [currentUrl]);

  const dismissClipboard = useCallback(() => setClipboardUrl(null), []);
  return { clipboardUrl, dismissClipboard };
}
