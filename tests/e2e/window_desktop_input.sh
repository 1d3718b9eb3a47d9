#!/usr/bin/env bash
# The app in its window on a virtual X display, driven as a desktop user drives it: real wheel
# notches, Ctrl + wheel, Ctrl + drag, double clicks and typing through xdotool, each reaching the
# app through the window's own event translation. An input script walks between the screens and
# takes a screenshot before each step; the test acts with xdotool once that screenshot is there,
# and the script's next screenshot shows the result:
#   1. the photo viewer: wheel notches scroll nothing there and never close it; Ctrl + wheel,
#      Ctrl + drag and a double click zoom the photograph;
#   2. the grid (31 photographs, the oldest blue, at the top): a notch up from the bottom moves
#      the grid a little, not to the top;
#   3. the camera: two notches over the exposure ruler move it two steps, to three seconds;
#   4. Settings → Get in Touch: typed text (letters that are also shortcut keys among it) goes into
#      the mail's body, and the saved message holds it;
#   5. with a display there, --expose still runs without a window.
# Skipped (exit 77, with a message) when Xvfb or xdotool is not installed.
#
#   window_desktop_input.sh VELMORA E2E_GALLERY_CHECK
set -u
velmora="$1"
check="$2"
. "$(dirname "$0")/xvfb.sh"
skip_without_xvfb

# A work folder with the app's home and its screenshots, fail and colour_is.
. "$(dirname "$0")/gallery_common.sh"
kill_on_exit

start_xvfb 1280x2048x24 141 190
mkdir -p "$home" "$shots" "$work/in"
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"

# start SCRIPT [OPTION...]: the app in its window playing SCRIPT; sets wid and the scale.
start() {
  local script="$1"
  shift
  "$velmora" --home "$home" --device trackingStatus=2 --input "$script" "$@" >"$work/out.txt" 2>&1 &
  app_pid=$!
  find_window Velmora
  [ "${WIDTH:-0}" -gt 0 ] || fail "window $wid has no geometry"
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
}
# at SHOT: waits until the script has taken the screenshot SHOT (its steps before are done).
at() { await_file "$shots/$1.png" 90 "the screenshot $1"; }
# finish: waits for the app to quit (the script's quit) and checks its exit status.
finish() { await_app_exit 30 "the script's quit"; }
# pointer X Y: the mouse over the point (X, Y) of the 390-point screen.
pointer() {
  xdotool mousemove --window "$wid" "$(awk -v w="$WIDTH" -v p="$1" 'BEGIN { printf "%d", p * w / 390 }')" \
    "$(awk -v w="$WIDTH" -v p="$2" 'BEGIN { printf "%d", p * w / 390 }')"
}
ctrl_drag() {  # ctrl_drag X...: Ctrl held, pressed at (195, 422), moved through each (X, 422)
  pointer 195 422
  xdotool keydown ctrl mousedown 1
  for x in "$@"; do pointer "$x" 422; sleep 0.05; done
  xdotool mouseup 1 keyup ctrl
}
wheel() {  # wheel up|down [N]
  local button=4
  [ "$1" = down ] && button=5
  xdotool click --repeat "${2:-1}" --delay 30 "$button"
}

# --- 1 and 2: the viewer and the grid ---
# Thirty photographs red, the oldest blue; the newest opens in the viewer, fitted at y 162 … 682
# (black above and below, the bar's black at the shutter's place (195, 737)).
"$check" jpeg "$work/in/old.jpg" 300 400 30 30 220 || fail "no fixture"
touch -d "2026-01-01 12:00:00" "$work/in/old.jpg"
"$check" jpeg "$work/in/red.jpg" 300 400 220 30 30 || fail "no fixture"
for n in $(seq 10 39); do
  cp "$work/in/red.jpg" "$work/in/p$n.jpg"
  touch -d "2026-01-02 12:00:$n" "$work/in/p$n.jpg"
done
"$velmora" --home "$home" library import "$work/in/old.jpg" "$work"/in/p??.jpg >"$work/import.txt" 2>&1 ||
  fail "import: $(tail -3 "$work/import.txt")"

