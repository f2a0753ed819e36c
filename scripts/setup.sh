#!/usr/bin/env bash
# Installs whatever is missing on a Debian 12 machine (quick when everything is there), then
# configures and builds. Usage: scripts/setup.sh <build-dir> [extra cmake options...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:?build folder}"; shift

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libsqlite3-dev nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libarchive-dev libssl-dev
  libbrotli-dev libicu-dev libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  yt-dlp ffmpeg xvfb xauth webkit2gtk-driver dbus-x11 at-spi2-core xdotool x11-utils openbox sqlite3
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

mkdir -p "$build_dir"
cmake -S "$root" -B "$build_dir" -G Ninja "$@" > "$build_dir.configure.log" 2>&1 || { cat "$build_dir.configure.log"; exit 1; }
cmake --build "$build_dir"
