#!/usr/bin/env bash
# A catalogue rendered through a real Slurm cluster, as scripts/render-on-slurm.sh
# submits it, gives the same files as one mbc-render on one machine.
#
#   slurm_render_test.sh MBC_RENDER MBC_DEMO_SIGNAL RENDER_ON_SLURM
#
# Starts a private single-node cluster (munged, slurmctld, slurmd as this user,
# a generated key and configuration, free ports) in a temporary folder and stops
# it on the way out, whatever happens. If the machine cannot run Slurm the same
# flow runs with GNU parallel instead, and the reason is printed.
#
# SPDX-License-Identifier: GPL-3.0-or-later
set -euo pipefail
render="$1" demo="$2" submit="$3"
shards=3

S="$(mktemp -d /tmp/mbc-slurm-test.XXXXXX)"
daemonPids=()
cleanup() {
    local status=$?
    if [ -n "${SLURM_CONF:-}" ] && [ -f "$SLURM_CONF" ]; then
        scancel --quiet --full --signal=KILL --jobname=mbc-render 2>/dev/null || true
        scancel --quiet --jobname=mbc-render-merge 2>/dev/null || true
    fi
    # Our own daemons only, by the IDs they wrote.
    for f in "$S/run/slurmd.pid" "$S/run/slurmctld.pid" "$S/munge/munged.pid"; do
        [ -s "$f" ] && daemonPids+=("$(cat "$f")")
    done
    for pid in "${daemonPids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${daemonPids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$S"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() { echo "FAIL: $*" >&2; exit 1; }

# --- the catalogue: six short files, mono and stereo, three rates ---
mkdir -p "$S/audio"
rates=(44100 48000 96000)
for i in $(seq 0 5); do
    "$demo" "$S/audio/track$i.wav" --seconds "$((1 + i % 3))" --rate "${rates[$((i % 3))]}" \
            --channels "$((1 + i % 2))" --bits "$((i % 2 ? 24 : 16))" >/dev/null
done
ls "$S"/audio/*.wav > "$S/list.txt"
options=(--target-lufs -18 --true-peak-max 6)

# --- the reference: one mbc-render on this machine ---
"$render" --inputs "$S/list.txt" -o "$S/reference" "${options[@]}" >/dev/null

# --- a private single-node Slurm cluster ---
freePort() {
    # A port nothing listens on: /proc/net/tcp* list the ports in use, in hex.
    local used port
    used="$(cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk 'NR>1 {split($2, a, ":"); print a[2]}')"
    while :; do
        port=$((20000 + RANDOM % 40000))
        grep -qi "^$(printf '%04X' "$port")$" <<<"$used" || grep -qi "^$(printf '%04X' "$((port + 1))")$" <<<"$used" || break
    done
    echo "$port"
}

startSlurm() {
    for tool in munged slurmctld slurmd sbatch sinfo; do
        command -v "$tool" >/dev/null || { why="$tool is not installed (Debian packages slurm-wlm and munge)"; return 1; }
    done
    mkdir -p "$S"/{etc,spool/ctld,spool/d,log,run,munge}
    chmod 700 "$S/munge"
    dd if=/dev/urandom of="$S/munge/munge.key" bs=1024 count=1 status=none
    chmod 400 "$S/munge/munge.key"
    if ! munged --key-file="$S/munge/munge.key" --socket="$S/munge/munge.sock" --pid-file="$S/munge/munged.pid" \
                --log-file="$S/munge/munged.log" --seed-file="$S/munge/seed" -f 2>"$S/munge/start.log"; then
        why="munged did not start: $(tail -1 "$S/munge/start.log")"; return 1
    fi

    local host cpus memory port
    host="$(hostname -s)" cpus="$(nproc)"
    memory=$(( $(awk '/MemTotal/ {print $2}' /proc/meminfo) / 1024 * 9 / 10 ))
    port="$(freePort)"
    cat > "$S/etc/slurm.conf" <<EOF
ClusterName=mbctest
SlurmctldHost=$host
AuthType=auth/munge
AuthInfo=socket=$S/munge/munge.sock
CryptoType=crypto/munge
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
StateSaveLocation=$S/spool/ctld
SlurmdSpoolDir=$S/spool/d
SlurmctldPidFile=$S/run/slurmctld.pid
SlurmdPidFile=$S/run/slurmd.pid
SlurmctldLogFile=$S/log/slurmctld.log
SlurmdLogFile=$S/log/slurmd.log
SlurmctldPort=$port
SlurmdPort=$((port + 1))
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
NodeName=$host CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=main Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
    export SLURM_CONF="$S/etc/slurm.conf"
    slurmctld -c -f "$SLURM_CONF" 2>"$S/log/slurmctld.start" || { why="slurmctld did not start: $(tail -1 "$S/log/slurmctld.start")"; return 1; }
    slurmd -f "$SLURM_CONF" 2>"$S/log/slurmd.start" || { why="slurmd did not start: $(tail -1 "$S/log/slurmd.start")"; return 1; }
    for _ in $(seq 60); do
        [ "$(sinfo -h -o %t 2>/dev/null)" = idle ] && return 0
        sleep 0.5
    done
    why="the node did not become idle in 30 s: $(sinfo -h -o '%t %E' 2>&1 | head -1); $(tail -2 "$S/log/slurmctld.log" 2>/dev/null | tr '\n' ' ')"
    return 1
}

mkdir -p "$S/cluster"
why=""
if startSlurm; then
    echo "Slurm: single-node cluster up ($(sinfo -h -o '%N %c CPUs'))"
    set +e
    timeout 240 "$submit" --tasks "$shards" --wait --mbc-render "$render" --logs "$S/cluster/logs" \
        "$S/list.txt" -o "$S/cluster/out" --report "$S/cluster/report.jsonl" "${options[@]}"
    code=$?
    set -e
    [ "$code" = 0 ] || { tail -n 20 "$S"/cluster/logs/*.log "$S/log/slurmctld.log" >&2 || true; fail "render-on-slurm.sh exited $code"; }
    # Every task really ran as its own array task.
    for k in $(seq 0 $((shards - 1))); do
        [ -f "$S/cluster/report.jsonl.task-$k" ] || fail "no report from array task $k"
    done

    # A file that fails in one task: the merged report says which, the script exits 1.
    { head -2 "$S/list.txt"; echo "$S/audio/missing.wav"; } > "$S/bad-list.txt"
    mkdir -p "$S/bad"
    set +e
    timeout 240 "$submit" --tasks 2 --wait --mbc-render "$render" --logs "$S/bad/logs" \
        "$S/bad-list.txt" -o "$S/bad/out" --report "$S/bad/report.jsonl" >/dev/null 2>&1
    code=$?
    set -e
    [ "$code" = 1 ] || fail "a failed file gave exit code $code, not 1"
    grep -q '"status":"failed"' "$S/bad/report.jsonl" || fail "the failure is not in the merged report"
    [ "$(wc -l < "$S/bad/report.jsonl")" = 3 ] || fail "expected 3 lines in the merged report of the failing run"
else
    echo "Slurm cannot run here: $why"
    echo "testing the same flow with GNU parallel instead"
    command -v parallel >/dev/null || fail "neither Slurm nor GNU parallel can run: $why"
    parallel --will-cite --halt now,fail=1 "$render" --inputs "$S/list.txt" -o "$S/cluster/out" "${options[@]}" \
        --shard {}/"$shards" --report "$S/cluster/report.jsonl.task-{}" ::: $(seq 0 $((shards - 1))) >/dev/null
    cat "$S"/cluster/report.jsonl.task-* > "$S/cluster/report.jsonl"
fi

# --- the same bytes as on one machine, every input reported once ---
for f in "$S"/reference/*.wav; do
    cmp "$f" "$S/cluster/out/$(basename "$f")" || fail "$(basename "$f") differs from the one-machine render"
done
[ "$(ls "$S/cluster/out" | wc -l)" = 6 ] || fail "expected 6 outputs: $(ls "$S/cluster/out")"
[ "$(wc -l < "$S/cluster/report.jsonl")" = 6 ] || fail "expected 6 report lines"
[ "$(grep -c '"status":"ok"' "$S/cluster/report.jsonl")" = 6 ] || fail "not every file ok: $(cat "$S/cluster/report.jsonl")"
for f in "$S"/audio/*.wav; do
    [ "$(grep -c "\"input\":\"$f\"" "$S/cluster/report.jsonl")" = 1 ] || fail "$f not reported exactly once"
done
echo "PASS: 6 files in $shards shards, identical to the one-machine render"
