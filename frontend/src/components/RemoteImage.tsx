import { useState } from "react";

/** Thumbnails come from web addresses; only secure ones are loaded. */
export function thumbnailSource(url: string | null | undefined): string | undefined {
  if (!url) return undefined;
  try {
    return new URL(url).protocol === "https:" ? url : undefined;
  } catch {
    return undefined;
  }
}

/**
 * An image over the icon of its media box: when it fails to load it is removed, so the icon
 * shows. Give it a key of its address so a new address gets a fresh try.
 */
export function OverlayImage({ src }: { src: string | null | undefined }) {
  const [failed, setFailed] = useState(false);
  const safe = thumbnailSource(src);
  if (!safe || failed) return null;
  return <img src={safe} alt="" loading="lazy" onError={() => setFailed(true)} />;
}
