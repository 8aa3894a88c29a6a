#!/usr/bin/env bash
# Runs the built LV2 bundle for a few seconds in jalv, a real LV2 host, on a
# private dummy JACK server, and checks that lv2info lists it under its URI.
#   jalv_test.sh BUNDLE_DIR URI
set -euo pipefail
bundle="$1"
uri="$2"

. "$(dirname "$0")/../jalv_session.sh" "$bundle" mbc-jalv

lv2info "$uri" > "$work/lv2info.txt" 2>&1 || { cat "$work/lv2info.txt"; echo "lv2info failed"; exit 1; }
grep -q "^$uri" "$work/lv2info.txt" || { cat "$work/lv2info.txt"; echo "lv2info does not list $uri"; exit 1; }
grep -q "Name:.*Halvorine MBC" "$work/lv2info.txt" || { cat "$work/lv2info.txt"; echo "lv2info: wrong name"; exit 1; }
echo "lv2info lists $uri"

# Hosts offer the key (sidechain) input by its port property: exactly the two
# key ports have it, both optional, and the main ports stay required.
sidechain_ports="$(awk '/^\tPort [0-9]+:/ { symbol = "" } /Symbol:/ { symbol = $2 } /isSideChain/ { print symbol }' "$work/lv2info.txt" | sort | tr '\n' ' ')"
[ "$sidechain_ports" = "audio_in_3 audio_in_4 " ] || { cat "$work/lv2info.txt"; echo "lv2info: sidechain ports are '$sidechain_ports'"; exit 1; }
optional_ports="$(awk '/^\tPort [0-9]+:/ { symbol = "" } /Symbol:/ { symbol = $2 } /connectionOptional/ && symbol ~ /^audio/ { print symbol }' "$work/lv2info.txt" | sort | tr '\n' ' ')"
[ "$optional_ports" = "audio_in_3 audio_in_4 " ] || { cat "$work/lv2info.txt"; echo "lv2info: optional audio ports are '$optional_ports'"; exit 1; }
echo "lv2info lists the key ports as sidechain"

start_jackd 256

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
