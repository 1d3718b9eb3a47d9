#!/usr/bin/env bash
# Launches the app headless, stops it with SIGTERM, and checks its lines, files and exit codes.
set -u
velmora="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$velmora" --headless --home "$home" >"$home/out.txt" 2>&1 &
pid=$!
# Waits for a line to appear in a file; a loaded machine may take long, CTest's time-out bounds it.
wait_for() {
  until grep -q "$1" "$2" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
}
wait_for "ATT: " "$home/out.txt" || fail "the app ended before its launch lines: $(cat "$home/out.txt")"
kill -TERM "$pid"
wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
grep -qx "ATT: Negato o non richiesto" "$home/out.txt" || fail "missing tracking line: $(cat "$home/out.txt")"
[ -s "$home/Services/app-events.jsonl" ] || fail "no app-events file"
grep -q '"activateApp"' "$home/Services/app-events.jsonl" || fail "app was not activated with the app-events client"

"$velmora" --headless --home "$home" --intent "Nope" >/dev/null 2>&1; s=$?
[ "$s" -eq 2 ] || fail "unknown intent gave $s"
"$velmora" --headless --home "$home" --intent "Set Exposure Time" --exposure-time five >/dev/null 2>&1; s=$?
[ "$s" -eq 2 ] || fail "non-numeric exposure time gave $s"

# Usage errors and unusable cameras stop at once with exit 2, the reason first.
expect_error() {  # expected-first-line args...
  local want="$1"; shift
  timeout 20 "$velmora" --headless --home "$home" "$@" >"$home/e-out.txt" 2>"$home/e-err.txt"; local s=$?
  [ "$s" -eq 2 ] || fail "$* gave $s, not 2"
  [ "$(head -n 1 "$home/e-err.txt")" = "velmora: $want" ] || fail "$*: first line \"$(head -n 1 "$home/e-err.txt")\""
  [ ! -s "$home/e-out.txt" ] || fail "$*: wrote to standard output: $(cat "$home/e-out.txt")"
}
expect_error '--exposure-time belongs to the intent "Set Exposure Time": give --intent "Set Exposure Time" with it' --exposure-time 5
expect_error 'camera: unknown camera "webcam" (expected synthetic, file:PATH or v4l2:/dev/videoN)' --camera webcam
expect_error "camera: the video file $home/none.mp4 does not exist" --camera "file:$home/none.mp4"
expect_error "camera: the device /dev/video-none does not exist" --camera v4l2:/dev/video-none
expect_error 'unknown library command "frob" (the commands are import, list and check)' library frob

printf '{ broken' > "$home/Preferences.json"
"$velmora" --headless --home "$home" >"$home/out2.txt" 2>&1 &
pid=$!
wait_for "ATT: " "$home/out2.txt" || fail "the app ended before its launch lines: $(cat "$home/out2.txt")"
kill -TERM "$pid"; wait "$pid"; s=$?
[ "$s" -eq 0 ] || fail "corrupt defaults run gave $s"
grep -q "User defaults file .* is damaged (not JSON); moved to" "$home/out2.txt" || fail "no line for the corrupt defaults"
[ -f "$home/Preferences.json.corrupt-1" ] || fail "corrupt defaults not set aside"
echo "headless launch: ok"
