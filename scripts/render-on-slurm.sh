#!/usr/bin/env bash
# Renders a catalogue with mbc-render on a Slurm cluster: one job-array task
# per shard of the input list, then one job that merges the tasks' JSON reports.
#
#   scripts/render-on-slurm.sh [--tasks N] [--cpus C] [--wait] [--mbc-render PATH]
#                              [--logs DIR] [--sbatch "ARGS"]
#                              LIST -o OUT --report MERGED.jsonl [mbc-render options...]
#
# LIST holds one input path a line. Task K (Slurm's array index, from 0) renders
# inputs K, K+N, K+2N, ... with `mbc-render --shard K/N` using C cores, and writes
# MERGED.jsonl.task-K; the merge job concatenates them into MERGED.jsonl after
# every task has ended, however it ended. LIST, OUT, the report and mbc-render
# must be on a file system every node sees, at the same paths.
#
# Without --wait the script prints the two job IDs and returns. With --wait it
# returns when the merge is done, with mbc-render's codes: 0 every file rendered,
# 1 some failed (see the report's "error"), 3 all rendered but some above
# --true-peak-max.
#
# A rerun with --skip-existing renders only what is missing; the task reports
# are started afresh, so the merged report then lists the new run only.
#
# SPDX-License-Identifier: GPL-3.0-or-later
set -euo pipefail

usage() { sed -n '2,/^# SPDX/{/SPDX/d;s/^# \{0,1\}//p}' "$0" >&2; exit 2; }
die() { echo "render-on-slurm: error: $*" >&2; exit 2; }

tasks=4 cpus=1 wait=0 logs="" extra=""
render="$(command -v mbc-render || true)"
while [ $# -gt 0 ]; do
    case "$1" in
        --tasks) tasks="${2:?}"; shift 2 ;;
        --cpus) cpus="${2:?}"; shift 2 ;;
        --wait) wait=1; shift ;;
        --mbc-render) render="${2:?}"; shift 2 ;;
        --logs) logs="${2:?}"; shift 2 ;;
        --sbatch) extra="${2:?}"; shift 2 ;;
        -h|--help) usage ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || usage
list="$1"; shift

[[ "$tasks" =~ ^[1-9][0-9]*$ ]] || die "--tasks $tasks: expected a whole number from 1"
[[ "$cpus" =~ ^[1-9][0-9]*$ ]] || die "--cpus $cpus: expected a whole number from 1"
[ -x "$render" ] || die "mbc-render not found (give --mbc-render PATH)"
[ -r "$list" ] && [ -f "$list" ] || die "$list: cannot read the input list"
command -v sbatch >/dev/null || die "sbatch not found: is this a Slurm submit host?"

# The report is ours to split and merge; every other option goes to mbc-render.
report="" options=()
while [ $# -gt 0 ]; do
    case "$1" in
        --report) report="${2:?--report needs a value}"; shift 2 ;;
        --inputs|--shard|--jobs|-j) die "$1 is set per task by this script" ;;
        *) options+=("$1"); shift ;;
    esac
done
[ -n "$report" ] || die "--report MERGED.jsonl is required"
[ -d "$(dirname "$report")" ] || die "--report $report: no such directory"

absolute() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
render="$(absolute "$render")" list="$(absolute "$list")" report="$(absolute "$report")"
logs="$(absolute "${logs:-$(dirname "$report")/slurm-logs}")"
mkdir -p "$logs"
rm -f "$report".task-*

task="$(printf '%q ' "$render" --inputs "$list" --jobs "$cpus" "${options[@]}")"
task+="--shard \$SLURM_ARRAY_TASK_ID/$tasks --report $(printf '%q' "$report").task-\$SLURM_ARRAY_TASK_ID"

# shellcheck disable=SC2086 # --sbatch holds several arguments
array=$(sbatch --parsable --job-name=mbc-render --array="0-$((tasks - 1))" --cpus-per-task="$cpus" \
        --output="$logs/task-%a.log" $extra --wrap "$task")
array="${array%%;*}"

merge="for k in \$(seq 0 $((tasks - 1))); do f=$(printf '%q' "$report").task-\$k; [ -f \"\$f\" ] && cat \"\$f\"; done"
merge+=" > $(printf '%q' "$report").merging && mv $(printf '%q' "$report").merging $(printf '%q' "$report")"
waitFlag=()
[ "$wait" = 1 ] && waitFlag=(--wait)
# shellcheck disable=SC2086
merged=$(sbatch --parsable --job-name=mbc-render-merge --dependency="afterany:$array" --kill-on-invalid-dep=yes \
         --output="$logs/merge.log" $extra "${waitFlag[@]}" --wrap "$merge") || true
merged="${merged%%;*}"
echo "render-on-slurm: array job $array ($tasks tasks), merge job $merged, report $report, logs $logs"

[ "$wait" = 1 ] || exit 0
[ -f "$report" ] || { echo "render-on-slurm: error: the merge job wrote no report (see $logs/merge.log)" >&2; exit 1; }
lines=$(wc -l < "$report")
expected=$(grep -c . "$list" || true)
if [ "$lines" -lt "$expected" ] || grep -q '"status":"failed"' "$report"; then
    echo "render-on-slurm: $lines of $expected inputs reported; failures in $report" >&2
    exit 1
fi
grep -q '"status":"true peak over"' "$report" && exit 3
exit 0
