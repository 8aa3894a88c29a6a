#!/usr/bin/env bash
# Each built plug-in binary exports its format's entry points and nothing
# else. Hosts load many plug-ins into one process; in a host that loads them
# into the global scope, any other exported name (our engine, JUCE's template
# instances) could be bound to another loaded binary's copy of it: another
# format or version of ours, or another maker's JUCE plug-in, whose code would
# then run on our objects.
#   plugin_exports_test.sh VST3_BUNDLE LV2_BUNDLE CLAP_FILE
set -euo pipefail
check() { # NAME BINARY ALLOWED...
    local name="$1" binary="$2"; shift 2
    local exported unexpected
    exported="$(nm -D --defined-only "$binary" | awk '{ print $3 }' | sed 's/@.*//' | sort -u)"
    unexpected="$(comm -23 <(echo "$exported") <(printf '%s\n' "$@" | sort -u))"
    if [ -n "$unexpected" ]; then
        echo "$name exports more than its entry points ($(echo "$unexpected" | wc -l) names), e.g.:"
        echo "$unexpected" | head -8 | c++filt
        return 1
    fi
    for entry in "$@"; do
        grep -qx "$entry" <<< "$exported" || { echo "$name does not export $entry"; return 1; }
    done
    echo "$name exports only: $*"
}
status=0
check VST3 "$(find "$1" -name '*.so' | head -1)" GetPluginFactory ModuleEntry ModuleExit || status=1
check LV2 "$(find "$2" -name '*.so' | head -1)" lv2_descriptor lv2ui_descriptor || status=1
check CLAP "$3" clap_entry || status=1
exit $status
