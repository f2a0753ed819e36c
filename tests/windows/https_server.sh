#!/usr/bin/env bash
# Runs the Windows HTTPS download tests against a server on 127.0.0.1 with a CA of its own.
# Usage: https_server.sh <emulator> <test executable>
set -euo pipefail
emulator="$1"; exe="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Marqen Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout ca.key -out ca.pem 2> /dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr 2> /dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > ext.cnf
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf \
  -out server.pem 2> /dev/null

python=/usr/bin/python3; [[ -x "$python" ]] || python=python3
# The server ends when this script does (its standard input is the pipe below).
exec 3> >("$python" "$here/https_server.py" server.pem server.key port)
server_pid=$!
for _ in $(seq 1 200); do [[ -s port ]] && break; sleep 0.05; done
[[ -s port ]] || { echo "the HTTPS server did not start" >&2; exit 1; }

export MARQEN_TEST_HTTPS_BASE="https://localhost:$(cat port)"
export MARQEN_TEST_HTTPS_CA="Z:${work//\//\\}\\ca.pem"
"$emulator" "$exe" --gtest_filter='WindowsHttpsServerTest.*'
