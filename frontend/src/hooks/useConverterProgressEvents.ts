import { useEffect, useRef, type Dispatch, type SetStateAction } from "react";
import type { FfmpegProgress } from "../api/types";
import type { Translate } from "../i18n/texts";
import { subscribe } from "../shell/bridge";

/** The converter-preparation text for an event, or null once the converter is ready. */
export function preparingText(t: Translate, p: FfmpegProgress): string | null {
  if (p.status === "ready") return null;
  const base = t("preparingConverter");
  if (typeof p.total === "number" && p.total !== 0) return `${base} ${Math.round((p.downloaded / p.total) * 100)}%`;
  return base;
}

export function useConverterProgressEvents(t: Translate, setPreparing: Dispatch<SetStateAction<string | null>>): void {
  const latest = useRef({ t, setPreparing });
  latest.current = { t, setPreparing };

  useEffect(
    () =>
      subscribe<FfmpegProgress>("ffmpeg-progress", ({ payload }) => {
        if (!payload) return;
        latest.current.setPreparing(preparingText(latest.current.t, payload));
      }),
    [],
  );
}
