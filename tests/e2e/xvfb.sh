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

# find_window TITLE: waits up to 30 s for the visible window named TITLE, sets wid to it and WIDTH
# and HEIGHT to its size.
find_window() {
  wid=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
  [ -n "$wid" ] || fail "no $1 window within 30 s"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
}

# await_file FILE SECONDS WHAT: waits until FILE is there and not empty (WHAT, the app's input
# script has got that far); fails when the app (app_pid) ends first or SECONDS pass.
await_file() {
  for _ in $(seq 1 $(($2 * 10))); do
    [ -s "$1" ] && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "the app ended before $3"
    sleep 0.1
  done
  fail "no $3 within $2 s"
}

# await_app_exit SECONDS WHAT: waits up to SECONDS for the app (app_pid, a child of this shell) to
# end and fails unless it ends with status 0; WHAT says what should have ended it.
await_app_exit() {
  local status=""
  for _ in $(seq 1 $(($1 * 10))); do
    if ! kill -0 "$app_pid" 2>/dev/null; then wait "$app_pid"; status=$?; break; fi
    sleep 0.1
  done
  [ -n "$status" ] || fail "$2 did not quit the app"
  app_pid=""
  [ "$status" -eq 0 ] || fail "the app exited with $status"
}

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
