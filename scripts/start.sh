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
log="$root/build/marqen-xvfb.log"
n=90
while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
display=":$n"
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
app=""
cleanup() {
  [[ -n "$app" ]] && kill -- "-$app" 2> /dev/null
  kill "$xvfb" 2> /dev/null
  wait 2> /dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
# A process group of its own, so that the program and its web processes end together.
DISPLAY="$display" setsid dbus-run-session -- "$build/marqen" > "$log" 2>&1 &
app=$!
sleep 8
if ! kill -0 "$app" 2> /dev/null; then
  echo "Marqen ended before its window could be captured:" >&2
  cat "$log" >&2
  exit 1
fi
ffmpeg -loglevel error -y -f x11grab -video_size 1280x900 -i "$display" -frames:v 1 "$shot"
echo "No display was available: Marqen ran under Xvfb ($display)."
echo "Screenshot of its window: $shot"
