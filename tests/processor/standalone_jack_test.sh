#!/usr/bin/env bash
# Runs the Standalone app on a private dummy JACK server (as under JACK or
# PipeWire's JACK), feeds it a metronome through JACK and records what it
# sends back: the app must process audio.
#   standalone_jack_test.sh APP
set -euo pipefail
app="$1"

. "$(dirname "$0")/../jalv_session.sh" "$app" mbc-standalone-jack
start_jackd 256

# The app's audio settings: JACK, its own ports to the server's system ports,
# input not muted (the app mutes it by default against feedback).
mkdir -p "$HOME/.config"
cat > "$HOME/.config/Halvorine MBC.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML

"$app" > "$work/app.log" 2>&1 &
app_pid=$!
stop_app() { kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; }
trap 'stop_app; cleanup' EXIT

ports=""
inputs=""
outputs=""
for _ in $(seq 1 600); do # a busy machine can take a while to start the app; its ports come one by one
    ports="$(jack_lsp 2>/dev/null | grep -i '^Halvorine MBC:' || true)"
    inputs="$(grep -i ':in' <<< "$ports" | head -n 2 || true)"
    outputs="$(grep -i ':out' <<< "$ports" | head -n 2 || true)"
    [ "$(grep -c . <<< "$inputs")" -eq 2 ] && [ "$(grep -c . <<< "$outputs")" -eq 2 ] && break
    sleep 0.1
done
[ -n "$inputs" ] && [ -n "$outputs" ] || { cat "$work/app.log"; jack_lsp; echo "the app did not open its JACK ports"; exit 1; }
sleep 0.5 # let the app finish connecting to the server's own ports
echo "the app's JACK ports:"; echo "$ports"

jack_metro -b 240 -n metro > "$work/metro.log" 2>&1 &
metro_pid=$!
for _ in $(seq 1 300); do jack_lsp 2>/dev/null | grep -q '^metro:' && break; sleep 0.1; done
while IFS= read -r port; do jack_connect "metro:240_bpm" "$port"; done <<< "$inputs"

mapfile -t record <<< "$outputs"
timeout 60 jack_rec -f "$work/out.wav" -d 3 -b 16 "${record[@]}" > "$work/rec.log" 2>&1 || { cat "$work/rec.log"; echo "jack_rec failed"; exit 1; }
kill "$metro_pid" 2>/dev/null || true

if python3 - "$work/out.wav" <<'PY'
import struct, sys, wave
w = wave.open(sys.argv[1])
frames = w.readframes(w.getnframes())
samples = struct.unpack('<%dh' % (len(frames) // 2), frames)
peak = max(abs(s) for s in samples) / 32768.0
print('recorded %.2f s from the app, peak %.3f' % (w.getnframes() / w.getframerate(), peak))
sys.exit(0 if peak > 0.01 else 1)
PY
then
    echo "the app processed audio through JACK"
else
    cat "$work/app.log" "$work/rec.log" "$work/metro.log"; jack_lsp -c
    echo "nothing came back from the app"
    exit 1
fi
