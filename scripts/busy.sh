#!/usr/bin/env bash
# busy.sh [--cores LIST] [--per-core N] COMMAND [ARGUMENT...]: runs COMMAND on a busy machine.
#
# Starts N busy loops (3 unless given) for each core of LIST (every core unless given, as taskset's
# list: "4-7", "0,2"), each pinned to those cores, runs COMMAND pinned to the same cores beside them,
# and stops the loops when COMMAND ends, however it ends (its status is the script's). The tests must
# pass so, only slower:
#
#   bash scripts/busy.sh bash scripts/test.sh
#   bash scripts/busy.sh --cores 4-7 bash -c 'cd build-asan && ctest -j4 -L "^test_x11$"'
set -euo pipefail
cores=""
per_core=3
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="${2:?--cores needs a list}"; shift 2 ;;
    --per-core) per_core="${2:?--per-core needs a number}"; shift 2 ;;
    --) shift; break ;;
    -*) echo "busy.sh: unknown option $1 (usage: busy.sh [--cores LIST] [--per-core N] COMMAND...)" >&2
        exit 2 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "busy.sh: no command (usage: busy.sh [--cores LIST] [--per-core N] COMMAND...)" >&2
  exit 2
fi
if [ -z "$cores" ]; then
  cores="0-$(($(nproc --all) - 1))"
fi
# The number of cores LIST names.
count=0
IFS=, read -ra ranges <<<"$cores"
for range in "${ranges[@]}"; do
  case "$range" in
    *-*) count=$((count + ${range#*-} - ${range%-*} + 1)) ;;
    *) count=$((count + 1)) ;;
  esac
done
loops=()
stop_loops() {
  for pid in "${loops[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${loops[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  loops=()
}
trap stop_loops EXIT
trap 'exit 130' INT TERM
for _ in $(seq $((count * per_core))); do
  taskset -c "$cores" sh -c 'while :; do :; done' &
  loops+=("$!")
done
echo "busy.sh: ${#loops[@]} busy loops on cores $cores" >&2
status=0
taskset -c "$cores" "$@" || status=$?
exit "$status"
