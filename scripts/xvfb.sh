# Sourced by a script that needs an X display of its own (the main job); not run by itself.
#
# xvfb_start LOG: starts Xvfb on a free display (it names the display through -displayfd) with its output in
# LOG, and waits for it to name the display for as long as Xvfb lives, up to KS_XVFB_WAIT_SECONDS (180
# unless set: a busy machine may take a minute), saying every 10 s that it still waits. On success it sets
# xvfb_display (":N") and returns 0, Xvfb left running; otherwise it sets xvfb_failure to what happened
# (Xvfb ended, with its status and the last line of LOG, or it named no display within the bound and was
# stopped) and returns 1.
# xvfb_stop: stops the Xvfb that xvfb_start left running (nothing when none runs).
# The messages start with xvfb_who (the calling script's name unless set).

xvfb_pid=""
xvfb_display=""
xvfb_failure=""
xvfb_who="${xvfb_who:-$(basename "$0" .sh)}"

xvfb_start() {
  local log="$1" bound="${KS_XVFB_WAIT_SECONDS:-180}" displayfile status=0 last
  xvfb_display=""
  xvfb_failure=""
  displayfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" >"$log" 2>&1 &
  xvfb_pid=$!
  local began=$SECONDS told=$SECONDS
  while [ ! -s "$displayfile" ]; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      # It may have named its display just before it ended.
      [ -s "$displayfile" ] && break
      wait "$xvfb_pid" 2>/dev/null || status=$?
      xvfb_pid=""
      last="$(tail -n 1 "$log" 2>/dev/null || true)"
      if [ "$status" -gt 128 ]; then
        xvfb_failure="Xvfb was ended by signal $((status - 128)) before it named a display"
      else
        xvfb_failure="Xvfb ended with status $status before it named a display"
      fi
      if [ -n "$last" ]; then
        xvfb_failure+=" (its output, in $log, ends: $last)"
      else
        xvfb_failure+=" (it wrote nothing)"
      fi
      rm -f "$displayfile"
      return 1
    fi
    if [ $((SECONDS - began)) -ge "$bound" ]; then
      xvfb_stop
      xvfb_failure="Xvfb named no display within $bound s (KS_XVFB_WAIT_SECONDS) and was stopped (its output: $log)"
      rm -f "$displayfile"
      return 1
    fi
    if [ $((SECONDS - told)) -ge 10 ]; then
      echo "$xvfb_who: waiting for Xvfb to name its display ($((SECONDS - began)) s so far, at most $bound s)"
      told=$SECONDS
    fi
    sleep 0.1
  done
  xvfb_display=":$(head -n 1 "$displayfile")"
  rm -f "$displayfile"
  if [ "$((SECONDS - began))" -ge 10 ]; then
    echo "$xvfb_who: Xvfb named its display $xvfb_display after $((SECONDS - began)) s"
  fi
  return 0
}

xvfb_stop() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
