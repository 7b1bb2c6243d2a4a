#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in the normal build and
# under address + undefined sanitizers, and the concurrency tests (suites named *Threads) under
# the thread sanitizer. KS_TEST_QUICK=1 runs only the normal build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
jobs="$(nproc)"

"$root/scripts/build.sh" build
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

if [ "${KS_TEST_QUICK:-0}" != "1" ]; then
  "$root/scripts/build.sh" build-asan address
  (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")

  # Only the test programs that hold concurrency suites are built under the thread sanitizer.
  mapfile -t tsan_targets < <(grep -rlE 'TEST(_F|_P)?\([A-Za-z0-9_]*Threads,' "$root/tests" \
                                | xargs -n1 dirname | sort -u | xargs -n1 basename | sed 's/^/test_/')
  "$root/scripts/build.sh" build-tsan thread "${tsan_targets[@]}"
  (cd "$root/build-tsan" && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" -R 'Threads\.')
fi
