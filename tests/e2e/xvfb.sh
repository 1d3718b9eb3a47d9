# Sourced by the window tests: a virtual X display of their own, and what every window test sets
# up around it.

# skip_without_xvfb: exits 77 (ctest's skip) with a message when Xvfb or xdotool is missing.
skip_without_xvfb() {
  local tool
  for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed (scripts/install-deps installs it)"
      exit 77
    fi
  done
}

# kill_on_exit: when the test ends, the app, the widget host and Xvfb it started (app_pid,
# host_pid, xvfb_pid) are stopped and $work is removed.
kill_on_exit() {
  xvfb_pid=""
  app_pid=""
  host_pid=""
  trap '[ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
        [ -n "$host_pid" ] && kill -KILL "$host_pid" 2>/dev/null
        [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
        rm -rf "$work"' EXIT
}

# window_test_setup [WHAT]: a new $work folder removed at the end (kill_on_exit), a fail function
# that prints the last lines of $work/out.txt (WHAT's output, "app" unless given) and the compute
# device's kernel cache.
window_test_setup() {
  work=$(mktemp -d)
  kill_on_exit
  output_of="${1:-app}"
  fail() {
    echo "FAIL: $*"
    [ -f "$work/out.txt" ] && { echo "--- $output_of output"; tail -n 40 "$work/out.txt"; }
    exit 1
  }
  export POCL_CACHE_DIR="${POCL_CACHE_DIR:-/tmp/pocl-cache}"
  mkdir -p "$POCL_CACHE_DIR"
}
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
