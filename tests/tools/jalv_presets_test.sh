#!/usr/bin/env bash
# jalv, a real LV2 host, on a private dummy JACK server that this script starts
# and stops: lists the factory presets the built bundle publishes and loads one.
# (jalv without a UI does not read patch parameters back, so the values a preset
# sets are checked by the host test and mbc-render's tests instead.)
#   jalv_presets_test.sh BUNDLE_DIR URI
set -euo pipefail
bundle="$1"
uri="$2"

. "$(dirname "$0")/../jalv_session.sh" "$bundle" mbc-jalv-presets

start_jackd 512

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
