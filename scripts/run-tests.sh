#!/usr/bin/env bash
# Runs every test against an existing build folder (scripts/test.sh builds it first), and the
# Windows tests under Wine when a Windows build folder is given ("failed" when its build failed).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?build folder}"
windows_build="${2:-}"

status=0
echo "== C++ tests"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 900) || status=1

echo "== page tests"
(cd "$root/frontend" && npx vitest run) || status=1

if compgen -G "$root/tests/e2e/*.test.mjs" > /dev/null; then
  echo "== window tests"
  MARQEN_BUILD_DIR="$build" node --test --test-concurrency=1 "$root"/tests/e2e/*.test.mjs || status=1
fi

if [[ "$windows_build" == failed ]]; then
  echo "== Windows tests: not run, the Windows build failed"
  status=1
elif [[ -n "$windows_build" ]]; then
  echo "== Windows tests (under Wine)"
  (cd "$windows_build" && ctest --output-on-failure -j "$(nproc)" --timeout 300) || status=1
  # The prefix's server would linger for half a minute after the last test.
  WINEPREFIX="$windows_build/wineprefix" /usr/lib/wine/wineserver -k 2> /dev/null || true
fi
exit $status
