import { useCallback, useEffect, useRef, useState } from "react";
import { commandApi } from "../api/commands";
import type { Language, VideoInfo } from "../api/types";
import { translate } from "../i18n/texts";
import { errorMessage, isHttpUrl } from "../lib/format";

export const ANALYZE_DELAY_MS = 400;

/** The home tab's link, its analysis and the error line, with the guards against stale answers. */
export function useAnalysis(lang: Language) {
  const [url, setUrlText] = useState("");
  const [info, setInfo] = useState<VideoInfo | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const analyzeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const inFlightUrl = useRef<string | null>(null);
  const currentUrl = useRef("");
  currentUrl.current = url;
  const langRef = useRef(lang);
  langRef.current = lang;

  useEffect(
    () => () => {
      if (analyzeTimer.current !== null) clearTimeout(analyzeTimer.current);
    },
    [],
  );

  const setUrl = useCallback((text: string) => {
    setUrlText(text);
    setInfo(null);
    setError(null);
  }, []);

  const analyze = useCallback(async (link?: string) => {
    const k = link ?? currentUrl.current;
    if (!isHttpUrl(k)) {
      setError(translate(langRef.current, "invalidUrl"));
      return;
    }
    if (analyzeTimer.current !== null) {
      clearTimeout(analyzeTimer.current);
      analyzeTimer.current = null;
    }
    if (inFlightUrl.current === k) return;
    inFlightUrl.current = k;
    setLoading(true);
    setError(null);
    try {
      const reply = await commandApi.getVideoInfo(k);
      if (currentUrl.current === k) setInfo(reply);
    } catch (failure) {
      if (currentUrl.current === k) setError(errorMessage(langRef.current, failure));
    } finally {
      if (inFlightUrl.current === k) {
        inFlightUrl.current = null;
        setLoading(false);
      }
    }
  }, []);

  const onUrlPasted = useCallback(
    (text: string) => {
      setUrl(text);
      if (analyzeTimer.current !== null) clearTimeout(analyzeTimer.current);
      analyzeTimer.current = null;
      if (isHttpUrl(text)) analyzeTimer.current = setTimeout(() => void analyze(text), ANALYZE_DELAY_MS);
    },
    [setUrl, analyze],
  );

  return { url, info, loading, error, setError, setUrl, onUrlPasted, analyze, currentUrl };
}
