#!/usr/bin/env bash
# random-user.sh [--runs N] [--seed FIRST] [--actions N] [--jobs J] [--asan]
#
# Plays the random user at the editor (tests/x11/RandomUserTest.cpp) N times (default 100) from the
# seed FIRST (default 1), each run with N actions (default 40), in J processes at once (default 2),
# each with an X server of its own; --asan plays them in the address-sanitizer build (build-asan/).
# --seed N alone plays that one run again. Builds what it needs first. Prints each failing run with
# its seed, then "random user: N runs, F failed"; the status is 1 when any run failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs=""
first=1
seeded=0
actions=40
jobs=2
dir=build
san=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --seed) first="$2"; seeded=1; shift 2 ;;
    --actions) actions="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --asan) dir=build-asan; san=address; shift ;;
    -h|--help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "random-user.sh: unknown argument $1 (see random-user.sh --help)" >&2; exit 2 ;;
  esac
done
if [ -z "$runs" ]; then
  # A seed named alone is one run played again.
  if [ "$seeded" = 1 ]; then runs=1; else runs=100; fi
fi
"$root/scripts/build.sh" "$dir" "$san" test_x11 >/dev/null
program="$root/$dir/tests/test_x11"
# The folder runs are kept in is made if it is not there, and named whole for the test processes.
if [ -n "${KS_RANDOM_USER_KEEP:-}" ]; then
  mkdir -p "$KS_RANDOM_USER_KEEP"
  KS_RANDOM_USER_KEEP="$(cd "$KS_RANDOM_USER_KEEP" && pwd)"
  export KS_RANDOM_USER_KEEP
fi
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
per=$(( (runs + jobs - 1) / jobs ))
pids=()
for ((j = 0; j < jobs; j++)); do
  start=$(( first + j * per ))
  count=$(( runs - j * per ))
  [ "$count" -gt "$per" ] && count=$per
  [ "$count" -le 0 ] && break
  KS_RANDOM_USER_RUNS=$count KS_RANDOM_USER_SEED=$start KS_RANDOM_USER_ACTIONS=$actions \
    ASAN_OPTIONS=detect_leaks=0 "$program" --gtest_filter='RandomUser.*' >"$logs/$j.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
failed=0
for log in "$logs"/*.log; do
  if grep -q "^random user [0-9]* (" "$log"; then
    # Each failure: from its first line to its line saying how to play it again.
    sed -n '/^random user [0-9]* (/,/^play it again/p' "$log"
  fi
  if ! grep -q "^random user: " "$log"; then
    echo "random-user.sh: a test process ended early:"; tail -20 "$log"; failed=$((failed + 1))
  fi
  n=$(grep -c "^random user [0-9]* (" "$log" || true)
  failed=$((failed + n))
done
echo "random user: $runs runs from seed $first ($actions actions each), $failed failed"
[ "$failed" -eq 0 ]
