#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in the normal build, the
# readers', queues' and fuzz targets' programs under address + undefined sanitizers, and the
# concurrency tests (suites named *Threads) under the thread sanitizer. KS_TEST_QUICK=1 runs only the
# normal build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
jobs="$(nproc)"

"$root/scripts/build.sh" build
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

if [ "${KS_TEST_QUICK:-0}" != "1" ]; then
  # Under address + undefined sanitizers: the programs that read outside input (archives, designs,
  # XML, resources, WAV, MIDI, BMP, RIFF and SoundFont files, chunks, host data, plug-in libraries,
  # loaded designs built into graphs, what an X server sends), the queues, and every fuzz target. A
  # test folder joins this build by holding a file named "asan" that says what outside input its
  # program reads.
  asan_targets=()
  for marker in "$root"/tests/*/asan; do
    asan_targets+=("test_$(basename "$(dirname "$marker")")")
  done
  mapfile -t fuzz_targets < <(ls "$root/tests/fuzz"/*.cpp | xargs -n1 basename | sed -e 's/\.cpp$//' \
                                -e '/^driver$/d' -e 's/^/fuzz_/')
  asan_targets+=("${fuzz_targets[@]}")
  "$root/scripts/build.sh" build-asan address "${asan_targets[@]}"
  labels="^($(IFS='|'; echo "${asan_targets[*]}"))\$"
  (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt" \
     ctest --output-on-failure -j "$jobs" -L "$labels" \
                             -LE '^test_x11$')
  # The X11 tests: with a library's own leak suppressed, found through the allocation's full stack.
  if [ -f "$root/tests/x11/asan" ]; then
    (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 \
       LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:fast_unwind_on_malloc=0" \
       ctest --output-on-failure -j "$jobs" -L '^test_x11$')
  fi

  # Only the test programs that hold concurrency suites are built under the thread sanitizer.
  mapfile -t tsan_targets < <(grep -rlE 'TEST(_F|_P)?\([A-Za-z0-9_]*Threads,' "$root/tests" \
                                | xargs -n1 dirname | sort -u | xargs -n1 basename | sed 's/^/test_/')
  "$root/scripts/build.sh" build-tsan thread "${tsan_targets[@]}"
  (cd "$root/build-tsan" && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" -R 'Threads(\.[0-9]+)?$')
fi
