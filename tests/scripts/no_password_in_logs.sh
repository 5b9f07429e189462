#!/usr/bin/env bash
# vapixcam at the most talkative log level must not print the password it was
# given, neither when the camera accepts it nor when it refuses it, in plain
# or percent-encoded form. $1: the build's bin directory.
set -uo pipefail

bin="${1:?usage: no_password_in_logs.sh BIN_DIR}"
work="$(mktemp -d)"
camsim_pid=""
cleanup() {
    if [ -n "$camsim_pid" ]; then
        kill -TERM "$camsim_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$camsim_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$camsim_pid" 2>/dev/null
        wait "$camsim_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts camsim accepting user root with password $1; sets $port.
start_camsim() {
    cleanup_camsim
    : >"$work/camsim.out"
    "$bin/camsim" --http-port 0 --rtsp-port 0 --model M1065-LW --user "root:$1" \
        >"$work/camsim.out" 2>"$work/camsim.err" &
    camsim_pid=$!
    port=""
    for _ in $(seq 300); do
        port="$(sed -n 's/.*"ready" *: *true.*"httpPort" *: *\([0-9][0-9]*\).*/\1/p' "$work/camsim.out" | head -n1)"
        [ -n "$port" ] && return 0
        kill -0 "$camsim_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/camsim.err" >&2
    fail "camsim did not start"
}
cleanup_camsim() {
    if [ -n "$camsim_pid" ]; then
        kill -TERM "$camsim_pid" 2>/dev/null
        wait "$camsim_pid" 2>/dev/null
        camsim_pid=""
    fi
}

# password accepted-by-camsim | password given | its percent-encoded form | expected exit
cases=(
    "S3cr3t-Pw!|S3cr3t-Pw!|S3cr3t-Pw%21|0"
    "p@ss:w/rd%S3cr3t|p@ss:w/rd%S3cr3t|p%40ss%3Aw%2Frd%25S3cr3t|0"
    "pass|Wr0ng-S3cr3t!|Wr0ng-S3cr3t%21|2"
)
for row in "${cases[@]}"; do
    IFS='|' read -r accepted given encoded expected <<<"$row"
    start_camsim "$accepted"
    "$bin/vapixcam" info "http://root:$encoded@127.0.0.1:$port" --log-level 0 --timeout 30 \
        >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq "$expected" ] ||
        { cat "$work/out" "$work/err" >&2; fail "exit $status instead of $expected for '$encoded'"; }
    # The debug log must really be there, or the search below proves nothing.
    [ "$(wc -l <"$work/err")" -ge 3 ] || { cat "$work/err" >&2; fail "no debug log"; }
    grep -q "127.0.0.1:$port" "$work/err" || fail "the log never names the camera"
    for secret in "$given" "$encoded"; do
        if grep -F -q -- "$secret" "$work/out" "$work/err"; then
            grep -F -n -- "$secret" "$work/out" "$work/err" | sed 's/^/  /' >&2
            fail "the password '$secret' was printed"
        fi
    done
    echo "ok: '$given' (exit $status) not printed"
done
