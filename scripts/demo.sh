#!/usr/bin/env bash
# Shows the driver at work without a camera: builds vapixcam, camsim and the
# module, starts camsim on loopback with free ports, runs `vapixcam info`
# against it and prints the JSON, then stops camsim.
#   MODEL=P5512 scripts/demo.sh        another simulated model
#   BUILD_DIR=/tmp/b scripts/demo.sh   another build directory
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
BUILD_DIR="${BUILD_DIR:-$root/build}"
MODEL="${MODEL:-M1065-LW}"
USER_NAME=root
PASSWORD=pass

bash scripts/setup.sh
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$BUILD_DIR" -j"${JOBS:-2}" --target vapixcam camsim vapixcam_module
bin="$BUILD_DIR/bin"

work="$(mktemp -d)"
camsim_pid=""
cleanup() {
    if [ -n "$camsim_pid" ] && kill -0 "$camsim_pid" 2>/dev/null; then
        kill -TERM "$camsim_pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$camsim_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$camsim_pid" 2>/dev/null || true
        wait "$camsim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

"$bin/camsim" --http-port 0 --rtsp-port 0 --model "$MODEL" --user "$USER_NAME:$PASSWORD" \
    >"$work/camsim.out" 2>"$work/camsim.err" &
camsim_pid=$!

port=""
for _ in $(seq 300); do
    port="$(sed -n 's/.*"ready" *: *true.*"httpPort" *: *\([0-9][0-9]*\).*/\1/p' "$work/camsim.out" | head -n1)"
    [ -n "$port" ] && break
    if ! kill -0 "$camsim_pid" 2>/dev/null; then
        echo "demo: camsim ended before it was ready:" >&2
        cat "$work/camsim.err" >&2
        exit 1
    fi
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "demo: camsim did not report ready within 30 s:" >&2
    cat "$work/camsim.err" >&2
    exit 1
fi

echo "camsim ($MODEL) listens on 127.0.0.1:$port"
echo "\$ vapixcam info http://$USER_NAME:****@127.0.0.1:$port"
"$bin/vapixcam" info "http://$USER_NAME:$PASSWORD@127.0.0.1:$port"

echo
echo "\$ vapixcam live http://$USER_NAME:****@127.0.0.1:$port --seconds 3 --out $work/live.h264"
"$bin/vapixcam" live "http://$USER_NAME:$PASSWORD@127.0.0.1:$port" --seconds 3 --out "$work/live.h264"
if command -v ffprobe >/dev/null 2>&1; then
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames,width,height,codec_name \
                     -of csv=p=0 "$work/live.h264" 2>/dev/null || true)
    echo "ffprobe reads the recording back: $frames (codec,width,height,frames)"
fi

echo
echo "\$ vapixcam params http://$USER_NAME:****@127.0.0.1:$port --stream 0   (first lines)"
"$bin/vapixcam" params "http://$USER_NAME:$PASSWORD@127.0.0.1:$port" --stream 0 >"$work/params.json"
head -n 25 "$work/params.json"
echo "... $(grep -c '"name"' "$work/params.json") settings in all"
