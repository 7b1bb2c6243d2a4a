#!/usr/bin/env bash
# qtractor-trial.sh [--drags N] [--pause MS] [--runs N] [--keys N] [--typed N] [--build DIR] [--keep DIR]
#                   [--library LIB] [--defer]
#
# A trial with a real host, not run by CI: the example, as the main job exports it, in Qtractor 0.9.31 (Debian's)
# with Cutoff's automation curve armed to play and to record, the transport rolling, the plug-in's editor open,
# played by a hand of XTest (xdotool) on a private Xvfb display, JACK's dummy driver as the sound card. The
# plug-in sits behind kstap (tools/kstap), which writes every call between Qtractor and it with its time.
#   --drags N   N drags (default 16), each after Cutoff was typed back to 5.50: 20 px down (5.50 to 3.50), a
#               pixel every 40 ms, then the release; --pause MS: the hand rests MS ms after the 10th pixel
#   --runs N    N runs of the wheel (5 notches down over Cutoff, 80 ms apart; default 4)
#   --keys N    N holds of the Down key on Cutoff (clicked first), 1.5 s each (default 4)
#   --typed N   N values typed into Cutoff's box and given by Return (default 4)
# Each gesture starts 1.5 s after the hand's last input of the one before. Then the session is saved, and
# scripts/qtractor-trial/analyse.py judges each gesture: where the hand left Cutoff (its last value told), what the
# plug-in plays just before the next gesture (the engine's value, which the knob shows) and what Qtractor's saved
# curve holds 0.5 s after the end edit. It prints a line per gesture and "drags: S of N stayed where the hand left
# them" (likewise for the others); the status is 1 when any gesture did not stay.
#   --defer     an experiment: kstap holds the plug-in's edits made inside Qtractor's setParameter and makes them
#               at the start of its next editor idle
#   --build     the build folder with kestrune.so, ksexample, ksexport and kstap (default build/, made when missing)
#   --library   the plain plug-in library the example is exported from (default: the build's)
#   --keep DIR  keeps the session, the logs and a screenshot there (default: a temporary folder, removed)
# Installs qtractor, jackd2, xdotool, xvfb and imagemagick when missing (as root).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
drags=16
pause=0
runs=4
keys=4
typed=4
build="$root/build"
keep=""
defer=""
library=""
while [ $# -gt 0 ]; do
  case "$1" in
    --drags) drags="$2"; shift 2 ;;
    --pause) pause="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --keys) keys="$2"; shift 2 ;;
    --typed) typed="$2"; shift 2 ;;
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    --library) library="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    --defer) defer=1; shift ;;
    -h|--help) sed -n '2,24s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "qtractor-trial.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

missing=""
for tool in qtractor:qtractor jackd:jackd2 xdotool:xdotool Xvfb:xvfb import:imagemagick cc:gcc; do
  command -v "${tool%%:*}" >/dev/null || missing="$missing ${tool#*:}"
done
if [ -n "$missing" ]; then
  echo "qtractor-trial: installing$missing"
  echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections
  DEBIAN_FRONTEND=noninteractive apt-get install -y $missing >/dev/null
fi
for target in kestrune.so:shell/entry/kestrune.so ksexample:tools/ksexample ksexport:tools/ksexport \
              kstap.so:tools/kstap.so; do
  [ -e "$build/${target#*:}" ] || { "$root/scripts/build.sh" "$build" "" kestrune ksexample ksexport kstap; break; }
done
[ -n "$library" ] || library="$build/shell/entry/kestrune.so"

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  work="$(cd "$keep" && pwd)"
else
  work="$(mktemp -d)"
fi
pids=()
stop_all() {
  local i
  # Qtractor would ask whether to save; JACK's server leaves its name behind unless it ends by itself.
  if [ -n "${qtractor_pid:-}" ]; then
    kill -9 "$qtractor_pid" 2>/dev/null || true
    wait "$qtractor_pid" 2>/dev/null || true
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  sleep 1
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -9 "${pids[$i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[$i]}" 2>/dev/null || true; done
  [ -n "$keep" ] || rm -rf "$work"
}
trap stop_all EXIT

# The example as the main job exports it, behind kstap.
"$build/tools/ksexample" design "$work/example.ksd" >/dev/null
"$build/tools/ksexport" "$library" "$work/example.ksd" "$work/ExampleSynth.so" >/dev/null
mkdir -p "$work/vst" "$work/home" "$work/run"
chmod 700 "$work/run"
cp "$build/tools/kstap.so" "$work/vst/ExampleSynthTap.so"
rm -f "$work"/tap-*.log
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
export KSTAP_PLUGIN="$work/ExampleSynth.so" KSTAP_LOG="$work/tap-%p.log" KSTAP_PARAM=1
if [ -n "$defer" ]; then export KSTAP_DEFER=1; else unset KSTAP_DEFER; fi
export LXVST_PATH="$work/vst" VST2_PATH="$work/vst" VST_PATH="$work/vst"
export JACK_NO_AUDIO_RESERVATION=1

