# Sourced by the window tests: a virtual X display of their own.
#
# start_xvfb GEOMETRY FIRST LAST: starts Xvfb (screen GEOMETRY, e.g. 1280x2048x24) on the first
# free display number from FIRST to LAST, sets xvfb_pid, exports DISPLAY and waits until it
# answers. Needs $work (its log goes there) and a fail function.
start_xvfb() {
  local display="" n
  # A free display number; -displayfd would need a newer Xvfb handshake than we rely on.
  for n in $(seq "$2" "$3"); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || fail "no free X display number"
  Xvfb "$display" -screen 0 "$1" -nolisten tcp >"$work/xvfb.txt" 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  for _ in $(seq 1 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.txt")"
    sleep 0.1
  done
  xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb on $display does not answer"
}
