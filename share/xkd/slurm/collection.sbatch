#!/bin/bash
# Converts a collection as a Slurm job array: array task I converts share I/N of a plan made by
# `xkd collection plan` into OUT, with `xkd collection run PLAN --out OUT --shard I/N`.
#
#   sbatch --array=0-3 collection.sbatch PLAN OUT 4          # N = 4 tasks, 0 to 3
#   sbatch --array=0-3 --export=ALL,PLAN=plan.jsonl,OUT=out,N=4 collection.sbatch
#
# PLAN, OUT and N are the script's three arguments, or else the variables of those names. N is the
# number of shares the plan is cut into, the array's size when first submitted; it is given
# explicitly because Slurm's own count of the array's tasks is the size of this submission, and a
# resubmission of some shares (`sbatch --array=1,3 collection.sbatch PLAN OUT 4`) must cut the
# plan the same way. The array's indexes are the shares, 0 to N-1.
#
# Other variables (set them in your environment before sbatch, which passes them on, or in
# --export):
#   XKD      the xkd tool to run (default: the `xkd` found on PATH on the node)
#   FORMATS  the outputs to write, as for --formats (default: xkd's, all of mov, mp4, mkv, png,
#            info and original)
#
# PLAN and OUT must be on a file system that every node sees at the same path (OUT is shared by
# all the tasks). Each task converts as many documents at once as the processors Slurm gives it
# (--cpus-per-task below). A task can be cancelled, requeued or run again at any time: `run`
# passes over every document already done and converts only the rest, and a document that a
# killed task left unfinished is converted again; two tasks never convert the same document at
# once, even if the same share is submitted twice.
#
# When the array has ended, the collection's state (exit status 0 once every document is done):
#   sbatch --dependency=afterany:JOBID --wrap 'xkd collection status OUT'
# or, on the login node, `xkd collection status OUT`; then `xkd collection verify OUT`.
#
# Change these to suit the cluster; options given to sbatch override them.
#SBATCH --job-name=xkd-collection
#SBATCH --cpus-per-task=4
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=xkd-collection-%A_%a.out
set -euo pipefail

plan=${1:-${PLAN:-}}
out=${2:-${OUT:-}}
shares=${3:-${N:-}}
xkd=${XKD:-xkd}

if [ -z "$plan" ] || [ -z "$out" ] || [ -z "$shares" ]; then
  echo "collection.sbatch: give PLAN, OUT and N (the number of shares), as arguments or variables" >&2
  exit 2
fi
case $shares in
  *[!0-9]* | 0*) echo "collection.sbatch: N must be a number of shares, not \"$shares\"" >&2; exit 2 ;;
esac
if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "collection.sbatch: not an array task: submit it with sbatch --array=0-$((shares - 1))" >&2
  exit 2
fi
if [ "$SLURM_ARRAY_TASK_ID" -ge "$shares" ]; then
  echo "collection.sbatch: array task $SLURM_ARRAY_TASK_ID is not a share of $shares (0 to $((shares - 1)))" >&2
  exit 2
fi

options=(--out "$out" --shard "$SLURM_ARRAY_TASK_ID/$shares")
[ -n "${SLURM_CPUS_PER_TASK:-}" ] && options+=(--jobs "$SLURM_CPUS_PER_TASK")
[ -n "${FORMATS:-}" ] && options+=(--formats "$FORMATS")

echo "collection.sbatch: share $SLURM_ARRAY_TASK_ID/$shares of $plan into $out on ${SLURMD_NODENAME:-$(hostname)}," \
  "job ${SLURM_ARRAY_JOB_ID:-}_$SLURM_ARRAY_TASK_ID, run ${SLURM_RESTART_COUNT:-0}, $(date -u +%FT%TZ)"
exec "$xkd" collection run "$plan" "${options[@]}"
