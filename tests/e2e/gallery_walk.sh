#!/usr/bin/env bash
# The gallery walked by hand, headless, with input scripts: camera → thumbnail → pager on the
# newest photograph → swipe to the next → back to the grid → tap a cell → pager at that
# photograph; favourite, delete (confirmed by the simulated device) and share (saved into the
# pictures folder) from the pager; a RAW+JPEG photograph switched to RAW and back. The
# screenshots are measured (the colour of the photograph shown, the number of cells) and the
# library is listed afterwards.
#
#   gallery_walk.sh VELMORA E2E_GALLERY_CHECK MAKE_DNG
set -u
velmora="$1"
check="$2"
make_dng="$3"
. "$(dirname "$0")/gallery_common.sh"

# shows: a table on stdin of "SHOT R G B WHY": each screenshot shows that colour in the middle of
# the photograph's place (195, 422).
shows() {
  local shot r g b why
  while read -r shot r g b why; do
    colour_is "$shots/$shot" 195 422 "$r" "$g" "$b" || fail "$why"
  done
}

# Four photographs, oldest first: red, green, blue, then a RAW+JPEG pair whose JPEG is yellow and
# whose RAW is magenta. The newest is therefore the pair.
mkdir -p "$work/in"
"$check" jpeg "$work/in/red.jpg" 300 400 220 30 30 || fail "no fixture"
"$check" jpeg "$work/in/green.jpg" 300 400 30 200 30 || fail "no fixture"
"$check" jpeg "$work/in/blue.jpg" 300 400 30 30 220 || fail "no fixture"
"$check" jpeg "$work/in/IMG_0001.JPG" 300 400 230 220 30 || fail "no fixture"
"$make_dng" "$work/in/IMG_0001.DNG" 300 400 40000 4000 40000 || fail "no DNG fixture"
for f in red.jpg green.jpg blue.jpg; do
  "$velmora" --home "$home" library import "$work/in/$f" >/dev/null 2>&1 || fail "import $f"
  sleep 1.1  # creation dates one second apart: a clear order
done
"$velmora" --home "$home" library import "$work/in/IMG_0001.JPG" "$work/in/IMG_0001.DNG" >"$work/import.txt" 2>&1 ||
  fail "import the pair: $(cat "$work/import.txt")"
# An installation past its first launch: the camera screen comes first, without the pop-up.
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"

# Points of the 390 x 844 screen: the camera's thumbnail (70, 737); the pager's photograph
# (195, 422); its back capsule (40, 69); its toolbar at y 785: trash (30), heart (195), share
# (360); the JPEG/RAW selector right of (310, 729). Grid cells, three to a row under the bar.
# Every walk starts on the camera screen and taps its thumbnail, then takes a first picture.
open_gallery() { printf 'wait 4\ntap 70 737\nwait 2\nscreenshot %s\n' "$1"; }
{ open_gallery "$shots/1-newest.png"; cat <<SCRIPT
drag 60 422 360 422 0.3
wait 1.5
screenshot $shots/2-next.png
tap 40 69
wait 1.5
screenshot $shots/3-grid.png
tap 325 210
wait 1.5
screenshot $shots/4-tapped.png
quit
SCRIPT
} >"$work/walk.txt"
run "$work/walk.txt"
shows <<'CHECKS'
1-newest.png   230 220  30  the gallery does not open on the newest photograph
2-next.png      30  30 220  a swipe to the right does not show the next older photograph
4-tapped.png   220  30  30  a tap on the top right cell (the oldest) does not open it
CHECKS
cells_are "$shots/3-grid.png" 4 || fail "the grid does not show the four photographs"
grep -q "assigning new index to scroll to : 1" "$work/out.txt" || fail "the pager did not report its page to the grid"
echo "walk: ok"

# The RAW+JPEG photograph (the newest): RAW, then JPEG again; then favour, share and delete it.
{ open_gallery "$shots/5-jpeg.png"; cat <<SCRIPT
tap 346 729
wait 2
screenshot $shots/6-raw.png
tap 289 729
wait 2
screenshot $shots/7-jpeg-again.png
tap 195 785
wait 1
tap 360 785
wait 2
screenshot $shots/8-after-share.png
tap 30 785
wait 2
screenshot $shots/9-after-delete.png
quit
SCRIPT
} >"$work/actions.txt"
run "$work/actions.txt"
shows <<'CHECKS'
5-jpeg.png          230 220  30  the pair does not open on its JPEG
6-raw.png           240  10 220  RAW does not show the developed RAW (magenta)
7-jpeg-again.png    230 220  30  JPEG does not bring the JPEG back
9-after-delete.png   30  30 220  after the delete the pager does not show the next photograph (blue)
CHECKS
grep -qx "The user selected RAW" "$work/out.txt" || fail "no RAW selection line"
grep -qx "we got a valid image ... " "$work/out.txt" || fail "the RAW was not developed"
grep -q "Successfully favorited asset." "$work/out.txt" || fail "the heart did not favour the photograph"
ls "$XDG_PICTURES_DIR/Velmora/"*.png >/dev/null 2>&1 || fail "sharing saved nothing into the pictures folder"
grep -q "Successfully deleted 1 assets." "$work/out.txt" || fail "the trash did not delete the photograph"
"$velmora" --home "$home" library list >"$work/list.txt" 2>&1 || fail "library list"
grep -qx "3 assets" "$work/list.txt" || fail "the library after the walk: $(cat "$work/list.txt")"
grep -q "IMG_0001" "$work/list.txt" && fail "the deleted pair is still listed: $(cat "$work/list.txt")"
echo "actions: ok"

echo "gallery walk: ok"
