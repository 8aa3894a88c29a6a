#!/usr/bin/env bash
# Runs the built LV2 bundle for a few seconds in jalv, a real LV2 host, on a
# private dummy JACK server, and checks that lv2info lists it under its URI.
#   jalv_test.sh BUNDLE_DIR URI
set -euo pipefail
bundle="$1"
uri="$2"

work="$(mktemp -d -t mbc-jalv.XXXXXX)"
jack_pid=""
cleanup() {
    if [ -n "$jack_pid" ]; then
        kill "$jack_pid" 2>/dev/null || true
        wait "$jack_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Only this bundle is visible, and the JACK server is ours alone.
mkdir -p "$work/home"
export HOME="$work/home"
export LV2_PATH="$(dirname "$bundle")"
export JACK_DEFAULT_SERVER="mbc-jalv-$$"
export JACK_NO_AUDIO_RESERVATION=1

lv2info "$uri" > "$work/lv2info.txt" 2>&1 || { cat "$work/lv2info.txt"; echo "lv2info failed"; exit 1; }
grep -q "^$uri" "$work/lv2info.txt" || { cat "$work/lv2info.txt"; echo "lv2info does not list $uri"; exit 1; }
grep -q "Name:.*Halvorine MBC" "$work/lv2info.txt" || { cat "$work/lv2info.txt"; echo "lv2info: wrong name"; exit 1; }
echo "lv2info lists $uri"

jackd --no-realtime -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jack_pid=$!
jack_wait -w -t 10 > /dev/null || { cat "$work/jackd.log"; echo "jackd did not start"; exit 1; }

# jalv runs until its standard input closes: four seconds of processing.
status=0
(sleep 4) | timeout 30 jalv -n mbc-jalv-test "$uri" > "$work/jalv.log" 2>&1 || status=$?
cat "$work/jalv.log"
[ "$status" -eq 0 ] || { echo "jalv exited with $status"; exit 1; }
if grep -qiE "error|failed|unable|not found" "$work/jalv.log"; then
    echo "jalv reported a problem"
    exit 1
fi
grep -q "Block length:" "$work/jalv.log" || { echo "jalv did not start processing"; exit 1; }
echo "jalv ran $uri"
