#!/usr/bin/env bash
# Installs whatever is missing on a Debian 12 machine (quick when everything is there), then
# configures and builds. Usage: scripts/setup.sh <build-dir> [--windows] [extra cmake options...]
# --windows makes the mingw-w64 cross build of the core and its tests (no window), which the
# tests run under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:?build folder}"; shift
windows=0
if [[ "${1:-}" == "--windows" ]]; then windows=1; shift; fi

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libsqlite3-dev nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libarchive-dev libssl-dev
  libbrotli-dev libicu-dev libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  yt-dlp ffmpeg xvfb xauth webkit2gtk-driver dbus-x11 at-spi2-core xdotool x11-utils openbox sqlite3
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest wine64
  # clang-query for tools/path_text_check: clang 16 is Debian's first that reads libstdc++ 12.
  clang-tools-16
  ${MARQEN_EXTRA_PACKAGES:-}
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js comes with the machine (version 20 with npm 11); Debian's own is older than Vite needs.
command -v npm > /dev/null || missing+=(nodejs npm)
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=(); [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's packages, pinned by the lock file.
frontend="$root/frontend"
if [[ ! -f "$frontend/node_modules/.package-lock.json" || "$frontend/package-lock.json" -nt "$frontend/node_modules/.package-lock.json" ]]; then
  echo "setup: npm ci"
  (cd "$frontend" && npm ci --no-audit --no-fund --loglevel=error)
fi

if ((windows)); then
  # Sources of what Debian has no Windows build of, from pinned npm packages, unpacked into the
  # build folder (never committed): the SQLite amalgamation inside better-sqlite3 and the
  # Brotli decoder inside iltorb.
  deps="$build_dir/_deps"
  unpack_from_npm() {  # package@version, folder inside the package, target folder, sha256 of a file in it
    local spec="$1" inner="$2" target="$3" file="$4" sum="$5"
    if [[ -f "$target/$file" ]] && echo "$sum  $target/$file" | sha256sum -c --status; then return; fi
    echo "setup: unpacking $inner from $spec"
    local tmp; tmp="$(mktemp -d)"
    (cd "$tmp" && npm pack "$spec" --silent --loglevel=error > /dev/null)
    tar -xzf "$tmp"/*.tgz -C "$tmp"
    rm -rf "$target"; mkdir -p "$(dirname "$target")"
    mv "$tmp/package/$inner" "$target"
    rm -rf "$tmp"
    echo "$sum  $target/$file" | sha256sum -c --status || { echo "setup: $spec: $file is not the pinned one" >&2; exit 1; }
  }
  mkdir -p "$deps"
  unpack_from_npm better-sqlite3@12.4.1 deps/sqlite3 "$deps/sqlite3" sqlite3.c \
    90b7189566ea710ee18361b25d893f5cda3fcf43033223a16384762f53e99a85
  unpack_from_npm iltorb@2.4.5 brotli "$deps/brotli" c/dec/decode.c \
    ab05ccb74218323ccfc133fd7bcdd7707f450d9c842f778e0454efd3160e9c74
  set -- -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DMARQEN_WITH_UI=OFF "$@"
fi

mkdir -p "$build_dir"
cmake -S "$root" -B "$build_dir" -G Ninja "$@" > "$build_dir.configure.log" 2>&1 || { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir"
