#!/usr/bin/env bash
# The app driven headless by an input script: screenshots land where the script says (parent
# folders made) at the screen's pixel size, a tap on the shutter followed by a wait saves a
# photograph into the library, and a faulty script stops before the app starts with exit 2 and the
# line that is wrong.
#
#   headless_input.sh VELMORA [E2E_IMAGE_CHECK]
set -u
velmora="$1"
checker="${2:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out.txt" ] && { echo "--- app output"; tail -n 30 "$work/out.txt"; }; exit 1; }
export POCL_CACHE_DIR="${POCL_CACHE_DIR:-/tmp/pocl-cache}"
mkdir -p "$POCL_CACHE_DIR"

png_size() {  # width x height from the PNG header
  local hex
  hex=$(head -c 24 "$1" | od -An -tx1 | tr -d ' \n')
  [ "${hex:0:16}" = "89504e470d0a1a0a" ] || { echo "not a PNG"; return; }
  echo "$((16#${hex:32:8})) x $((16#${hex:40:8}))"
}

home="$work/home"
# An installation past its first launch: the onboarding and the campaign pop-up would cover the
# camera screen.
mkdir -p "$home"
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"
# No tracking question: its dialog would cover the camera screen. The shutter's centre is
# (195, 737) points; the exposure is three seconds (enough frames to average on a loaded
# machine), and the save follows within moments.
cat >"$work/script.txt" <<SCRIPT
# camera up, one exposure, pictures before and after
wait 6
screenshot $work/shots/before.png
tap 195 737
wait 12
screenshot $work/shots/after/camera.png   # a folder the script makes
quit
SCRIPT
timeout 120 "$velmora" --headless --home "$home" --device trackingStatus=2 --intent "Set Exposure Time" --exposure-time 3 \
  --input "$work/script.txt" >"$work/out.txt" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the script run exited with $status"
for shot in "$work/shots/before.png" "$work/shots/after/camera.png"; do
  [ -s "$shot" ] || fail "no screenshot $shot"
  size=$(png_size "$shot")
  [ "$size" = "1170 x 2532" ] || fail "$shot is $size, not the 390 x 844 point screen at 3 pixels per point"
  if [ -n "$checker" ]; then "$checker" screenshot "$shot" >/dev/null || fail "$shot does not show the camera screen"; fi
done
grep -qx "Photo saved" "$work/out.txt" || fail "no \"Photo saved\" after the tap on the shutter"
timeout 60 "$velmora" --home "$home" library list >"$work/list.txt" 2>&1 || fail "library list failed: $(cat "$work/list.txt")"
grep -qx "1 asset" "$work/list.txt" || fail "library list: $(cat "$work/list.txt")"
grep -q "  image  .*  3024x4032  " "$work/list.txt" || fail "no 3024x4032 image listed: $(cat "$work/list.txt")"

# A faulty line stops everything before the app starts: exit 2, the file and line named, nothing
# written into the home folder.
printf 'wait 1\ntap 10\nscreenshot %s\n' "$work/never.png" >"$work/bad.txt"
timeout 30 "$velmora" --headless --home "$work/fresh" --input "$work/bad.txt" >"$work/bad-out.txt" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "a faulty script gave exit $status"
grep -qF "$work/bad.txt:2: \"tap\" takes 2 values (tap X Y), got 1" "$work/bad-out.txt" ||
  fail "no message naming line 2: $(cat "$work/bad-out.txt")"
[ ! -e "$work/never.png" ] || fail "the app ran despite the faulty script"
[ ! -e "$work/fresh/Services" ] || fail "the app started (its services folder exists) despite the faulty script"
echo "headless input: ok"
