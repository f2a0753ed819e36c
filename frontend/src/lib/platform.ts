// What the page needs to know about the system it runs on: path separators and the wording of
// texts that speak of one system's own tools.

export type PlatformKind = "windows" | "linux";

export interface PathStyle {
  /** The separator written between a folder and a name. */
  join: string;
  /** The characters that separate path components. */
  separators: string[];
}

const WINDOWS_PATHS: PathStyle = { join: "\\", separators: ["\\", "/"] };
const POSIX_PATHS: PathStyle = { join: "/", separators: ["/"] };

export function detectPlatform(nav: { platform?: string; userAgent?: string } | undefined =
  typeof navigator === "undefined" ? undefined : navigator): PlatformKind {
  const text = `${nav?.platform ?? ""} ${nav?.userAgent ?? ""}`;
  return /windows|win32|win64/i.test(text) ? "windows" : "linux";
}

export const PLATFORM: PlatformKind = detectPlatform();

export function pathStyle(platform: PlatformKind = PLATFORM): PathStyle {
  return platform === "windows" ? WINDOWS_PATHS : POSIX_PATHS;
}
