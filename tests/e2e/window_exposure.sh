#!/usr/bin/env bash
# The app in its window on a virtual X display: a click on the shutter takes a one-second
# exposure, Esc quits, and the library, exit status and screenshot show it. Skipped (exit 77, with
# a message) when Xvfb or xdotool is not installed.
#
#   window_exposure.sh VELMORA [E2E_IMAGE_CHECK]
set -u
velmora="$1"
checker="${2:-}"
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/out.txt" ] && { echo "--- app output"; tail -n 40 "$work/out.txt"; }
  exit 1
}
export POCL_CACHE_DIR="${POCL_CACHE_DIR:-/tmp/pocl-cache}"
mkdir -p "$POCL_CACHE_DIR"

# A free display number; -displayfd would need a newer Xvfb handshake than we rely on.
display=""
for n in $(seq 91 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || fail "no free X display number"
# Tall enough that the 390 x 844 point screen fits at 2 pixels per point.
Xvfb "$display" -screen 0 1280x2048x24 -nolisten tcp >"$work/xvfb.txt" 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 1 100); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.txt")"
  sleep 0.1
done
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb on $display does not answer"

home="$work/home"
mkdir -p "$home"
# An installation that has already seen the campaign pop-up: it would cover the shutter.
printf '{"promoPopupShown": true}' >"$home/Preferences.json"
shot="$work/screen.png"
# No tracking question: its dialog would cover the camera screen.
"$velmora" --home "$home" --device trackingStatus=2 --screenshot "$shot" >"$work/out.txt" 2>&1 &
app_pid=$!

wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)
[ -n "$wid" ] || fail "no Velmora window within 30 s"
eval "$(xdotool getwindowgeometry --shell "$wid")"  # WIDTH, HEIGHT
[ "${WIDTH:-0}" -gt 0 ] || fail "window $wid has no geometry"
echo "window $wid: ${WIDTH}x${HEIGHT}"

# The camera screen has chosen its camera format and loaded the library (both said on the
# console); frames follow within moments of the session starting.
ready=0
for _ in $(seq 1 300); do
  if grep -qx -- "---- VIDEO FORMAT ----" "$work/out.txt" &&
     grep -q "^Fetched and published initial snapshot" "$work/out.txt"; then ready=1; break; fi
  kill -0 "$app_pid" 2>/dev/null || fail "the app ended early"
  sleep 0.1
done
[ "$ready" -eq 1 ] || fail "the camera screen did not come up within 30 s"
sleep 1.5  # the session starts and the first frames arrive

# The shutter's centre is (195, 737) points; the window shows the 390-point screen across its width.
x=$(awk -v w="$WIDTH" 'BEGIN { printf "%d", 195 * w / 390 }')
y=$(awk -v w="$WIDTH" 'BEGIN { printf "%d", 737 * w / 390 }')
xdotool mousemove --window "$wid" "$x" "$y" click 1 || fail "click failed"

# The default exposure time is one second; the save follows.
saved=0
for _ in $(seq 1 300); do
  if grep -qx "Photo saved" "$work/out.txt"; then saved=1; break; fi
  kill -0 "$app_pid" 2>/dev/null || fail "the app ended before saving"
  sleep 0.1
done
[ "$saved" -eq 1 ] || fail "no \"Photo saved\" within 30 s of the click at ($x, $y)"
sleep 0.5  # the thumbnail takes the new picture

xdotool key --window "$wid" Escape
status=""
for _ in $(seq 1 100); do
  if ! kill -0 "$app_pid" 2>/dev/null; then wait "$app_pid"; status=$?; break; fi
  sleep 0.1
done
[ -n "$status" ] || fail "the app did not quit on Esc"
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"

timeout 60 "$velmora" --headless --home "$home" library list >"$work/list.txt" 2>&1 || fail "library list failed"
grep -qx "1 asset" "$work/list.txt" || fail "library: $(cat "$work/list.txt")"

[ -s "$shot" ] || fail "no screenshot written"
[ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' ')" = "89504e470d0a1a0a" ] || fail "the screenshot is not a PNG"
if [ -n "$checker" ]; then
  "$checker" screenshot "$shot" || fail "the screenshot does not show the camera screen"
fi
echo "window exposure: ok"