cat >"$work/gallery.txt" <<SCRIPT
wait 4
tap 70 737
wait 2
screenshot $shots/1-viewer.png
wait 3
screenshot $shots/2-wheeled.png
wait 3
screenshot $shots/3-ctrl-wheel-in.png
wait 3
screenshot $shots/4-ctrl-wheel-out.png
wait 3
screenshot $shots/5-ctrl-drag-in.png
wait 3
screenshot $shots/6-ctrl-drag-out.png
wait 3
screenshot $shots/7-double-click.png
wait 3
screenshot $shots/7-double-click-out.png
tap 40 69
wait 2
screenshot $shots/8-grid.png
wait 3
screenshot $shots/9-grid-wheeled.png
quit
SCRIPT
start "$work/gallery.txt"
at 1-viewer
pointer 195 422
wheel up
sleep 0.3
wheel down
at 2-wheeled
xdotool keydown ctrl click 4 keyup ctrl
at 3-ctrl-wheel-in
xdotool keydown ctrl click 5 keyup ctrl
at 4-ctrl-wheel-out
ctrl_drag 215 235 255 275 295
at 5-ctrl-drag-in
ctrl_drag 175 155 135 115
at 6-ctrl-drag-out
pointer 195 422
xdotool click --repeat 2 --delay 80 1
at 7-double-click
xdotool click --repeat 2 --delay 80 1
at 8-grid
pointer 195 422
wheel up
at 9-grid-wheeled
finish

v="$shots/1-viewer.png"
colour_is "$v" 195 737 0 0 0 || fail "the viewer did not open"
colour_is "$v" 195 422 220 30 30 || fail "the viewer does not show the red photograph"
colour_is "$v" 195 130 0 0 0 || fail "the photograph is not fitted in the viewer"
colour_is "$shots/2-wheeled.png" 195 737 0 0 0 || fail "a wheel notch closed the viewer"
colour_is "$shots/2-wheeled.png" 195 130 0 0 0 || fail "a wheel notch zoomed the viewer"
colour_is "$shots/3-ctrl-wheel-in.png" 195 130 220 30 30 || fail "Ctrl + wheel up did not zoom in"
colour_is "$shots/4-ctrl-wheel-out.png" 195 130 0 0 0 || fail "Ctrl + wheel down did not zoom back out"
colour_is "$shots/5-ctrl-drag-in.png" 195 130 220 30 30 || fail "Ctrl + drag to the right did not zoom in"
colour_is "$shots/6-ctrl-drag-out.png" 195 130 0 0 0 || fail "Ctrl + drag to the left did not zoom back out"
colour_is "$shots/7-double-click.png" 195 130 220 30 30 || fail "a double click did not zoom in"
colour_is "$shots/7-double-click.png" 195 737 220 30 30 || fail "the double click's zoom is not about the pointer"
colour_is "$shots/7-double-click-out.png" 195 130 0 0 0 || fail "a second double click did not zoom back out"
# The grid opens at its newest (bottom) row; the blue oldest photograph is in its top row, ten rows
# up. One notch scrolls a few lines, not the whole grid: the top row stays far out of sight.
g="$shots/9-grid-wheeled.png"
colour_is "$shots/8-grid.png" 325 337 220 30 30 || fail "the grid does not show the photographs"
cmp -s "$shots/8-grid.png" "$g" && fail "a wheel notch did not move the grid"
for x in 65 195 325; do
  for y in 120 200 280 360 440; do
    colour_is "$g" "$x" "$y" 30 30 220 >/dev/null && fail "one wheel notch scrolled the grid to its top"
  done
done
echo "viewer and grid: ok"

