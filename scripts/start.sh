#!/usr/bin/env bash
# Installs what is missing, builds and starts Marqen. Without a display the window runs under
# Xvfb: a screenshot is saved and its path printed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/release"
mkdir -p "$root/build"
"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DMARQEN_TESTS=OFF

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$build/marqen"
fi

shot="$root/build/marqen-screenshot.png"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
trap 'kill "$app" "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY="$display" dbus-run-session -- "$build/marqen" &
app=$!
sleep 8
ffmpeg -loglevel error -y -f x11grab -video_size 1280x900 -i "$display" -frames:v 1 "$shot"
echo "No display was available: Marqen ran under Xvfb ($display)."
echo "Screenshot of its window: $shot"
