#!/usr/bin/env bash
# The gallery closed by a downward pan, headless, with an input script: a photograph is taken on
# the camera screen, the gallery opens from the thumbnail (the zoom flies from it), a long slow
# drag down on the pager closes the gallery (the camera screen with its shutter is back), and a
# second opening with a short slow drag springs back (the pager still shows the photograph).
#
#   gallery_dismiss.sh VELMORA E2E_GALLERY_CHECK
set -u
velmora="$1"
check="$2"
. "$(dirname "$0")/gallery_common.sh"
mkdir -p "$home" "$shots"
# An installation past its first launch: the camera screen comes first, without the pop-up.
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"

# Points of the 390 x 844 screen: the shutter (195, 737), white on the camera screen, black
# page background on the pager (the photograph fills y 162 … 682 there); the thumbnail (65, 737).
# The camera delivers frames after a few seconds; a one-second exposure is then taken.
cat >"$work/script.txt" <<SCRIPT
wait 8
tap 195 737
wait 4
screenshot $shots/1-camera.png
tap 65 737
wait 2
screenshot $shots/2-pager.png
drag 195 300 195 520 1.0
wait 1.5
screenshot $shots/3-closed.png
tap 65 737
wait 2
drag 195 300 195 370 1.0
wait 1.5
screenshot $shots/4-sprang-back.png
quit
SCRIPT
run "$work/script.txt"
grep -qx "Photo saved" "$work/out.txt" || fail "no photograph was taken"
colour_is "$shots/1-camera.png" 195 737 255 255 255 || fail "the camera screen does not show its shutter"
colour_is "$shots/2-pager.png" 195 737 0 0 0 || fail "the gallery did not open on the pager"
colour_is "$shots/2-pager.png" 195 422 0 0 0 >/dev/null && fail "the pager shows no photograph"
colour_is "$shots/3-closed.png" 195 737 255 255 255 || fail "a long drag down did not close the gallery"
colour_is "$shots/4-sprang-back.png" 195 737 0 0 0 || fail "a short drag closed the gallery instead of springing back"
colour_is "$shots/4-sprang-back.png" 195 422 0 0 0 >/dev/null && fail "after springing back the pager shows no photograph"
# The zoom flew in twice (two openings), and each pan followed the finger from the fitted photograph.
[ "$(grep -c '^animations started$' "$work/out.txt")" -ge 2 ] || fail "the openings did not fly from the thumbnail"
[ "$(grep -c '^✅ Correctly calculated start frame is (0.0, 162.0, 390.0, 520.0) ... $' "$work/out.txt")" -eq 2 ] ||
  fail "the two pans did not start interactive dismissals"
grep -q '^image size is (' "$work/out.txt" || fail "no image size line"
grep -q '^container view frame is (0.0, 0.0, 390.0, 844.0) ...$' "$work/out.txt" || fail "no container line"
grep -q '^returning the static transition!$' "$work/out.txt" || fail "the pager handed out no dismissal animator"
echo "gallery dismiss: ok"
