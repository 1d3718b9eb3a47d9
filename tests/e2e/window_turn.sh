#!/usr/bin/env bash
# The phone turned in its window on a virtual X display, with the window's own keys: on the
# camera screen the L key leaves the window upright; in the settings it turns the window to a
# landscape one (844 x 390 points at the window's scale), a real click on the settings' camera
# button at its landscape place closes them and the window is upright again. Skipped (exit 77,
# with a message) when Xvfb or xdotool is not installed.
#
#   window_turn.sh VELMORA
set -u
velmora="$1"
. "$(dirname "$0")/xvfb.sh"
skip_without_xvfb
window_test_setup

start_xvfb 1280x2048x24 141 190

home="$work/home"
mkdir -p "$home"
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"
# The script opens the settings (the button at (53, 640)); the marker tells the test it is there.
marker="$work/settings.png"
cat >"$work/script.txt" <<SCRIPT
wait 6
tap 53 640
wait 3
screenshot $marker
SCRIPT
"$velmora" --home "$home" --device trackingStatus=2 --input "$work/script.txt" >"$work/out.txt" 2>&1 &
app_pid=$!

find_window Velmora
geometry() {  # sets WIDTH and HEIGHT of the window
  eval "$(xdotool getwindowgeometry --shell "$wid")"
}
# wait_for_shape landscape|upright: the window takes that shape within 10 s.
wait_for_shape() {
  for _ in $(seq 1 100); do
    geometry
    if [ "$1" = landscape ]; then [ "$WIDTH" -gt "$HEIGHT" ] && return 0; else [ "$WIDTH" -lt "$HEIGHT" ] && return 0; fi
    sleep 0.1
  done
  return 1
}
geometry
echo "window $wid upright: ${WIDTH}x${HEIGHT}"
[ "$WIDTH" -lt "$HEIGHT" ] || fail "the window does not start upright"

# On the camera screen the interface stays upright.
xdotool key --window "$wid" l || fail "key failed"
sleep 2
wait_for_shape upright || fail "the camera screen turned the window"
grep -qx "Landscape l" "$work/out.txt" || fail "the L key did not turn the device"
xdotool key --window "$wid" p || fail "key failed"

await_file "$marker" 60 "the settings' screenshot"

# In the settings the L key turns the window to the landscape screen.
xdotool key --window "$wid" l || fail "key failed"
wait_for_shape landscape || fail "the settings did not turn the window"
echo "window $wid turned: ${WIDTH}x${HEIGHT}"
ratio=$(awk -v w="$WIDTH" -v h="$HEIGHT" 'BEGIN { d = w / h - 844 / 390; print (d < 0 ? -d : d) < 0.02 }')
[ "$ratio" = 1 ] || fail "the turned window is ${WIDTH}x${HEIGHT}, not 844 x 390 points"
grep -qx "Transitioning from Portrait to Landscape" "$work/out.txt" || fail "the settings did not hear of the turn"

# A real click on the camera button, at its landscape place through the window's new scale.
sleep 1
x=$(awk -v w="$WIDTH" 'BEGIN { printf "%d", 760 * w / 844 }')
y=$(awk -v w="$WIDTH" 'BEGIN { printf "%d", 22 * w / 844 }')
xdotool mousemove --window "$wid" "$x" "$y" click 1 || fail "click failed"
wait_for_shape upright || fail "closing the settings in landscape did not turn the window upright"
echo "window $wid upright again: ${WIDTH}x${HEIGHT}"

xdotool key --window "$wid" Escape || fail "key failed"
await_app_exit 10 "Esc"
echo "window turn: ok"
