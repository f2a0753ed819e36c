#!/usr/bin/env bash
# Runs every test against an existing build folder (scripts/test.sh builds it first).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?build folder}"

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
