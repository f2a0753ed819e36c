#!/usr/bin/env bash
# Installs what is missing, builds (with the test-only automation switch) and runs every test:
# the core's C++ tests, the page's Vitest tests and the tests of the real window under Xvfb.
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
exit $status
