#!/usr/bin/env bash
# What receiving live video costs: the whole driver as a host drives it
# (`vapixcam live`, when camsim and vapixcam are built: camsim answers VAPIX
# and names the GStreamer server below as its RTSP port) and the driver's
# receive path alone (NetKit's RTSP client with the driver's video filter, as
# bench_rtsp_receive) next to `ffmpeg -c copy -f null` on the same 1080p
# H.264 streams of about 4 Mbit/s,
# for 1, 8 and 32 streams at once: CPU seconds per stream-second and peak
# resident memory per stream (from the children's rusage, as /usr/bin/time
# reports them), and the time from process start to the first frame of both
# and to the first buffer of `gst-launch-1.0 rtspsrc ! fakesink`.
#
# The streams come from GStreamer's RTSP server replaying a clip that ffmpeg
# encodes once (and keeps in $VAPIXCAM_BENCH_CLIP), so the server does not
# encode while it is measured. Everything stays on 127.0.0.1 and every run is
# bounded.
#
#   bench/streaming_cpu.sh [BIN_DIR]     (BIN_DIR holds bench_rtsp_receive,
#                                          optionally camsim, vapixcam and the module)
#   RUN_SECONDS=20 STREAM_COUNTS="1 8 32" FIRST_FRAME_RUNS=5 bench/streaming_cpu.sh build/bin
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${1:-$root/build/bin}"
run_seconds="${RUN_SECONDS:-20}"
stream_counts="${STREAM_COUNTS:-1 8 32}"
first_frame_runs="${FIRST_FRAME_RUNS:-5}"
clip="${VAPIXCAM_BENCH_CLIP:-${TMPDIR:-/tmp}/vapixcam-bench-1080p25-h264-4M.mkv}"
python=/usr/bin/python3

fail() { echo "streaming_cpu: $*" >&2; exit 1; }
[ -x "$bin/bench_rtsp_receive" ] || fail "$bin/bench_rtsp_receive is missing; configure with -DVAPIXCAM_BENCH=ON and build it"
for tool in ffmpeg ffprobe gst-launch-1.0; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
"$python" -c "import gi; gi.require_version('GstRtspServer', '1.0'); from gi.repository import GstRtspServer" \
    2>/dev/null || fail "python3-gi with GstRtspServer is not installed"
case "$run_seconds" in ''|*[!0-9]*) fail "RUN_SECONDS must be a whole number";; esac
[ "$run_seconds" -ge 5 ] && [ "$run_seconds" -le 300 ] || fail "RUN_SECONDS must be 5..300"

work="$(mktemp -d)"
server_pid=""
camsim_pid=""
cleanup() {
    for pid in $camsim_pid $server_pid; do
        if kill -0 "$pid" 2>/dev/null; then
            kill -TERM "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Every session replays the clip from its start, so it must outlast a run.
clip_seconds=$((run_seconds + 15))
clip_duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null | cut -d. -f1; }
if [ ! -s "$clip" ] || [ "$(clip_duration "$clip")" -lt "$clip_seconds" ] 2>/dev/null; then
    echo "encoding a ${clip_seconds} s 1920x1080 25 fps H.264 clip at 4 Mbit/s into $clip (once)..." >&2
    # Noise keeps the picture from compressing below the target; the HRD
    # settings hold the rate at 4 Mbit/s; a key frame every 2 s, no B-frames.
    ffmpeg -v error -nostdin -y -f lavfi \
        -i "testsrc2=size=1920x1080:rate=25,noise=alls=12:allf=t" -t "$clip_seconds" \
        -c:v libx264 -preset ultrafast -tune zerolatency -b:v 4M -minrate 4M -maxrate 4M -bufsize 2M \
        -g 50 -keyint_min 50 -bf 0 -x264-params nal-hrd=cbr -pix_fmt yuv420p "$work/clip.mkv"
    mv "$work/clip.mkv" "$clip"
fi
clip_kbits="$(ffprobe -v error -show_entries format=bit_rate -of csv=p=0 "$clip")"

# /axis-media/media.amp is the camera's media path for vapixcam below.
"$python" "$root/tests/peers/gst_rtsp_server.py" --mount "/clip=h264:$clip" \
    --mount "/axis-media/media.amp=h264:$clip" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
port=""
for _ in $(seq 300); do
    port="$(sed -n 's/^PORT \([0-9][0-9]*\)$/\1/p' "$work/server.out" | head -n1)"
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.err" >&2; fail "the GStreamer RTSP server did not start"; }
url="rtsp://127.0.0.1:$port/clip"

