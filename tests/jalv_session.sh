# Sourced by the jalv tests: a scratch folder removed on exit, a HOME and an
# LV2_PATH that show only the bundle under test, and a private dummy JACK
# server (start_jackd PERIOD [DRIVER OPTIONS]) that is stopped on exit.
#   . jalv_session.sh BUNDLE_DIR NAME
jalv_bundle="$1"
work="$(mktemp -d -t "$2.XXXXXX")"
jack_pid=""
cleanup() {
    if [ -n "$jack_pid" ]; then
        kill "$jack_pid" 2>/dev/null || true
        wait "$jack_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home"
export HOME="$work/home"
export LV2_PATH="$(dirname "$jalv_bundle")"
export JACK_DEFAULT_SERVER="$2-$$"
export JACK_NO_AUDIO_RESERVATION=1

start_jackd() { # PERIOD [dummy driver options]
    local period="$1"
    shift
    jackd --no-realtime -d dummy -r 48000 -p "$period" "$@" > "$work/jackd.log" 2>&1 &
    jack_pid=$!
    jack_wait -w -t 10 > /dev/null || { cat "$work/jackd.log"; echo "jackd did not start"; exit 1; }
}
