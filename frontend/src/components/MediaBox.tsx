import { isAudioFileName } from "../lib/format";
import { MusicIcon, VideoIcon } from "./icons";
import { OverlayImage } from "./RemoteImage";

/** The media box of a record or job: an icon, and its thumbnail over it when it loads. */
export function MediaBox({
  className,
  fileName,
  thumbnail,
}: {
  className: string;
  fileName: string | null | undefined;
  thumbnail: string | null | undefined;
}) {
  const audio = isAudioFileName(fileName);
  return (
    <div className={audio ? `${className} audio` : className}>
      {audio ? <MusicIcon /> : <VideoIcon />}
      <OverlayImage key={thumbnail ?? ""} src={thumbnail} />
    </div>
  );
}
