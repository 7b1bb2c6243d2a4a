#!/usr/bin/env bash
# fuzz.sh TARGET SECONDS: coverage-guided fuzzing of one reader, not part of CI.
#
# Builds tests/fuzz/TARGET.cpp as a libFuzzer fuzzer with Debian's clang under the address and
# undefined sanitizers (build-fuzz/, installing clang and its libFuzzer runtime when missing), then
# runs it for SECONDS on one core. The corpus grows in build-fuzz/corpus/TARGET, seeded with the
# target's own seeds and the files checked in under tests/fuzz/seeds/TARGET and corpus/TARGET;
# inputs that fail land in build-fuzz/artifacts/TARGET/. Several runs may start side by side: the
# build is done by one at a time. An input counts as hanging after 300 s of wall time (runs share
# loaded machines at a low priority). The exit status is libFuzzer's (0: nothing found).
#
# Environment: KS_BUILD_JOBS (parallel compile jobs, default all cores); KS_FUZZ_ARGS (more
# libFuzzer options, e.g. "-max_len=65536").
#
# fuzz.sh random_player SECONDS [FIRST_SEED]
# fuzz.sh random_player replay SEED
#   The random player (tests/player): seeded runs of the test plug-ins played as hosts and musicians
#   play them, for SECONDS, under the address and undefined sanitizers (build-asan/, the test
#   command's sanitizer build). The seeds start at FIRST_SEED (default: one drawn from the clock, so
#   that campaigns cover new seeds); the plug-ins, the workers' standard error and the summary
#   (summary.txt: the count of runs and every seed that failed, with why) land in
#   build-asan/random-player. "replay SEED" plays one seed again and prints its plan. Environment:
#   KS_PLAY_JOBS (worker processes, default 1). The exit status is the player's (0: nothing found).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:-}"
seconds="${2:-}"

if [ "$target" = random_player ]; then
  build="$root/build-asan"
  folder="$build/random-player"
  if [ "$seconds" = replay ]; then
    seed="${3:-}"
    if ! [[ "$seed" =~ ^[0-9]+$ ]]; then
      echo "usage: fuzz.sh random_player replay SEED" >&2
      exit 2
    fi
  elif ! [[ "$seconds" =~ ^[0-9]+$ ]] || ! [[ "${3:-0}" =~ ^[0-9]+$ ]]; then
    echo "usage: fuzz.sh random_player SECONDS [FIRST_SEED]   (or: fuzz.sh random_player replay SEED)" >&2
    exit 2
  fi
  "$root/scripts/deps.sh"
  mkdir -p "$build"
  (
    flock 9
    KS_BUILD_JOBS="${KS_BUILD_JOBS:-$(nproc)}"
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    cmake -S "$root" -B "$build" -G Ninja -DKS_SANITIZE=address >/dev/null
    cmake --build "$build" --parallel "$KS_BUILD_JOBS" --target ks_random_player
  ) 9>"$build/.build-lock"
  player="$build/tests/player/ks_random_player"
  mkdir -p "$folder"
  export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  if [ "$seconds" = replay ]; then
    exec "$player" --replay "$seed" --folder "$folder"
  fi
  first="${3:-$(( $(date +%s) % 1000000000 * 1000 ))}"
  status=0
  "$player" --folder "$folder" --first "$first" --seconds "$seconds" --jobs "${KS_PLAY_JOBS:-1}" \
    | tee "$folder/summary.txt" || status=$?
  exit "$status"
fi
if [ -z "$target" ] || [ -z "$seconds" ] || ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz.sh TARGET SECONDS   (targets: $(ls "$root/tests/fuzz"/*.cpp | xargs -n1 basename |
        sed -e 's/\.cpp$//' -e '/^driver$/d' | tr '\n' ' ')random_player)" >&2
  exit 2
fi
if [ "$target" = driver ] || [ ! -f "$root/tests/fuzz/$target.cpp" ]; then
  echo "fuzz.sh: no fuzz target \"$target\" in tests/fuzz" >&2
  exit 2
fi

"$root/scripts/deps.sh" clang libclang-rt-14-dev

build="$root/build-fuzz"
mkdir -p "$build"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
(
  flock 9
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKS_SANITIZE=address -DKS_LIBFUZZER=ON >/dev/null
  cmake --build "$build" --parallel "${KS_BUILD_JOBS:-$(nproc)}" --target "fuzz_$target"
) 9>"$build/.build-lock"

corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
inputs=("$corpus")
for folder in seeds corpus; do
  [ -d "$root/tests/fuzz/$folder/$target" ] && inputs+=("$root/tests/fuzz/$folder/$target")
done
# The fuzzer's working folder: a target may write scratch files.
work="$build/work/$target"
mkdir -p "$work"
cd "$work"
# shellcheck disable=SC2086
KS_FUZZ_SEEDS="$corpus" ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
  exec "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=300 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" ${KS_FUZZ_ARGS:-} "${inputs[@]}"
