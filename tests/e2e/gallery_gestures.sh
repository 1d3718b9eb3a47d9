#!/usr/bin/env bash
# A photograph in the pager handled by hand, headless, with input scripts: two quick taps zoom
# it five times at the point tapped (the screenshot shows that part magnified, the bars gone
# with the first tap), two more zoom back out; a lone tap still shows or hides the bars. A
# RAW+JPEG photograph lays out its JPEG/RAW selector without a constraint conflict on a tall
# and on a wide screen.
#
#   gallery_gestures.sh VELMORA E2E_GALLERY_CHECK MAKE_DNG [SHOTS_DIR]
# With SHOTS_DIR the screenshots before and after the double taps are kept there.
set -u
velmora="$1"
check="$2"
make_dng="$3"
keep="${4:-}"
. "$(dirname "$0")/gallery_common.sh"

# bars_shown SHOT: the pager's toolbar is on the screen (its dark grey below the heart, where
# the screen is black or shows the photograph without it).
bars_shown() { grey_between "$1" 100 820 12 30 >/dev/null && colour_is "$1" 100 820 19 19 19 >/dev/null; }

# The newest photograph has four quarters: red, green, blue, yellow (top left to bottom right).
# Fitted to the 390 x 844 screen it covers y 162 to 682, black above and below.
mkdir -p "$work/in"
"$check" jpeg "$work/in/quarters.jpg" 300 400 220 30 30 30 200 30 30 30 220 230 220 30 || fail "no fixture"
"$velmora" --home "$home" library import "$work/in/quarters.jpg" >/dev/null 2>&1 || fail "import"
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"

# (120, 300) lies in the red quarter; zoomed five times around it, the screen shows red only.
cat >"$work/zoom.txt" <<SCRIPT
wait 4
tap 70 737
wait 2
screenshot $shots/1-fitted.png
elements imgView
tap 120 300
tap 120 300
wait 1.5
screenshot $shots/2-zoomed.png
elements imgView
tap 120 300
tap 120 300
wait 1.5
screenshot $shots/3-back.png
elements imgView
tap 195 422
wait 1.5
screenshot $shots/4-single-tap.png
elements imgView
quit
SCRIPT
run "$work/zoom.txt"
[ -n "$keep" ] && mkdir -p "$keep" && cp "$shots/1-fitted.png" "$keep/double-tap-before.png" &&
  cp "$shots/2-zoomed.png" "$keep/double-tap-after.png" && cp "$shots/3-back.png" "$keep/double-tap-back.png"

frames=$(grep '^Element id="imgView"' "$work/out.txt" | sed 's/.*frame=//')
[ "$(echo "$frames" | wc -l)" = 4 ] || fail "the image view was not found four times: $frames"
read -r fx fy fw fh <<<"$(echo "$frames" | sed -n 1p)"
read -r zx zy zw zh <<<"$(echo "$frames" | sed -n 2p)"
[ "$fw $fh" = "390 844" ] || fail "the page's image view does not fill the screen at first: $fx $fy $fw $fh"
[ "$zw $zh" = "1950 4220" ] || fail "two quick taps did not zoom the photograph five times: $zx $zy $zw $zh"
# The point tapped is now in the middle of the screen.
awk -v x="$zx" -v y="$zy" 'BEGIN { exit !((x + 120 * 5 - 195) ^ 2 < 4 && (y + 300 * 5 - 422) ^ 2 < 4) }' ||
  fail "the zoom is not centred on the point tapped: the image view is at $zx $zy"
[ "$(echo "$frames" | sed -n 3p)" = "0 0 390 844" ] || fail "two more taps did not zoom back out: $(echo "$frames" | sed -n 3p)"
[ "$(echo "$frames" | sed -n 4p)" = "0 0 390 844" ] || fail "a single tap changed the zoom"

# As a person sees it: fitted, the quarters with black above and below; zoomed, red to every
# corner; back out, fitted again.
while read -r shot x y r g b why; do
  colour_is "$shots/$shot" "$x" "$y" "$r" "$g" "$b" || fail "$why"
done <<'CHECKS'
1-fitted.png   100 100    0   0   0  the fitted photograph does not leave black above it
1-fitted.png   100 300  220  30  30  the fitted photograph does not show its red quarter
1-fitted.png   300 600  230 220  30  the fitted photograph does not show its yellow quarter
2-zoomed.png    30 100  220  30  30  the zoomed photograph does not fill the top left with the red quarter
2-zoomed.png   360 100  220  30  30  the zoomed photograph does not fill the top right with the red quarter
2-zoomed.png    30 820  220  30  30  the zoomed photograph does not fill the bottom left with the red quarter
2-zoomed.png   360 820  220  30  30  the zoomed photograph does not fill the bottom right with the red quarter
3-back.png     100 100    0   0   0  after zooming out the photograph does not leave black above it
3-back.png     300 600  230 220  30  after zooming out the yellow quarter is not back in place
CHECKS
# The bars: shown at first; the first tap of the double tap hid them, the first of the second
# showed them again; a lone tap hides them.
bars_shown "$shots/1-fitted.png" || fail "the pager opens without its bars"
bars_shown "$shots/2-zoomed.png" && fail "the bars are still shown after the first double tap"
bars_shown "$shots/3-back.png" || fail "the bars are not shown after the second double tap"
bars_shown "$shots/4-single-tap.png" && fail "a single tap did not hide the bars"
echo "double tap: ok"

# The RAW+JPEG pair, newest, with the phone upright and turned on its side: the selector shows
# both buttons and no constraint is broken.
"$check" jpeg "$work/in/IMG_0002.JPG" 300 400 230 220 30 || fail "no fixture"
"$make_dng" "$work/in/IMG_0002.DNG" 300 400 40000 4000 40000 || fail "no DNG fixture"
sleep 1.1
"$velmora" --home "$home" library import "$work/in/IMG_0002.JPG" "$work/in/IMG_0002.DNG" >/dev/null 2>&1 || fail "import the pair"
cat >"$work/pair.txt" <<SCRIPT
wait 4
tap 70 737
wait 2
screenshot $shots/5-pair.png
elements
key l
wait 2
screenshot $shots/6-pair-turned.png
quit
SCRIPT
run "$work/pair.txt"
grep -q 'Unable to simultaneously satisfy constraints' "$work/out.txt" &&
  fail "the RAW+JPEG page broke a constraint: $(grep -m2 'Unable' "$work/out.txt")"
for title in JPEG RAW; do
  grep -q "^Element id=\"\" label=\"$title\"" "$work/out.txt" || fail "the RAW+JPEG page shows no $title button"
done
echo "format selector: ok"

echo "gallery gestures: ok"
