#!/usr/bin/env bash
# The app in its window on a virtual X display. An input script taps the shutter (a one-second
# exposure of three seconds) and takes a screenshot in the window; then a real mouse click on the shutter, through
# the window's own pixel-to-point mapping, takes a second exposure, and a real Esc key quits. The
# library, exit status and screenshots show it. Skipped (exit 77, with a message) when Xvfb or
# xdotool is not installed.
#
#   window_exposure.sh VELMORA [E2E_IMAGE_CHECK]
set -u
velmora="$1"
checker="${2:-}"
. "$(dirname "$0")/xvfb.sh"
skip_without_xvfb
window_test_setup

# Tall enough that the 390 x 844 point screen fits at 2 pixels per point.
start_xvfb 1280x2048x24 91 140

home="$work/home"
mkdir -p "$home"
# An installation that has already seen the onboarding and the campaign pop-up: they would cover
# the shutter.
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"
shot="$work/screen.png"
scripted="$work/scripted.png"
# The camera comes up, the shutter at (195, 737) points is tapped, the save follows; the
# screenshot tells the test the script has got that far. The waits are generous and the exposures
# three seconds long, so that a loaded machine still delivers enough frames to average.
cat >"$work/script.txt" <<SCRIPT
wait 8
tap 195 737
wait 12
screenshot $scripted
SCRIPT
# No tracking question: its dialog would cover the camera screen.
"$velmora" --home "$home" --device trackingStatus=2 --intent "Set Exposure Time" --exposure-time 3 \
  --input "$work/script.txt" --screenshot "$shot" >"$work/out.txt" 2>&1 &
app_pid=$!

find_window Velmora
[ "${WIDTH:-0}" -gt 0 ] || fail "window $wid has no geometry"
echo "window $wid: ${WIDTH}x${HEIGHT}"

saves() { grep -cx "Photo saved" "$work/out.txt"; }
await_file "$scripted" 60 "the script's screenshot"
[ "$(saves)" -eq 1 ] || fail "the scripted tap on the shutter saved $(saves) photographs, not 1"

# The window shows the 390-point screen across its width.
x=$(awk -v w="$WIDTH" 'BEGIN { printf "%d", 195 * w / 390 }')
y=$(awk -v w="$WIDTH" 'BEGIN { printf "%d", 737 * w / 390 }')
xdotool mousemove --window "$wid" "$x" "$y" click 1 || fail "click failed"
for _ in $(seq 1 300); do
  [ "$(saves)" -ge 2 ] && break
  kill -0 "$app_pid" 2>/dev/null || fail "the app ended before saving"
  sleep 0.1
done
[ "$(saves)" -eq 2 ] || fail "no second \"Photo saved\" within 30 s of the click at ($x, $y)"
sleep 0.5  # the thumbnail takes the new picture

xdotool key --window "$wid" Escape
await_app_exit 10 "Esc"

timeout 60 "$velmora" --headless --home "$home" library list >"$work/list.txt" 2>&1 || fail "library list failed"
grep -qx "2 assets" "$work/list.txt" || fail "library: $(cat "$work/list.txt")"

[ -s "$shot" ] || fail "no screenshot written"
[ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' ')" = "89504e470d0a1a0a" ] || fail "the screenshot is not a PNG"
if [ -n "$checker" ]; then
  "$checker" screenshot "$shot" || fail "the screenshot does not show the camera screen"
  "$checker" screenshot "$scripted" || fail "the script's screenshot does not show the camera screen"
fi
echo "window exposure: ok"
