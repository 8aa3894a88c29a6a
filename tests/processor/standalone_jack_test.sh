#!/usr/bin/env bash
# Runs the Standalone app on a private dummy JACK server (as under JACK or
# PipeWire's JACK) with four inputs, feeds it a metronome through JACK and
# records what it sends back: the app must process audio. Its saved settings
# switch the sidechain on; a loud tone on inputs 3 and 4 (the key) must then
# duck the metronome, which passes untouched while the key is silent.
#   standalone_jack_test.sh APP
set -euo pipefail
app="$1"

. "$(dirname "$0")/../jalv_session.sh" "$app" mbc-standalone-jack
start_jackd 256 -C 4 -P 2

# The app's audio settings: JACK with all four inputs, its own ports to the
# server's system ports, input not muted (the app mutes it by default against
# feedback). Its state: the sidechain on, every band at threshold -30 dB,
# ratio 8, attack 1 ms, written as the app saves it (JUCE's base-64 of the
# plug-in's state).
mkdir -p "$HOME/.config"
state="$(python3 - <<'PY'
import struct
params = {"UseSidechain": 1.0}
for b in range(1, 5):
    params.update({"Band%dThreshold" % b: -30.0, "Band%dRatio" % b: 8.0, "Band%dAttack" % b: 1.0})
xml = '<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS>%s</PARAMETERS>' % "".join(
    '<PARAM id="%s" value="%s"/>' % (k, v) for k, v in sorted(params.items()))
text = xml.encode() + b"\0"
data = b"\x01" + struct.pack("<II", 0x21324356, len(text)) + text
alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = int.from_bytes(data, "little")
print("%d.%s" % (len(data), "".join(alphabet[(bits >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6))))
PY
)"
cat > "$HOME/.config/Halvorine MBC.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256" audioDeviceInChans="1111"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="filterState" val="$state"/>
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
    inputs="$(grep -i ':in' <<< "$ports" | head -n 4 || true)"
    outputs="$(grep -i ':out' <<< "$ports" | head -n 2 || true)"
    [ "$(grep -c . <<< "$inputs")" -eq 4 ] && [ "$(grep -c . <<< "$outputs")" -eq 2 ] && break
    sleep 0.1
done
[ "$(grep -c . <<< "$inputs")" -eq 4 ] && [ -n "$outputs" ] || { cat "$work/app.log"; jack_lsp; echo "the app did not open its four inputs and two outputs"; exit 1; }
sleep 0.5 # let the app finish connecting to the server's own ports
echo "the app's JACK ports:"; echo "$ports"
mapfile -t in_ports <<< "$inputs"
mapfile -t record <<< "$outputs"

client_up() { for _ in $(seq 1 300); do jack_lsp 2>/dev/null | grep -q "^$1:" && return 0; sleep 0.1; done; return 1; }

jack_metro -b 240 -n metro > "$work/metro.log" 2>&1 &
metro_pid=$!
client_up metro
jack_connect "metro:240_bpm" "${in_ports[0]}"
jack_connect "metro:240_bpm" "${in_ports[1]}"

# Level of the clicks the app sends back over three seconds: the median of
# the peaks of the 20 ms stretches that have sound (a dummy server's timing
# can drop or repeat a stretch now and then).
record_level() {
    timeout 60 jack_rec -f "$work/$1.wav" -d 3 -b 16 "${record[@]}" > "$work/rec.log" 2>&1 || { cat "$work/rec.log"; echo "jack_rec failed"; exit 1; }
    python3 - "$work/$1.wav" <<'PY'
import statistics, struct, sys, wave
w = wave.open(sys.argv[1])
frames = w.readframes(w.getnframes())
samples = [abs(s) / 32768.0 for s in struct.unpack('<%dh' % (len(frames) // 2), frames)]
stretch = 2 * 960
peaks = [max(samples[i:i + stretch]) for i in range(0, len(samples), stretch)]
print(statistics.median([p for p in peaks if p > 0.005] or [0.0]))
PY
}

plain="$(record_level plain)"
echo "metronome back from the app, key silent: level $plain"
if ! python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0.01 else 1)" "$plain"; then
    cat "$work/app.log" "$work/rec.log" "$work/metro.log"; jack_lsp -c
    echo "nothing came back from the app"
    exit 1
fi
echo "the app processed audio through JACK"

# The key: the metronome's pitch, loud, a 10 ms gap every three seconds.
jack_metro -b 20 -f 880 -A 1.0 -D 2990 -a 1 -d 1 -n key > "$work/key.log" 2>&1 &
client_up key
jack_connect "key:20_bpm" "${in_ports[2]}"
jack_connect "key:20_bpm" "${in_ports[3]}"
sleep 0.3
ducked="$(record_level ducked)"
echo "metronome back from the app, key on inputs 3 and 4: level $ducked"
if python3 -c "import sys; sys.exit(0 if float(sys.argv[2]) < 0.25 * float(sys.argv[1]) else 1)" "$plain" "$ducked"; then
    echo "the key on inputs 3 and 4 ducks the audio by more than 12 dB"
else
    jack_lsp -c
    echo "the key on inputs 3 and 4 did not duck the audio"
    exit 1
fi

# The key alone: never heard.
jack_disconnect "metro:240_bpm" "${in_ports[0]}"
jack_disconnect "metro:240_bpm" "${in_ports[1]}"
sleep 0.3
alone="$(record_level alone)"
echo "the app's output with the key alone: level $alone"
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) == 0.0 else 1)" "$alone" || { echo "the key is heard"; exit 1; }
