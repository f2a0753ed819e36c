#!/usr/bin/env bash
# Installs what is missing, builds (with the test-only automation switch) and runs every test:
# the core's C++ tests, the page's Vitest tests and the tests of the real window under Xvfb;
# then, when the cross compiler and Wine are there, the Windows build of the core and its tests
# under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/test"
mkdir -p "$root/build"
"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARQEN_AUTOMATION=ON -DMARQEN_BENCH=ON

status=0
echo "== C++ tests"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 900) || status=1

echo "== page tests"
(cd "$root/frontend" && npx vitest run) || status=1

if compgen -G "$root/tests/e2e/*.test.mjs" > /dev/null; then
  echo "== window tests"
  MARQEN_BUILD_DIR="$build" node --test --test-concurrency=1 "$root"/tests/e2e/*.test.mjs || status=1
fi

mingw_cxx=x86_64-w64-mingw32-g++-posix
wine64=/usr/lib/wine/wine64
if command -v "$mingw_cxx" > /dev/null && [[ -x "$wine64" ]]; then
  echo "== Windows build and tests (mingw-w64, Wine)"
  win_build="$root/build/windows"
  if "$root/scripts/setup.sh" "$win_build" --windows -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
    (cd "$win_build" && ctest --output-on-failure -j "$(nproc)" --timeout 300) || status=1
    # The prefix's server would linger for half a minute after the last test.
    WINEPREFIX="$win_build/wineprefix" "$(dirname "$wine64")/wineserver" -k 2> /dev/null || true
  else
    status=1
  fi
else
  echo "== Windows build skipped: $mingw_cxx or $wine64 is not installed"
fi
exit $status
