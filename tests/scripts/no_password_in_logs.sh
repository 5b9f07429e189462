#!/usr/bin/env bash
# vapixcam at the most talkative log level must not print the password it was
# given, neither when the camera accepts it nor when it refuses it, in plain
# or percent-encoded form. $1: the build's bin directory.
set -uo pipefail

bin="${1:?usage: no_password_in_logs.sh BIN_DIR}"
. "$(dirname "$0")/lib/camsim.sh"

# password accepted-by-camsim | password given | its percent-encoded form | expected exit
cases=(
    "S3cr3t-Pw!|S3cr3t-Pw!|S3cr3t-Pw%21|0"
    "p@ss:w/rd%S3cr3t|p@ss:w/rd%S3cr3t|p%40ss%3Aw%2Frd%25S3cr3t|0"
    "pass|Wr0ng-S3cr3t!|Wr0ng-S3cr3t%21|2"
)
for row in "${cases[@]}"; do
    IFS='|' read -r accepted given encoded expected <<<"$row"
    start_camsim "$bin/camsim" --model M1065-LW --user "root:$accepted"
    "$bin/vapixcam" info "http://root:$encoded@127.0.0.1:$port" --log-level 0 --timeout 30 \
        >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq "$expected" ] ||
        { cat "$work/out" "$work/err" >&2; fail "exit $status instead of $expected for '$encoded'"; }
    # The debug log must really be there, or the search below proves nothing.
    [ "$(wc -l <"$work/err")" -ge 3 ] || { cat "$work/err" >&2; fail "no debug log"; }
    grep -q "127.0.0.1:$port" "$work/err" || fail "the log never names the camera"
    # snapshot talks to the camera without the module: its messages too.
    "$bin/vapixcam" snapshot "http://root:$encoded@127.0.0.1:$port" --out "$work/snap.jpg" >"$work/snap" 2>&1
    for secret in "$given" "$encoded"; do
        if grep -F -q -- "$secret" "$work/out" "$work/err" "$work/snap"; then
            grep -F -n -- "$secret" "$work/out" "$work/err" "$work/snap" | sed 's/^/  /' >&2
            fail "the password '$secret' was printed"
        fi
    done
    echo "ok: '$given' (exit $status) not printed"
done