# The camera for vapixcam: camsim's VAPIX, with the GStreamer server as its
# RTSP port; that server ignores the query of /axis-media/media.amp.
camera=""
if [ -x "$bin/camsim" ] && [ -x "$bin/vapixcam" ] && [ -e "$bin/Velto.Vapixcam.vdx" ]; then
    "$bin/camsim" --http-port 0 --no-rtsp --param "Network.RTSP.Port=$port" --user root:pass \
        >"$work/camsim.out" 2>"$work/camsim.err" &
    camsim_pid=$!
    http_port=""
    for _ in $(seq 300); do
        http_port="$(sed -n 's/.*"ready" *: *true.*"httpPort" *: *\([0-9][0-9]*\).*/\1/p' "$work/camsim.out" | head -n1)"
        [ -n "$http_port" ] && break
        kill -0 "$camsim_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$http_port" ] && camera="http://root:pass@127.0.0.1:$http_port"
fi
[ -n "$camera" ] || echo "camsim, vapixcam or the module is not in $bin: vapixcam live is left out" >&2

echo "clip: $clip ($((clip_kbits / 1000)) kbit/s), server: $url, $run_seconds s per run, $(nproc) CPUs"

"$python" - "$bin/bench_rtsp_receive" "$url" "$run_seconds" "$first_frame_runs" "$bin/vapixcam" "$camera" \
    $stream_counts <<'PYTHON'
import os, select, signal, statistics, subprocess, sys, time, json

receiver, url, run_seconds, first_frame_runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
vapixcam, camera = sys.argv[5], sys.argv[6]
counts = [int(n) for n in sys.argv[7:]]


def run_together(commands, stop_signal):
    """Starts every command at once, sends stop_signal to the ones still
    running after run_seconds (the others stop by themselves), and returns
    per process: its rusage (None when it had to be killed), wall seconds and
    stdout. Children are reaped with wait4 for their own rusage."""
    started = time.monotonic()
    procs = [subprocess.Popen(c, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              stdin=subprocess.DEVNULL) for c in commands]
    outputs = [b""] * len(procs)
    usage = [None] * len(procs)
    ended = [None] * len(procs)
    stop_at = started + run_seconds
    killed = False
    while any(e is None for e in ended):
        now = time.monotonic()
        if stop_signal and now >= stop_at:
            for i, p in enumerate(procs):
                if ended[i] is None:
                    p.send_signal(stop_signal)
            stop_signal = None
        if not killed and now >= stop_at + 15:
            for i, p in enumerate(procs):
                if ended[i] is None:
                    p.kill()
            killed = True
        readable = [p.stdout for p in procs if not p.stdout.closed]
        for f in (select.select(readable, [], [], 0.05)[0] if readable else []):
            i = [p.stdout for p in procs].index(f)
            chunk = os.read(f.fileno(), 65536)
            if chunk:
                outputs[i] += chunk
            else:
                f.close()
        if not readable:
            time.sleep(0.05)
        for i, p in enumerate(procs):
            if ended[i] is None:
                pid, status, ru = os.wait4(p.pid, os.WNOHANG)
                if pid == p.pid:
                    p.returncode = status
                    ended[i] = time.monotonic()
                    usage[i] = None if killed else ru
    results = []
    for i, p in enumerate(procs):
        if not p.stdout.closed:
            outputs[i] += p.stdout.read()
            p.stdout.close()
        results.append((usage[i], ended[i] - started, outputs[i].decode(errors="replace")))
    return results


def cpu_rows(n):
    rows = []
    if camera:
        # vapixcam receives run_seconds after its first frame; the stop
        # signal only ends a run that hangs.
        live = run_together([[vapixcam, "live", camera, "--seconds", str(run_seconds), "--timeout", "30"]] * n,
                            None)
        rows.append(summarise("vapixcam live, one per stream", n, live, per_process=True,
                              frames=lambda out: json.loads(out.strip().splitlines()[-1])["frames"]))
    netkit = run_together([[receiver, url, "--seconds", str(run_seconds)]] * n, None)
    rows.append(summarise("netkit, one process per stream", n, netkit, per_process=True,
                          frames=lambda out: json.loads(out.strip().splitlines()[-1])["frames"]))
    shared = run_together([[receiver, url, "--streams", str(n), "--seconds", str(run_seconds)]], None)
    rows.append(summarise("netkit, %d in one process" % n, n, shared, per_process=False,
                          frames=lambda out: json.loads(out.strip().splitlines()[-1])["frames"]))
    ff = run_together([["ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url,
                        "-c", "copy", "-f", "null", "-progress", "pipe:1", "-"]] * n, signal.SIGINT)
    rows.append(summarise("ffmpeg -c copy -f null", n, ff, per_process=True, frames=last_ffmpeg_frame))
    return rows


