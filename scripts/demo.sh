#!/usr/bin/env bash
# Shows the driver at work without a camera: builds vapixcam, camsim and the
# module, starts camsim on loopback with free ports, drives it with vapixcam
# (info, live video, settings, an input changing, a tampering event, audio
# from the microphone), then stops camsim.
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
# The same configuration as scripts/test.sh's main build, so that both share
# the build folder and the compiler cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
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

url="http://$USER_NAME:$PASSWORD@127.0.0.1:$port"
shown="http://$USER_NAME:****@127.0.0.1:$port"
control="http://127.0.0.1:$port/camsim"

echo
echo "\$ vapixcam io $shown watch --seconds 4   (camsim's input 1 goes active after 2 s)"
( sleep 2; curl -s -o /dev/null -d '{"port":1,"active":true}' "$control/io" ) &
trigger=$!
"$bin/vapixcam" io "$url" watch --seconds 4
wait "$trigger"

echo
echo "\$ vapixcam events $shown --detector tamperingDetection --seconds 14"
echo "  (the event stream opens 10 s after the detector starts; camsim reports tampering at 12 s)"
( sleep 12; curl -s -o /dev/null -d '{"event":"tampering","channel":1}' "$control/events" ) &
trigger=$!
"$bin/vapixcam" events "$url" --detector tamperingDetection --seconds 14
wait "$trigger"

echo
echo "\$ vapixcam audio $shown --seconds 3 --out $work/mic.wav"
"$bin/vapixcam" audio "$url" --seconds 3 --out "$work/mic.wav"
