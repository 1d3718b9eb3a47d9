#!/usr/bin/env bash
# The phone turned with the `l`, `r` and `p` keys of input scripts, headless: the gallery's grid,
# its pager and the settings turn to landscape and back (the screenshots come out landscape, the
# grid re-laid at the new width with the same rows in view and a subtitle naming them), while the
# camera screen stays upright with its controls turned, also when the gallery or the settings
# close onto it from landscape (their camera buttons, the pager's pan down).
#
#   interface_turn.sh VELMORA E2E_GALLERY_CHECK
set -u
velmora="$1"
check="$2"
. "$(dirname "$0")/gallery_common.sh"

# size_is SHOT W H: the screenshot is W x H points.
size_is() {
  local got
  got=$("$check" size "$1") || fail "cannot measure $1"
  [ "$got" = "$2 $3" ] || { echo "$1 is $got points, not $2 $3"; return 1; }
}
# text_is SHOT X0 Y0 X1 Y1 TEXT: the white text in the rectangle reads TEXT (the grid's subtitle).
text_is() { "$check" text "$@" >"$work/text.txt" || { echo "$1: $(cat "$work/text.txt")"; return 1; }; }
# turned BEFORE AFTER X Y R DEGREES: around (X, Y) AFTER shows BEFORE turned by DEGREES.
turned() { "$check" turned "$@" >"$work/turned.txt" || { echo "$(cat "$work/turned.txt")"; return 1; }; }
upright_camera() {  # upright_camera SHOT: the camera screen, upright, its white shutter at (195, 737)
  size_is "$1" 390 844 && colour_is "$1" 195 737 255 255 255
}

# The library: thirty photographs in ten rows of three, one colour and one day a row, the newest
# row (19 Jan 2026) at the bottom: red, green, blue, olive, teal, purple, brown, ...
mkdir -p "$work/in"
colours=("140 40 40" "40 140 40" "40 40 140" "140 140 40" "40 140 140" "140 40 140" "140 90 40" "40 90 140" "90 140 40" "90 40 140")
n=0
for row in 9 8 7 6 5 4 3 2 1 0; do
  for col in 0 1 2; do
    n=$((n + 1))
    f=$(printf '%s/in/p%02d.jpg' "$work" $n)
    "$check" jpeg "$f" 300 400 ${colours[$row]} || fail "no fixture"
    touch -d "2026-01-$((19 - row)) 12:0$col:00" "$f"
  done
done
"$velmora" --home "$home" library import "$work"/in/p*.jpg >"$work/import.txt" 2>&1 || fail "import: $(cat "$work/import.txt")"
# An installation past its first launch: the camera screen comes first, without the pop-up.
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"

# Points of the upright 390 x 844 screen: the thumbnail (70, 737) opens the pager on the newest
# photograph, its back capsule (40, 69) shows the grid; the settings button (53, 640). Turned on
# its side the screen is 844 x 390; the bars' camera buttons sit at its top right (760, 22).

# 1. The grid turned: the six rows in view (scrolled to the newest, whose row ends clear of the
# round buttons) re-laid three to a row at the landscape width; the row nearest the middle (blue,
# the third from the bottom) keeps its place at the middle with the olive row above it, the
# subtitle names their two days. Upright again, the blue row's top is back at the middle and the
# subtitle names the seven rows in view; dragged to the end, the grid stops where it did before.
cat >"$work/grid.txt" <<SCRIPT
wait 4
tap 70 737
wait 2
tap 40 69
wait 2
screenshot $shots/grid-1-upright.png
key l
wait 1.5
screenshot $shots/grid-2-turned.png
key p
wait 1.5
screenshot $shots/grid-3-upright-again.png
drag 195 700 195 100 2.0
wait 3
screenshot $shots/grid-4-upright-end.png
quit
SCRIPT
run "$work/grid.txt"
size_is "$shots/grid-1-upright.png" 390 844 || fail "the grid does not start upright"
colour_is "$shots/grid-1-upright.png" 195 300 140 140 40 || fail "the olive row is not in view before the turn"
colour_is "$shots/grid-1-upright.png" 195 430 40 40 140 || fail "the blue row is not in view before the turn"
size_is "$shots/grid-2-turned.png" 844 390 || fail "the grid did not turn"
grep -qx "prepare for rotation found cented index path at Optional(6)" "$work/out.txt" ||
  fail "the grid did not anchor on the blue row's first photograph"