# --- 3 and 4: the ruler, the settings, the mail; closing during an exposure ---
# The ruler lies at y 640 from x 100 to 290; the settings button (53, 640); at the bottom of the
# settings "Get in Touch" (195, 427); the mail sheet's Send (338, 87); the camera button (367, 68).
# The mail's body has the keyboard once the sheet is up.
rm -f "$home"/Outbox/*.eml
cat >"$work/camera.txt" <<SCRIPT
wait 6
screenshot $shots/c1-camera.png
wait 3
tap 195 737
wait 8
screenshot $shots/c2-exposed.png
tap 53 640
wait 2
screenshot $shots/c3-settings.png
wait 3
screenshot $shots/c4-settings-wheeled.png
drag 195 700 195 100 0.3
wait 0.5
drag 195 700 195 100 0.3
wait 3
tap 195 427
wait 2
screenshot $shots/c5-mail.png
wait 8
screenshot $shots/c6-typed.png
tap 338 87
wait 2
tap 367 68
wait 2
screenshot $shots/c7-camera.png
wait 3
tap 195 737
wait 3
screenshot $shots/c8-exposing.png
wait 60
SCRIPT
start "$work/camera.txt"
at c1-camera
pointer 250 640
wheel down 2
at c3-settings
pointer 195 500
wheel down
at c5-mail
xdotool type --delay 40 "Hello from my desk, full of plural fun"
xdotool key BackSpace BackSpace BackSpace BackSpace
at c7-camera
pointer 250 640
wheel down 10
at c8-exposing
kill -TERM "$app_pid"
finish

grep -qx "Photo saved" "$work/out.txt" || fail "the exposure after two notches over the ruler saved nothing"
# The ruler's long ticks (every fourth second, grey at y 633) stand 48 points apart; at rest the
# green centre line at x 195 marks the chosen second. Two notches later tick 0 (1 s) lies two
# steps left of the line, at 171, and tick 4 at 219: three seconds.
colour_is "$shots/c1-camera.png" 171 633 0 0 0 || fail "the ruler does not start at one second"
colour_is "$shots/c2-exposed.png" 171 633 147 147 147 || fail "two notches did not move the ruler two steps"
colour_is "$shots/c2-exposed.png" 219 633 147 147 147 || fail "two notches did not move the ruler two steps"
colour_is "$shots/c2-exposed.png" 183 633 0 0 0 || fail "two notches moved the ruler by more than two steps"
# The header card's lower edge (its teal wave above, the table's black below) moved up by one
# notch, 48 points, from y 332 to 284.
colour_is "$shots/c3-settings.png" 60 326 35 103 96 || fail "the settings do not show the header card"
colour_is "$shots/c3-settings.png" 60 338 0 0 0 || fail "the header card does not end at y 332"
colour_is "$shots/c4-settings-wheeled.png" 60 278 35 103 96 || fail "one notch did not scroll the settings by 48 points"
colour_is "$shots/c4-settings-wheeled.png" 60 290 0 0 0 || fail "one notch scrolled the settings by more than 48 points"
grep -q "Landscape\|Portrait" "$work/out.txt" && fail "letters typed into the mail turned the device"
shopt -s nullglob
mails=("$home"/Outbox/*.eml)
[ "${#mails[@]}" -eq 1 ] || fail "expected one message in the outbox, found ${#mails[@]}"
body=$(sed -n '/^\r$/,$p' "${mails[0]}" | tr -d '\r' | sed '1d')
expected=$(printf 'iPhone\niOS version: 17.5\nApp Version: 1.0 (1)Hello from my desk, full of plural')
[ "$body" = "$expected" ] || fail "the mail's body is [$body]"
grep -qx "Exposure not saved: the app was closed before the exposure ended" "$work/out.txt" ||
  fail "SIGTERM during an exposure ended the app without a word"
echo "ruler, settings, mail and closing: ok"

# --- 5: a scripted exposure never opens a window, display or not ---
"$velmora" --home "$home" --expose 1 >"$work/expose.txt" 2>&1 &
app_pid=$!
while kill -0 "$app_pid" 2>/dev/null; do
  xdotool search --onlyvisible --name '^Velmora$' >/dev/null 2>&1 && fail "--expose opened a window"
  sleep 0.2
done
wait "$app_pid"
status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "--expose exited with $status: $(tail -5 "$work/expose.txt")"
grep -q "^Saved asset: " "$work/expose.txt" || fail "--expose saved nothing"
echo "window desktop input: ok"
