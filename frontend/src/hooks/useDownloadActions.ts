import { useCallback, useRef, type Dispatch, type SetStateAction } from "react";
import { commandApi } from "../api/commands";
import type { DownloadOptions, DownloadProgress, Language, VideoInfo } from "../api/types";
import { fillValue, translate } from "../i18n/texts";
import { errorMessage } from "../lib/format";
import type { ProgressMap } from "./useDownloadProgressEvents";
import type { PushToast } from "./useToasts";

/** Selections for which the converter is made ready before the download is asked for. */
export const CONVERTER_SELECTIONS: readonly string[] = [
  "best",
  "4320p",
  "2160p",
  "1440p",
  "1080p",
  "720p",
  "480p",
  "m4a",
  "mp3-128",
  "mp3-320",
  "flac",
];

export const COLLECTION_BATCH_LIMIT = 200;

/** Adds a placeholder entry only where none exists: a job's first event may beat the reply. */
export function withPlaceholder(map: ProgressMap, id: string, status: string): ProgressMap {
  if (map.has(id)) return map;
  const entry: DownloadProgress = { id, percent: 0, status };
  return new Map(map).set(id, entry);
}

export interface DownloadActionDeps {
  lang: Language;
  url: string;
  info: VideoInfo | null;
  folder: string;
  setError: Dispatch<SetStateAction<string | null>>;
  setPreparing: Dispatch<SetStateAction<string | null>>;
  setActiveSingles: Dispatch<SetStateAction<string[]>>;
  setProgressMap: Dispatch<SetStateAction<ProgressMap>>;
  setCollectionJobIds: Dispatch<SetStateAction<string[]>>;
  pushToast: PushToast;
}

export function useDownloadActions(deps: DownloadActionDeps) {
  const latest = useRef(deps);
  latest.current = deps;

  const trackSingleJob = useCallback((id: string) => {
    const { setActiveSingles, setProgressMap } = latest.current;
    setActiveSingles((ids) => (ids.includes(id) ? ids : [...ids, id]));
    setProgressMap((map) => withPlaceholder(map, id, "starting"));
  }, []);

  const startDownload = useCallback(
    async (selection: string, options: DownloadOptions = {}) => {
      const { info, url, lang, setError, setPreparing } = latest.current;
      if (!info) return;
      setError(null);
      try {
        if (CONVERTER_SELECTIONS.includes(selection) || options.trimStart || options.subtitles) {
          setPreparing(translate(lang, "preparingConverter"));
          await commandApi.ensureFfmpeg();
        }
        const id = await commandApi.downloadVideo(url, info.title, info.thumbnail, selection, options);
        trackSingleJob(id);
      } catch (failure) {
        setError(errorMessage(latest.current.lang, failure));
      } finally {
        setPreparing(null);
      }
    },
    [trackSingleJob],
  );

  const downloadCollection = useCallback(async (selection: string) => {
    const { info, folder, lang, pushToast, setError, setCollectionJobIds, setProgressMap } = latest.current;
    if (!info || !info.is_collection) return;
    const items = info.items.slice(0, COLLECTION_BATCH_LIMIT);
    if (info.items.length > COLLECTION_BATCH_LIMIT) {
      pushToast({
        id: `collection-${Date.now()}`,
        ok: true,
        title: fillValue(translate(lang, "collectionPartial"), `${items.length}/${info.items.length}`),
      });
    }
    try {
      const result = await commandApi.downloadBatch(items, selection, folder);
      const ids = Array.isArray(result?.item_ids) ? result.item_ids : [];
      setCollectionJobIds(ids);
      setProgressMap((map) => ids.reduce((m, id) => withPlaceholder(m, id, "queued"), map));
    } catch (failure) {
      setError(errorMessage(latest.current.lang, failure));
    }
  }, []);

  const downloadCollectionFirst = useCallback(async () => {
    const { info, lang, setError, setPreparing } = latest.current;
    const first = info?.items[0];
    if (!first) return;
    setPreparing(translate(lang, "preparingConverter"));
    try {
      await commandApi.ensureFfmpeg();
      const id = await commandApi.downloadVideo(first.url, first.title, first.thumbnail, "best");
      trackSingleJob(id);
    } catch (failure) {
      setError(errorMessage(latest.current.lang, failure));
    } finally {
      setPreparing(null);
    }
  }, [trackSingleJob]);

  return { startDownload, trackSingleJob, downloadCollection, downloadCollectionFirst };
}