# The lower row's three cells stand apart (the upper row runs together under the title's blur).
cells_are "$shots/grid-2-turned.png" 3 270 290 || fail "the turned grid is not three cells a row across 844 points"
for x in 140 422 704; do
  colour_is "$shots/grid-2-turned.png" $x 160 140 140 40 || fail "the olive row is not in the upper half at x $x"
  colour_is "$shots/grid-2-turned.png" $x 250 40 40 140 || fail "the blue row is not in the lower half at x $x"
done
# On its side the bar has compact height and no large-title row: the title and subtitle sit 52
# points higher than upright.
text_is "$shots/grid-2-turned.png" 55 42 500 78 "17 Jan - 16 Jan 2026" || fail "the turned grid's subtitle does not name its two rows"
size_is "$shots/grid-3-upright-again.png" 390 844 || fail "the grid did not turn back upright"
colour_is "$shots/grid-3-upright-again.png" 195 400 140 140 40 || fail "the olive row is not just above the middle"
colour_is "$shots/grid-3-upright-again.png" 195 445 40 40 140 || fail "the blue row's top is not at the middle"
text_is "$shots/grid-3-upright-again.png" 8 130 330 175 "19 Jan - 13 Jan 2026" || fail "the subtitle does not name the rows in view"
# The anchored row puts the newest row's end at 810, inside the scroll range: dragged to the end,
# the newest row stops where it did before the turn (761, clear of the toolbar's round buttons),
# so the upright insets and content size are back.
newest_row_ends_at_761() { colour_is "$1" 195 755 140 40 40 && colour_is "$1" 195 768 0 0 0; }
newest_row_ends_at_761 "$shots/grid-1-upright.png" || fail "the newest row does not end at 761 before the turn"
newest_row_ends_at_761 "$shots/grid-4-upright-end.png" || fail "dragged to the end after the turns, the newest row does not end where it did"
echo "grid turned and back: ok"

# 2. The pager turned: the newest photograph (red) fits the landscape height, centred; three
# swipes (each past half the width, so that the page turns at any speed) show the fourth newest (green), which fits the upright width when turned back; turned
# again the other way, the pager's camera button closes the gallery onto the upright camera
# screen, its controls turned a quarter to the left.
cat >"$work/pager.txt" <<SCRIPT
wait 4
screenshot $shots/pager-0-camera.png
tap 70 737
wait 2
key l
wait 1.5
screenshot $shots/pager-1-turned.png
drag 120 195 720 195 0.4
wait 1
drag 120 195 720 195 0.4
wait 1
drag 120 195 720 195 0.4
wait 1.5
screenshot $shots/pager-2-swiped.png
key p
wait 1.5
screenshot $shots/pager-3-upright.png
key r
wait 1.5
tap 760 22
wait 2
screenshot $shots/pager-4-camera.png
quit
SCRIPT
run "$work/pager.txt"
size_is "$shots/pager-1-turned.png" 844 390 || fail "the pager did not turn"
colour_is "$shots/pager-1-turned.png" 422 195 140 40 40 || fail "the turned pager does not show the newest photograph"
colour_is "$shots/pager-1-turned.png" 400 100 140 40 40 || fail "the photograph does not fill the landscape height"
colour_is "$shots/pager-1-turned.png" 200 195 0 0 0 || fail "the photograph is not centred in landscape"
colour_is "$shots/pager-2-swiped.png" 422 195 40 140 40 || fail "three swipes in landscape did not reach the fourth newest (green)"
colour_is "$shots/pager-2-swiped.png" 200 195 0 0 0 || fail "the swiped-to photograph is not centred in landscape"
size_is "$shots/pager-3-upright.png" 390 844 || fail "the pager did not turn back upright"
colour_is "$shots/pager-3-upright.png" 195 422 40 140 40 || fail "the pager upright again does not show the green photograph"
grey_between "$shots/pager-3-upright.png" 20 422 60 255 || fail "the photograph does not fill the upright width"
grey_between "$shots/pager-3-upright.png" 195 150 0 30 || fail "the photograph is not centred upright"
upright_camera "$shots/pager-4-camera.png" || fail "the pager's camera button did not return to the upright camera"
turned "$shots/pager-0-camera.png" "$shots/pager-4-camera.png" 195 597 18 270 ||
  fail "the camera's time label is not turned for the phone on its right side"
