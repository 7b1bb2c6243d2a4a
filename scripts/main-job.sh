#!/usr/bin/env bash
# main-job.sh BUILD_DIR: the example's first sound through the plug-in.
#
# Writes the example design (a polyphonic synthesizer) and its MIDI phrase with ksexample, exports
# the design into a copy of the plug-in library with ksexport, plays the phrase through that plug-in
# with the command-line host (kshost run) into a WAV file, and prints where the file is and its peak
# and RMS. It then plays the phrase a second time while the host automates the plug-in: the cutoff
# swept slowly over the phrase and a change to program "Bass" half way (the script ksexample
# automation writes), and prints that file's levels too. A plug-in that does not run or renders
# silence fails the job with the transcript's path. Everything lands in BUILD_DIR/example/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: main-job.sh BUILD_DIR}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

rate=44100
frames=$((rate * 6)) # the phrase lasts 4.5 seconds; the rest lets the last note die away
out="$build/example"
ksexample="$build/tools/ksexample/ksexample"
ksexport="$build/tools/ksexport"
kshost="$build/tools/kshost"
library="$build/shell/entry/kestrune.so"

for tool in "$ksexample" "$ksexport" "$kshost" "$library"; do
  if [ ! -e "$tool" ]; then
    echo "main-job: $tool is missing; build first (scripts/build.sh $(basename "$build"))" >&2
    exit 1
  fi
done

mkdir -p "$out"
design="$out/example-synth.ksd"
midi="$out/example-phrase.mid"
plugin="$out/ExampleSynth.so"
wav="$out/example-synth.wav"

"$ksexample" design "$design"
"$ksexample" midi "$midi"
"$ksexport" "$library" "$design" "$plugin"
echo "design: $design"
echo "midi: $midi"
echo "plug-in: $plugin"

# render TRANSCRIPT WAV [KSHOST OPTIONS...]: plays the phrase through the plug-in into WAV and prints its levels.
render() {
  local transcript="$out/$1" target="$2"
  shift 2
  rm -f "$target"
  if ! "$kshost" run --rate "$rate" --block 512 --frames "$frames" --midi "$midi" --out "$target" \
       --transcript "$transcript" "$@" "$plugin"; then
    echo "main-job: kshost could not run the plug-in (transcript: $transcript)" >&2
    exit 1
  fi
  local levels
  levels="$("$ksexample" levels "$target")"
  if grep -q "peak 0.000000" <<<"$levels"; then
    echo "main-job: the plug-in rendered silence (transcript: $transcript)" >&2
    exit 1
  fi
  echo "$levels"
}

render kshost-transcript.txt "$wav"
automation="$out/example-automation.txt"
"$ksexample" automation "$automation" --rate "$rate"
echo "automation: $automation (cutoff sweep, program \"Bass\" half way)"
render kshost-automated-transcript.txt "$out/example-synth-automated.wav" --changes "$automation"
