#!/usr/bin/env bash
# Soak: `vapixcam live` against camsim for a long time while camsim ends the
# RTSP session every 20 s, sampling the vapixcam process's resident memory,
# open descriptors and threads every 10 s. Prints the samples, the live
# summary and a verdict per figure: flat, or growing when the mean of the last
# third of the samples after warm-up exceeds the first third's by more than a
# tolerance (RSS 5 % and 1 MiB, 3 descriptors, 2 threads).
#
#   bench/soak.sh [SECONDS]          default 600
#
# BUILD_DIR (default build) holds bin/vapixcam, bin/camsim and the module;
# SOAK_TRANSPORT (tcp, udp, rtspoverhttp; default tcp) and SOAK_MODEL
# (default M1065-LW) choose the stream. Exit status 1 when a figure grows or
# the run failed. A bench, not a test: CI does not run it.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
duration="${1:-600}"
BUILD_DIR="${BUILD_DIR:-$root/build}"
transport="${SOAK_TRANSPORT:-tcp}"
model="${SOAK_MODEL:-M1065-LW}"
interval=10
drop_every=20

if ! [[ "$duration" =~ ^[0-9]+$ ]] || [ "$duration" -lt "$interval" ]; then
    echo "usage: bench/soak.sh [SECONDS >= $interval]" >&2
    exit 2
fi
for tool in vapixcam camsim; do
    [ -x "$BUILD_DIR/bin/$tool" ] || {
        echo "soak.sh: $BUILD_DIR/bin/$tool missing (cmake --build $BUILD_DIR --target camsim vapixcam vapixcam_module)" >&2
        exit 1
    }
done

work="$(mktemp -d /tmp/vapixcam-soak.XXXXXX)"
camsim_pid=""
live_pid=""
cleanup() {
    [ -n "$live_pid" ] && kill "$live_pid" 2>/dev/null
    [ -n "$camsim_pid" ] && kill "$camsim_pid" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$BUILD_DIR/bin/camsim" --model "$model" --http-port 0 --rtsp-port 0 \
    --fault "/axis-media/media.amp=end:$drop_every" >"$work/camsim.out" 2>"$work/camsim.err" &
camsim_pid=$!
port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's/.*"httpPort":\([0-9]*\).*/\1/p' "$work/camsim.out" | head -1)
    [ -n "$port" ] && break
    kill -0 "$camsim_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "soak.sh: camsim did not start:" >&2
    cat "$work/camsim.err" >&2
    exit 1
fi

"$BUILD_DIR/bin/vapixcam" live "http://root:pass@127.0.0.1:$port" --transport "$transport" \
    --seconds "$duration" --timeout 30 --out /dev/null >"$work/live.json" 2>"$work/live.err" &
live_pid=$!

echo "soak: vapixcam live (pid $live_pid, $transport) against camsim $model on port $port," \
     "session ended every ${drop_every} s, ${duration} s, a sample every ${interval} s"
printf '%8s %10s %6s %8s\n' "t (s)" "RSS (KiB)" fds threads
samples=()
start=$(date +%s)
deadline=$((start + duration + 60))
while kill -0 "$live_pid" 2>/dev/null; do
    now=$(date +%s)
    [ "$now" -ge "$deadline" ] && { echo "soak.sh: vapixcam did not stop in time" >&2; break; }
    rss=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$live_pid/status" 2>/dev/null)
    threads=$(sed -n 's/^Threads:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$live_pid/status" 2>/dev/null)
    fds=$(ls "/proc/$live_pid/fd" 2>/dev/null | wc -l)
    if [ -n "$rss" ] && [ -n "$threads" ]; then
        printf '%8d %10d %6d %8d\n' $((now - start)) "$rss" "$fds" "$threads"
        samples+=("$rss $fds $threads")
    fi
    # Sleep to the next multiple of the interval, waking early when vapixcam ends.
    next=$((now + interval))
    while [ "$(date +%s)" -lt "$next" ] && kill -0 "$live_pid" 2>/dev/null; do sleep 1; done
done
wait "$live_pid"
live_status=$?
live_pid=""

echo
echo "vapixcam live exited with $live_status: $(cat "$work/live.json")"
[ "$live_status" -eq 0 ] || tail -5 "$work/live.err" >&2

n=${#samples[@]}
if [ "$n" -lt 4 ]; then
    echo "soak.sh: only $n samples, no verdict" >&2
    exit 1
fi
# Warm-up: the first minute, at most a quarter of the samples.
warm=$(( n / 4 < 6 ? n / 4 : 6 ))
printf '%s\n' "${samples[@]:$warm}" | awk -v warm="$warm" '
    { rss[NR] = $1; fds[NR] = $2; thr[NR] = $3 }
    function mean(a, from, to,   s, i) { s = 0; for (i = from; i <= to; i++) s += a[i]; return s / (to - from + 1) }
    function judge(name, a, tolerance, unit,   first, last, grows) {
        first = mean(a, 1, third); last = mean(a, NR - third + 1, NR)
        grows = last - first > tolerance
        printf "%-8s first third %10.1f  last third %10.1f  %+9.1f %-4s %s\n", name, first, last, last - first, unit, grows ? "GROWING" : "flat"
        return grows
    }
    END {
        third = int(NR / 3); if (third < 1) third = 1
        printf "verdict over %d samples after %d warm-up samples:\n", NR, warm
        rssTolerance = mean(rss, 1, third) * 0.05; if (rssTolerance < 1024) rssTolerance = 1024
        g = judge("RSS", rss, rssTolerance, "KiB")
        g += judge("fds", fds, 3, "")
        g += judge("threads", thr, 2, "")
        print g ? "soak: GROWING" : "soak: flat"
        exit g ? 1 : 0
    }'
verdict=$?
[ "$live_status" -eq 0 ] || exit 1
exit $verdict
