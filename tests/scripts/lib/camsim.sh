# Sourced by the script tests: a scratch folder, one camsim at a time, and
# a failure message. The caller sets $bin (the build's bin directory) first.
work="$(mktemp -d)"
camsim_pid=""

stop_camsim() {
    if [ -n "$camsim_pid" ]; then
        kill -TERM "$camsim_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$camsim_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$camsim_pid" 2>/dev/null
        wait "$camsim_pid" 2>/dev/null
        camsim_pid=""
    fi
}
cleanup() {
    stop_camsim
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# start_camsim PROGRAM [OPTION...]: starts that camsim on free ports and sets
# $port (HTTP) and $url (with camsim's default account).
start_camsim() {
    stop_camsim
    local program="$1"
    shift
    : >"$work/camsim.out"
    "$program" --http-port 0 --rtsp-port 0 "$@" >"$work/camsim.out" 2>"$work/camsim.err" &
    camsim_pid=$!
    port=""
    for _ in $(seq 300); do
        port="$(sed -n 's/.*"ready" *: *true.*"httpPort" *: *\([0-9][0-9]*\).*/\1/p' "$work/camsim.out" | head -n1)"
        if [ -n "$port" ]; then
            url="http://root:pass@127.0.0.1:$port"
            return 0
        fi
        kill -0 "$camsim_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/camsim.err" >&2
    fail "camsim ($program) did not start"
}

# The lines vapixcam prints when a command fails begin with "vapixcam: ".
no_error_line() {
    if grep -q '^vapixcam: ' "$1"; then
        cat "$1" >&2
        fail "$2"
    fi
}
