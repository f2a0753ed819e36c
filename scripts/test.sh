#!/usr/bin/env bash
# Installs what is missing, builds (with the test-only automation switch) and runs every test:
# the core's C++ tests, the page's Vitest tests and the tests of the real window under Xvfb.
# The tests run in a network namespace of their own with only the loopback device, so nothing
# they start (yt-dlp updates itself at every start of the program) can reach past this machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/test"
mkdir -p "$root/build"
"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARQEN_AUTOMATION=ON -DMARQEN_BENCH=ON

if [[ $(id -u) -eq 0 ]] && unshare -n true 2> /dev/null; then
  exec unshare -n -- bash -c 'ip link set lo up && exec "$0" "$1"' "$root/scripts/run-tests.sh" "$build"
fi
echo "test: no network namespace available here; running the tests without one"
exec "$root/scripts/run-tests.sh" "$build"