def last_ffmpeg_frame(out):
    frames = [int(l.split("=", 1)[1]) for l in out.splitlines() if l.startswith("frame=")]
    return frames[-1] if frames else 0


def summarise(name, n, results, per_process, frames):
    cpu = wall = 0.0
    rss = []
    got = 0
    broken = 0
    for usage, seconds, out in results:
        if usage is None:
            broken += 1
            continue
        cpu += usage.ru_utime + usage.ru_stime
        wall += seconds
        rss.append(usage.ru_maxrss)
        try:
            got += frames(out)
        except (ValueError, KeyError, IndexError):
            broken += 1
    stream_seconds = wall if per_process else wall * n
    return {
        "streams": n, "client": name,
        "cpu": cpu / stream_seconds if stream_seconds else float("nan"),
        "rss": (statistics.mean(rss) if per_process else rss[0] / n) / 1024.0 if rss else float("nan"),
        "fps": got / stream_seconds if stream_seconds else 0.0,
        "broken": broken,
        "total": None if per_process or not rss else rss[0] / 1024.0,
    }


def first_output(command, marker=None, limit=20.0):
    """Seconds from process start to its first stdout byte (or marker line)."""
    started = time.monotonic()
    p = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         stdin=subprocess.DEVNULL)
    seen = None
    buffer = b""
    while time.monotonic() - started < limit:
        if select.select([p.stdout], [], [], 0.05)[0]:
            chunk = os.read(p.stdout.fileno(), 65536)
            if not chunk:
                break
            buffer += chunk
            if marker is None or marker in buffer:
                seen = time.monotonic() - started
                break
    p.send_signal(signal.SIGINT)
    try:
        p.wait(timeout=3)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    return seen


def first_frame_rows():
    tools = [
        ("netkit (first depacketised frame)", [receiver, url, "--seconds", "5"], b"FIRST\n"),
        ("ffmpeg -c copy (first frame written)",
         ["ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url, "-c", "copy",
          "-f", "h264", "-flush_packets", "1", "-"], None),
        ("gst-launch rtspsrc ! fakesink (first buffer, default latency)",
         ["gst-launch-1.0", "-q", "rtspsrc", "location=" + url, "protocols=tcp", "!", "fdsink", "fd=1"], None),
        ("gst-launch rtspsrc latency=0 (first buffer)",
         ["gst-launch-1.0", "-q", "rtspsrc", "location=" + url, "protocols=tcp", "latency=0", "!",
          "fdsink", "fd=1"], None),
    ]
    rows = []
    if camera:
        times = []
        for _ in range(first_frame_runs):
            r = subprocess.run([vapixcam, "live", camera, "--seconds", "1", "--timeout", "30"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
            try:
                times.append(json.loads(r.stdout.decode().strip().splitlines()[-1])["firstFrameMs"] / 1000.0)
            except (ValueError, KeyError, IndexError, TypeError):
                pass
        rows.append(("vapixcam live (from Start, after connecting)",
                     statistics.median(times) * 1000 if times else None,
                     min(times) * 1000 if times else None, max(times) * 1000 if times else None,
                     first_frame_runs - len(times)))
    for name, command, marker in tools:
        times = [first_output(command, marker) for _ in range(first_frame_runs)]
        ok = [t for t in times if t is not None]
        rows.append((name, statistics.median(ok) * 1000 if ok else None,
                     min(ok) * 1000 if ok else None, max(ok) * 1000 if ok else None,
                     len(times) - len(ok)))
    return rows


print()
print("%-7s %-34s %16s %12s %17s %10s" % ("streams", "client", "CPU s/stream-s", "CPU %/stream",
                                          "peak RSS/stream", "fps/stream"))
for n in counts:
    for r in cpu_rows(n):
        note = "" if r["total"] is None else "  (%.1f MiB for the process)" % r["total"]
        note += "" if not r["broken"] else "  (%d broken)" % r["broken"]
        print("%-7d %-34s %16.4f %11.2f%% %13.1f MiB %10.1f%s" % (
            r["streams"], r["client"], r["cpu"], r["cpu"] * 100, r["rss"], r["fps"], note))
        sys.stdout.flush()

print()
print("time to first frame, from process start, %d runs each (ffmpeg probes the stream"
      " before it writes; rtspsrc's first buffer is an RTP packet):" % first_frame_runs)
print("%-62s %10s %10s %10s" % ("client", "median", "min", "max"))
for name, median, low, high, missed in first_frame_rows():
    if median is None:
        print("%-62s %10s" % (name, "none"))
    else:
        print("%-62s %7.0f ms %7.0f ms %7.0f ms%s" % (name, median, low, high,
                                                      "  (%d without output)" % missed if missed else ""))
PYTHON
