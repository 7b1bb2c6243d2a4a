#!/usr/bin/env bash
# main-job.sh BUILD_DIR: the example's first sound through the plug-in.
#
# Writes the example design (a polyphonic synthesizer) and its MIDI phrase with ksexample, exports
# the design into a copy of the plug-in library with ksexport, plays the phrase through that plug-in
# with the command-line host (kshost run) into a WAV file, and prints where the file is and its peak
# and RMS. It then plays the phrase a second time while the host automates the plug-in: the cutoff
# swept slowly over the phrase and a change to program "Bass" half way (the script ksexample
# automation writes), and prints that file's levels too. A plug-in that does not run or renders
# silence fails the job with the transcript's path. Last, on an X display of its own (Xvfb, when
# installed, waited for as long as it lives within a bound: scripts/xvfb.sh; else the session's DISPLAY),
# it opens the plug-in's editor with kshost editor and saves example-editor.png (the design carries its
# skin: no skins folder is needed beside the plug-in); without a display it says the screenshot was
# skipped and truly why (Xvfb ended, with its status, or named no display within the bound). Everything
# lands in BUILD_DIR/example/; the job ends with a summary naming the files to listen to and the picture
# to look at.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: main-job.sh BUILD_DIR}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

rate=44100
# The phrase's last note-off is at 3.5 s and its release has died away by 3.7 s: 4 s leave a short tail.
frames=$((rate * 4))
out="$build/example"
ksexample="$build/tools/ksexample"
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

# The editor's picture, on a display of the job's own when Xvfb is installed.
png="$out/example-editor.png"
rm -rf "$out/skins" # left by earlier jobs: the design carries its skin
rm -f "$png"
display=""
xvfb_who=main-job
# shellcheck source=scripts/xvfb.sh
source "$root/scripts/xvfb.sh"
trap xvfb_stop EXIT
skipped=""
if command -v Xvfb >/dev/null 2>&1; then
  # A busy machine may take a while to start Xvfb: the job waits as long as Xvfb lives (within a bound).
  if xvfb_start "$out/xvfb.log"; then
    display="$xvfb_display"
  else
    skipped="$xvfb_failure"
  fi
elif [ -n "${DISPLAY:-}" ]; then
  display="$DISPLAY"
else
  skipped="no X display: Xvfb is not installed (scripts/deps.sh installs it) and DISPLAY is not set"
fi
if [ -n "$display" ]; then
  if DISPLAY="$display" "$kshost" editor --frames 4410 --png "$png" \
       --transcript "$out/kshost-editor-transcript.txt" "$plugin" && [ -s "$png" ]; then
    echo "editor screenshot: $png"
  else
    echo "main-job: kshost could not show the plug-in's editor (transcript: $out/kshost-editor-transcript.txt)" >&2
    exit 1
  fi
fi
xvfb_stop
if [ -n "$skipped" ]; then
  echo "editor screenshot skipped: $skipped"
fi

echo
echo "Done. Listen to:"
echo "  $wav"
echo "      the example synthesizer playing its phrase"
echo "  $out/example-synth-automated.wav"
echo "      the same phrase while the host sweeps the cutoff and changes to program \"Bass\" half way"
if [ -s "$png" ]; then
  echo "Look at:"
  echo "  $png"
  echo "      the plug-in's editor (its panel with seven knobs)"
fi
echo "The plug-in: $plugin (it carries its design and its skin; copy it into a VST 2 host's folder)"
