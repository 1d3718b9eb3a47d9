#!/usr/bin/env bash
# The widget host in its window on a virtual X display. With a stand-in app the test puts in the
# host's place, a click on the widget opens the app and a click on the control opens it with the
# intent "Open Velmora". Then the real app: a click on the control starts it with the intent,
# and a second click hands the intent to that running app instead of starting another one.
# Skipped (exit 77) when Xvfb or xdotool is not installed.
#
#   widgets_window.sh VELMORA_WIDGETS VELMORA
set -u
host="$1"
velmora="$2"
. "$(dirname "$0")/xvfb.sh"
skip_without_xvfb
window_test_setup host

# Wide enough for the host's window and the app's side by side.
start_xvfb 2400x2048x24 141 190

wait_for() {  # FILE PATTERN SECONDS
  for _ in $(seq 1 $(($3 * 10))); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Starts the host with the given options; sets wid, WIDTH and the slot and control lines.
start_host() {
  : >"$work/out.txt"
  "$host" "$@" >>"$work/out.txt" 2>&1 &
  host_pid=$!
  find_window "Velmora Widgets"
  xdotool windowmove "$wid" 0 0
  wait_for "$work/out.txt" '^control ' 10 || fail "no control line"
  read -r sx sy sw sh <<<"$(sed -n 's/^widget .* at //p' "$work/out.txt")"
  read -r cx cy cw ch <<<"$(sed -n 's/^control .* at //p' "$work/out.txt")"
}
click_at() {  # X Y in points
  local x y
  x=$(awk -v w="$WIDTH" -v p="$1" 'BEGIN { printf "%d", p * w / 390 }')
  y=$(awk -v w="$WIDTH" -v p="$2" 'BEGIN { printf "%d", p * w / 390 }')
  xdotool mousemove --window "$wid" "$x" "$y" click 1 || fail "click at ($1, $2) failed"
}
quit_host() {
  xdotool key --window "$wid" Escape
  for _ in $(seq 1 100); do
    if ! kill -0 "$host_pid" 2>/dev/null; then wait "$host_pid"; s=$?; host_pid=""; return "$s"; fi
    sleep 0.1
  done
  fail "the host did not quit on Esc"
}

# 1. A stand-in app records how it is started.
home="$work/home"
mkdir -p "$home"
cat >"$work/stand-in-app" <<STAND_IN
#!/bin/sh
echo "\$*" >>"$work/launches.txt"
STAND_IN
chmod +x "$work/stand-in-app"
start_host --home "$home" --app "$work/stand-in-app"
click_at "$(awk "BEGIN { print $sx + $sw / 2 }")" "$(awk "BEGIN { print $sy + $sh / 2 }")"
wait_for "$work/launches.txt" "." 10 || fail "the widget's tap started nothing"
click_at "$(awk "BEGIN { print $cx + $cw / 2 }")" "$(awk "BEGIN { print $cy + $ch / 2 }")"
wait_for "$work/launches.txt" "intent" 10 || fail "the control's tap started nothing"
quit_host || fail "the host's exit status was not 0"
expected=$(printf '%s\n%s\n' "--home $home" "--home $home --intent OpenVelmoraIntentWidget")
[ "$(cat "$work/launches.txt")" = "$expected" ] || fail "the stand-in was started as: $(cat "$work/launches.txt")"

# 2. The real app. No tracking question: its dialog would cover the camera screen.
home2="$work/home2"
mkdir -p "$home2"
printf '{ "trackingStatus": 2 }\n' >"$home2/device.json"
# An installation past its first launch: the onboarding and the campaign pop-up would cover the
# camera screen that the intent reaches.
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home2/Preferences.json"
start_host --home "$home2" --app "$velmora"
click_at "$(awk "BEGIN { print $cx + $cw / 2 }")" "$(awk "BEGIN { print $cy + $ch / 2 }")"
wait_for "$work/out.txt" '^launched (pid ' 10 || fail "the control's tap launched nothing"
app_pid=$(sed -n 's/^launched (pid \([0-9]*\)).*/\1/p' "$work/out.txt" | head -n 1)
grep -q -- "--intent OpenVelmoraIntentWidget" "$work/out.txt" || fail "the app was not given the intent"
wait_for "$work/out.txt" '^App opened$' 60 || fail "the app did not run \"Open Velmora\" within 60 s"
vwid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)
[ -n "$vwid" ] || fail "no Velmora window"
xdotool windowmove "$vwid" 1200 0

# A second tap reaches the running app; no second app starts.
click_at "$(awk "BEGIN { print $cx + $cw / 2 }")" "$(awk "BEGIN { print $cy + $ch / 2 }")"
wait_for "$work/out.txt" '^sent to the running app: "Open Velmora"$' 10 || fail "the second tap did not reach the running app"
for _ in $(seq 1 100); do
  [ "$(grep -c '^App opened$' "$work/out.txt")" -ge 2 ] && break
  sleep 0.1
done
[ "$(grep -c '^App opened$' "$work/out.txt")" -eq 2 ] || fail "the running app did not run the intent again"
[ "$(grep -c '^launched ' "$work/out.txt")" -eq 1 ] || fail "a second app was started"
kill -0 "$app_pid" 2>/dev/null || fail "the app ended"

kill -TERM "$app_pid"
for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the app did not end on SIGTERM"
app_pid=""
quit_host || fail "the host's exit status was not 0"
echo "widgets window: ok"
