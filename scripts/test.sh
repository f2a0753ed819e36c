#!/usr/bin/env bash
# Installs what is missing, builds (with the test-only automation switch) and runs every test:
# the core's C++ tests, the page's Vitest tests and the tests of the real window under Xvfb.
# The tests run in a network namespace of their own with only the loopback device, so nothing
# they start (yt-dlp updates itself at every start of the program) can reach past this machine,
# and in a mount namespace of their own, so that the small volumes some tests mount (a full disk,
# a download folder on another volume) end with the run whatever becomes of the test.
# When the cross compiler and Wine are installed (the set-up installs them), the Windows build of
# the core and its tests is made too, and its tests run under Wine in the same namespace.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/test"
mkdir -p "$root/build"
"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARQEN_AUTOMATION=ON -DMARQEN_BENCH=ON

windows_build=""
if command -v x86_64-w64-mingw32-g++-posix > /dev/null && [[ -x /usr/lib/wine/wine64 ]]; then
  echo "== Windows build (mingw-w64)"
  if "$root/scripts/setup.sh" "$root/build/windows" --windows -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
    windows_build="$root/build/windows"
  else
    windows_build=failed
  fi
else
  echo "test: the Windows build is skipped: the mingw-w64 cross compiler or Wine is not installed"
fi

if [[ $(id -u) -eq 0 ]] && unshare -n -m true 2> /dev/null; then
  exec unshare -n -m --propagation private -- bash -c 'ip link set lo up && exec "$0" "$@"' "$root/scripts/run-tests.sh" "$build" "$windows_build"
fi
echo "test: no network namespace available here; running the tests without one"
exec "$root/scripts/run-tests.sh" "$build" "$windows_build"