# Qtractor's MIDI engine needs the ALSA sequencer; a machine without sound hardware gets a stand-in.
preload=""
if [ ! -e /dev/snd/seq ]; then
  cc -shared -fPIC -O2 -o "$work/fake-seq.so" "$root/scripts/qtractor-trial/fake-seq.c"
  preload="$work/fake-seq.so"
fi

exec 5> >(cat >"$work/display")
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 5>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
# JACK keeps a few servers' names in shared memory, a killed one's for good: one name per display.
export JACK_DEFAULT_SERVER="kstrial${DISPLAY#:}"
jackd --no-realtime -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "starting" "$work/jackd.log" 2>/dev/null && break; sleep 0.1; done
grep -q "starting" "$work/jackd.log" || { echo "qtractor-trial: JACK did not start ($work/jackd.log)" >&2; exit 1; }
sleep 1

python3 "$root/scripts/qtractor-trial/session.py" "$work/session" "$work/vst/ExampleSynthTap.so" 0.55
LD_PRELOAD="$preload" qtractor "$work/session/trial.qtr" >"$work/qtractor.log" 2>&1 &
qtractor_pid=$!

# wait_window NAME: the id of the first window whose name holds NAME, once it shows (60 s at most).
wait_window() {
  local id=""
  for _ in $(seq 600); do
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "qtractor-trial: no window \"$1\" showed" >&2
  return 1
}
main="$(wait_window "trial.qtr")"
sleep 2
eval "$(xdotool getwindowgeometry --shell "$main")"
mainx=$X mainy=$Y
# The plug-in's entry in the track's list opens its editor.
xdotool mousemove $((mainx + 180)) $((mainy + 179)) click --repeat 2 --delay 80 1
editor="$(wait_window "Example Synth - Track 1")"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$editor")"
knobx=$((X + 39)) knoby=$((Y + 93)) boxx=$((X + 39)) boxy=$((Y + 118))

gesture() { echo "$1 $(date +%s.%N)" >>"$work/gestures.txt"; }
drag() {
  local chain="mousemove $knobx $knoby sleep 0.2 mousedown 1" i
  for i in $(seq 1 20); do
    chain="$chain sleep 0.04 mousemove_relative 0 1"
    if [ "$i" = 10 ] && [ "$pause" != 0 ]; then chain="$chain sleep $(awk "BEGIN{print $pause/1000}")"; fi
  done
  gesture drag
  xdotool $chain sleep 0.04 mouseup 1
}
typed() {
  gesture typed
  xdotool mousemove $boxx $boxy click --repeat 2 --delay 60 1 sleep 0.2 type "$1"
  xdotool key Return
}
wheel() {
  local chain="mousemove $knobx $knoby sleep 0.1" i
  for i in 1 2 3 4 5; do chain="$chain click 5 sleep 0.08"; done
  gesture wheel
  xdotool $chain
}
held() {
  gesture key
  xdotool mousemove $knobx $knoby click 1 sleep 0.5 keydown Down sleep 1.5 keyup Down
}
rest() { sleep 1.5; }

# Rolling.
xdotool mousemove $((mainx + 240)) $((mainy + 77)) click 1
sleep 2
for ((k = 0; k < drags; k++)); do
  typed 5.5; rest
  drag; rest
done
for ((k = 0; k < runs; k++)); do typed 5.5; rest; wheel; rest; done
for ((k = 0; k < keys; k++)); do typed 5.5; rest; held; rest; done
values=(4.25 6.8 2.5 7.75 3.1 5.05 8.4 1.95)
for ((k = 0; k < typed; k++)); do typed "${values[$((k % 8))]}"; rest; done
import -window root "$work/end.png" 2>/dev/null || true
# Stopped, and saved.
xdotool mousemove $((mainx + 208)) $((mainy + 77)) click 1
sleep 1
before="$(stat -c %Y.%y "$work/session/trial.qtr")"
xdotool mousemove $((mainx + 600)) $((mainy + 560)) click 1 sleep 0.3 key ctrl+s
for _ in $(seq 300); do
  [ "$(stat -c %Y.%y "$work/session/trial.qtr")" != "$before" ] && break
  sleep 0.1
done
sleep 1
python3 "$root/scripts/qtractor-trial/analyse.py" "$work"
