#!/usr/bin/env bash
# A new installation end to end, driven headless by input scripts on a fresh home folder: the five
# onboarding pages, sign-in with the simulated Apple ID on the last one, the permission screen
# (both accesses asked and granted), the camera with the campaign pop-up over it, closed; a second
# launch goes straight to the camera without the pop-up; GPS tagging switched on puts GPS tags
# into the saved photograph only while location access is granted.
#
#   welcome_flow.sh VELMORA E2E_IMAGE_CHECK
set -u
velmora="$1"
check="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out.txt" ] && { echo "--- app output"; grep -v '^\[<Capture' "$work/out.txt" | tail -n 30; }; exit 1; }
export POCL_CACHE_DIR="${POCL_CACHE_DIR:-/tmp/pocl-cache}"
mkdir -p "$POCL_CACHE_DIR"
home="$work/home"
shots="$work/shots"
run() {  # run SCRIPT [--device K=V]...: one headless launch on the home folder
  local script="$1"; shift
  timeout 150 "$velmora" --headless --home "$home" --device trackingStatus=2 "$@" --input "$script" >"$work/out.txt" 2>&1
  local status=$?
  [ "$status" -eq 0 ] || fail "the run of $(basename "$script") exited with $status"
}
count() { grep -c "$1" "$2" 2>/dev/null || true; }

# --- First launch: onboarding, sign-in, permissions, camera, pop-up ---
# Points: Continue (195, 732); the Apple ID button (195, 405) on the sign-up page; the permission
# rows Photos (195, 488) and Camera (195, 538); the pop-up's close button (352, 85).
cat >"$work/first.txt" <<SCRIPT
wait 2
screenshot $shots/page1.png
tap 195 732
wait 1
screenshot $shots/page2.png
tap 195 732
wait 1
screenshot $shots/page3.png
tap 195 732
wait 1
screenshot $shots/page4.png
tap 195 732
wait 1
screenshot $shots/page5.png
tap 195 405
wait 2
screenshot $shots/permissions.png
tap 195 488
wait 1
tap 195 538
wait 1
screenshot $shots/granted.png
tap 195 732
wait 4
screenshot $shots/popup.png
tap 352 85
wait 2
screenshot $shots/camera.png
quit
SCRIPT
run "$work/first.txt" --device photosStatus=0 --device cameraStatus=0

# Five different pages, each with the green Continue; the last one offers the Apple ID button.
for i in 1 2 3 4 5; do
  "$check" color "$shots/page$i.png" 100 732 45 135 104 25 >/dev/null || fail "page $i shows no green Continue"
done
for i in 1 2 3 4; do
  "$check" differ "$shots/page$i.png" "$shots/page$((i + 1)).png" >/dev/null || fail "page $((i + 1)) looks like page $i"
done
"$check" color "$shots/page5.png" 50 405 255 255 255 10 >/dev/null || fail "no white Apple ID button on the last page"
"$check" screenshot "$shots/page1.png" >/dev/null && fail "the first launch showed the camera instead of the onboarding"

# The sign-in went through the stand-in and left the onboarding for the permission screen.
grep -qx "Authorization called:  " "$work/out.txt" || fail "no \"Authorization called:  \" line"
grep -qx "Triggering delegate!" "$work/out.txt" || fail "the sign-in did not leave the onboarding"
grep -q '"uid":"' "$home/Services/auth.jsonl" || fail "the authentication stand-in signed nobody in"
"$check" color "$shots/permissions.png" 100 732 128 128 128 12 >/dev/null || fail "the permission screen's Continue is not the disabled gray"
"$check" color "$shots/granted.png" 100 732 45 135 104 25 >/dev/null || fail "Continue did not turn green once both accesses were granted"

# The camera with the pop-up over it, once; closed, the camera shows.
"$check" screenshot "$shots/popup.png" >/dev/null && fail "no pop-up over the first camera screen"
"$check" screenshot "$shots/camera.png" >/dev/null || fail "the camera screen does not show after the pop-up closed"
[ "$(count campaign_3x_appear_velmora "$home/Services/analytics.jsonl")" = 1 ] || fail "the pop-up's appear event is not logged once"
for key in onboardingShown promoPopupShown EmailShared; do
  grep -q "\"$key\": true" "$home/Preferences.json" || fail "$key is not remembered: $(cat "$home/Preferences.json")"
done

# --- Second launch: straight to the camera, no pop-up ---
printf 'wait 3\nscreenshot %s\nquit\n' "$shots/second.png" >"$work/second.txt"
run "$work/second.txt"
"$check" screenshot "$shots/second.png" >/dev/null || fail "the second launch does not open on the camera"
grep -q "Triggering delegate!\|Authorization called" "$work/out.txt" && fail "the second launch went through the onboarding"
[ "$(count campaign_3x_appear_velmora "$home/Services/analytics.jsonl")" = 1 ] || fail "the pop-up showed again"

# --- GPS tagging: on with access and a position, then with access refused ---
# The shutter is at (195, 737); the default exposure is one second.
printf 'wait 5\ntap 195 737\nwait 10\nquit\n' >"$work/expose.txt"
newest() { ls -t $(find "$home/Library/originals" -name '*.JPG') 2>/dev/null | head -n 1; }
sed -i 's/"promoPopupShown": true/"promoPopupShown": true, "locationOn2": true/' "$home/Preferences.json"
run "$work/expose.txt" --device latitude=48.8584 --device longitude=2.2945
grep -qx "Photo saved" "$work/out.txt" || fail "no photograph saved with GPS tagging on"
file=$(newest)
if command -v exiv2 >/dev/null; then
  lat=$(exiv2 -K Exif.GPSInfo.GPSLatitude -Pv "$file" 2>/dev/null)
  ref=$(exiv2 -K Exif.GPSInfo.GPSLatitudeRef -Pv "$file" 2>/dev/null)
  [ -n "$lat" ] && [ "$ref" = "N" ] || fail "no GPS latitude in $file (\"$lat\" \"$ref\")"
fi
run "$work/expose.txt" --device latitude=48.8584 --device longitude=2.2945 --device locationStatus=2
grep -qx "Photo saved" "$work/out.txt" || fail "no photograph saved with location access refused"
file=$(newest)
if command -v exiv2 >/dev/null; then
  [ -z "$(exiv2 -K Exif.GPSInfo.GPSLatitude -Pv "$file" 2>/dev/null)" ] || fail "GPS tags saved without location access"
else
  echo "note: exiv2 not installed; GPS tags not read back"
fi
echo "welcome flow: ok"
