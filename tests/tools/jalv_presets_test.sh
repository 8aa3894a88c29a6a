#!/usr/bin/env bash
# jalv, a real LV2 host, on a private dummy JACK server that this script starts
# and stops: lists the factory presets the built bundle publishes and loads one.
# (jalv without a UI does not read patch parameters back, so the values a preset
# sets are checked by the host test and mbc-render's tests instead.)
#   jalv_presets_test.sh BUNDLE_DIR URI
set -euo pipefail
bundle="$1"
uri="$2"

work="$(mktemp -d -t mbc-jalv-presets.XXXXXX)"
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
export JACK_DEFAULT_SERVER="mbc-jalv-presets-$$"
export JACK_NO_AUDIO_RESERVATION=1

jackd --no-realtime -d dummy -r 48000 -p 512 > "$work/jackd.log" 2>&1 &
jack_pid=$!
jack_wait -w -t 10 > /dev/null || { cat "$work/jackd.log"; echo "jackd did not start"; exit 1; }

# Preset 4 is program 3, "Master Bus Compression (Squashed)".
status=0
{
    echo presets; sleep 1
    echo "preset $uri:preset4"; sleep 2
} | timeout 60 jalv -n "mbc-jalv-presets-$$" "$uri" > "$work/jalv.log" 2>&1 || status=$?
cat "$work/jalv.log"

fail() { echo "FAIL: $*"; exit 1; }
[ "$status" -eq 0 ] || fail "jalv exited with $status"
presets=$(grep -c "$uri:preset[0-9]* (" "$work/jalv.log" || true)
[ "$presets" -eq 22 ] || fail "expected 22 presets, jalv lists $presets"
grep -qF "$uri:preset1 (Default)" "$work/jalv.log" || fail "preset 1 is not Default"
grep -qF "$uri:preset16 (Music Bus Compression (Medium) - 2 Band))" "$work/jalv.log" || fail "preset 16 has the wrong name"
if grep -qiE "failed|error" "$work/jalv.log"; then fail "jalv reported a problem"; fi
echo "PASS: jalv lists the 22 factory presets and loads one"