echo "pager turned and back: ok"

# 3. A pan down on the turned pager closes the gallery at once onto the upright camera screen.
cat >"$work/pan.txt" <<SCRIPT
wait 4
tap 70 737
wait 2
key l
wait 1.5
drag 422 100 422 300 0.5
wait 2
screenshot $shots/pan-camera.png
quit
SCRIPT
run "$work/pan.txt"
upright_camera "$shots/pan-camera.png" || fail "the pan down in landscape did not return to the upright camera"
echo "pan down in landscape: ok"

# 4. The camera screen stays upright while its controls turn; the settings turn to landscape
# (eight sections, the banner gone, rows clear of the sensor housing) and back (the banner
# again), and their camera button closes them from landscape onto the upright camera.
cat >"$work/settings.txt" <<SCRIPT
wait 4
screenshot $shots/settings-0-camera.png
key l
wait 1
screenshot $shots/settings-1-camera-turned.png
key p
wait 1
tap 53 640
wait 2
screenshot $shots/settings-2-upright.png
key l
wait 1.5
screenshot $shots/settings-3-turned.png
key p
wait 1.5
screenshot $shots/settings-4-upright-again.png
key l
wait 1.5
tap 760 22
wait 2
screenshot $shots/settings-5-camera.png
quit
SCRIPT
run "$work/settings.txt"
upright_camera "$shots/settings-1-camera-turned.png" || fail "the camera screen did not stay upright"
turned "$shots/settings-0-camera.png" "$shots/settings-1-camera-turned.png" 195 597 18 90 ||
  fail "the camera's time label did not turn for the phone on its left side"
size_is "$shots/settings-2-upright.png" 390 844 || fail "the settings did not open upright"
colour_is "$shots/settings-2-upright.png" 307 221 220 225 227 || fail "the upright settings do not start with the banner"
size_is "$shots/settings-3-turned.png" 844 390 || fail "the settings did not turn"
# The first row is "Leave a Review" (its red heart at the right), the banner gone; the row lies
# 16 points inside the 47-point safe area on either side. The bar has compact height: its title
# inline, no large-title row, so the row's middle is at 101 points (153 under a large title).
colour_is "$shots/settings-3-turned.png" 752 101 255 0 0 || fail "the turned settings do not start with the review row"
colour_is "$shots/settings-3-turned.png" 70 101 28 28 30 || fail "the review row does not reach 16 points inside the safe area"
colour_is "$shots/settings-3-turned.png" 40 101 0 0 0 || fail "the review row reaches into the sensor housing's side"
colour_is "$shots/settings-3-turned.png" 790 101 0 0 0 || fail "the review row reaches into the right side's inset"
[ "$(grep -c "Transitioning from Portrait to Landscape" "$work/out.txt")" = 2 ] || fail "the settings did not hear of both turns"
grep -qx "Transitioning from Landscape to Portrait" "$work/out.txt" || fail "the settings did not hear of the turn back"
size_is "$shots/settings-4-upright-again.png" 390 844 || fail "the settings did not turn back upright"
colour_is "$shots/settings-4-upright-again.png" 307 221 220 225 227 || fail "the banner is not back upright"
upright_camera "$shots/settings-5-camera.png" || fail "the settings' camera button did not return to the upright camera"
turned "$shots/settings-0-camera.png" "$shots/settings-5-camera.png" 195 597 18 90 ||
  fail "the camera's time label is not turned after the settings closed"
echo "settings turned and back: ok"

echo "interface turn: ok"
