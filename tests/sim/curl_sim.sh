#!/usr/bin/env bash
# The simulated device's HTTP side as any HTTP client sees it: curl downloads the file,
# uploads a multipart body, and is refused an upload whose query leaves the data folder.
set -euo pipefail
sim=$1
sample=$2
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; cat "$work/sim.log" >&2; exit 1; }

mkdir -p "$work/root" "$work/outside"
cp "$sample" "$work/root/pyxcfg.ini"
PYX_SIM_PASSWORD=x "$sim" --root "$work/root" --http-port 0 --node-port 0 > "$work/sim.log" 2>&1 &
pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -nE 's/.*HTTP on [^:]+:([0-9]+),.*/\1/p' "$work/sim.log" | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the simulator did not start"
base="http://127.0.0.1:$port"

curl -sf -o "$work/down.ini" "$base/shm/tool/down/pyxcfg.ini" || fail "download"
cmp -s "$work/down.ini" "$sample" || fail "downloaded bytes differ"
echo "ok: download"

printf '[GBINFO]\nCIVIL_CODE=3402\n' > "$work/up.ini"
reply=$(curl -sf -F "file=@$work/up.ini;type=text/xml" \
  "$base/jxo-bin/upload_fcgi?uploadDir=/dev/shm/tool/up&uploadName=pyxcfg.ini") || fail "upload"
grep -q '<errorCode>0</errorCode>' <<<"$reply" || fail "upload reply: $reply"
cmp -s "$work/up.ini" "$work/root/dev/shm/tool/up/pyxcfg.ini" || fail "stored upload differs"
echo "ok: multipart upload stored below the data folder"

for query in "uploadDir=/../../outside&uploadName=evil.ini" \
             "uploadDir=/dev/shm/tool/up&uploadName=../../../../outside/evil.ini" \
             "uploadDir=%2F..%2F..%2Foutside&uploadName=evil.ini"; do
  code=$(curl -s -o "$work/reply" -w '%{http_code}' -F "file=@$work/up.ini;type=text/xml" \
    "$base/jxo-bin/upload_fcgi?$query")
  [ "$code" = 403 ] || fail "escaping query '$query' answered $code"
  grep -q '<errorCode>0</errorCode>' "$work/reply" && fail "escaping query '$query' reported success"
done
[ -z "$(ls -A "$work/outside")" ] || fail "a file was written outside the data folder"
[ ! -e "$work/evil.ini" ] || fail "a file was written beside the data folder"
echo "ok: path-escaping uploads refused"

code=$(curl -s -o /dev/null -w '%{http_code}' "$base/other")
[ "$code" = 404 ] || fail "unknown path answered $code"
echo "ok: unknown paths are 404"
echo "1 passed, 0 failed"
