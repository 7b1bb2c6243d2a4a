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
  # XML, resources, WAV, MIDI and BMP files, chunks, host data, plug-in libraries, loaded designs built
  # into graphs), the queues, and every fuzz target.
  asan_targets=(test_archive test_design test_document test_xml test_hostio test_platform test_messaging
                test_patchmem test_graph test_shell test_vst2 test_drawing)
  mapfile -t fuzz_targets < <(ls "$root/tests/fuzz"/*.cpp | xargs -n1 basename | sed -e 's/\.cpp$//' \
                                -e '/^driver$/d' -e 's/^/fuzz_/')
  asan_targets+=("${fuzz_targets[@]}")
  "$root/scripts/build.sh" build-asan address "${asan_targets[@]}"
  labels="^($(IFS='|'; echo "${asan_targets[*]}"))\$"
  (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -L "$labels")

  # Only the test programs that hold concurrency suites are built under the thread sanitizer.
  mapfile -t tsan_targets < <(grep -rlE 'TEST(_F|_P)?\([A-Za-z0-9_]*Threads,' "$root/tests" \
                                | xargs -n1 dirname | sort -u | xargs -n1 basename | sed 's/^/test_/')
  "$root/scripts/build.sh" build-tsan thread "${tsan_targets[@]}"
  (cd "$root/build-tsan" && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" -R 'Threads\.')
fi
