#!/usr/bin/env bash
# How many HTTP requests one connection costs: starts camsim with a request
# log, runs `vapixcam info` once and reports what camsim received during that
# one connection attempt: the total, the 401 challenges, and every request
# with its status and its delay after the previous one. The floor is three:
# the optics probe, its digest challenge and the topology request (the
# client then answers challenges before they are sent).
#   bench/http_round_trips.sh [BIN_DIR] [camsim options...]
#   e.g. bench/http_round_trips.sh build/bin --auth basic
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${1:-$root/build/bin}"
shift || true
for program in camsim vapixcam Velto.Vapixcam.vdx; do
    [ -e "$bin/$program" ] || { echo "http_round_trips: $bin/$program is missing; build it first" >&2; exit 1; }
done

work="$(mktemp -d)"
camsim_pid=""
cleanup() {
    if [ -n "$camsim_pid" ] && kill -0 "$camsim_pid" 2>/dev/null; then
        kill -TERM "$camsim_pid" 2>/dev/null || true
        wait "$camsim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

"$bin/camsim" --http-port 0 --rtsp-port 0 --model M1065-LW --user root:pass \
    --request-log "$work/requests.jsonl" "$@" >"$work/camsim.out" 2>"$work/camsim.err" &
camsim_pid=$!
port=""
for _ in $(seq 300); do
    port="$(sed -n 's/.*"ready" *: *true.*"httpPort" *: *\([0-9][0-9]*\).*/\1/p' "$work/camsim.out" | head -n1)"
    [ -n "$port" ] && break
    kill -0 "$camsim_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/camsim.err" >&2; echo "http_round_trips: camsim did not start" >&2; exit 1; }

start_ns=$(date +%s%N)
"$bin/vapixcam" info "http://root:pass@127.0.0.1:$port" >"$work/info.json" 2>"$work/info.err" ||
    { cat "$work/info.err" >&2; echo "http_round_trips: vapixcam info failed" >&2; exit 1; }
end_ns=$(date +%s%N)

python3 - "$work/requests.jsonl" "$(( (end_ns - start_ns) / 1000000 ))" <<'PY'
import json, sys
from datetime import datetime

path, wall_ms = sys.argv[1], int(sys.argv[2])
records = []
with open(path) as f:
    for line in f:
        line = line.strip()
        if line:
            records.append(json.loads(line))
# camsim's own endpoints are not part of the connection.
records = [r for r in records if not r.get("target", "").startswith("/camsim/")]

def when(r):
    t = r.get("time", "")
    try:
        return datetime.strptime(t.rstrip("Z"), "%Y-%m-%dT%H:%M:%S.%f")
    except ValueError:
        return None

challenges = sum(1 for r in records if r.get("status") == 401)
print(f"vapixcam info: {wall_ms} ms wall clock for the whole run")
print(f"HTTP requests during one connection: {len(records)} "
      f"({challenges} answered 401, {len(records) - challenges} others)")
print("floor: 3 (optics probe + one digest challenge + topology request)")
print()
print(f"{'#':>2}  {'+ms':>7}  {'status':>6}  {'auth':>4}  request")
previous = None
for i, r in enumerate(records, 1):
    t = when(r)
    delta = "" if previous is None or t is None else f"{(t - previous).total_seconds() * 1000:.1f}"
    previous = t or previous
    target = r.get("target", "")
    if len(target) > 90:
        target = target[:87] + "..."
    print(f"{i:>2}  {delta:>7}  {r.get('status', 0):>6}  "
          f"{'yes' if r.get('authorization') else 'no':>4}  {r.get('method', '')} {target}")
if len(records) > 3:
    print(f"\n{len(records) - 3} request(s) above the floor")
PY
