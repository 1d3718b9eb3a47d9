#!/usr/bin/env bash
# The frosted bar buttons over a pinch-zoomed dark photograph, headless: a night-sky shading
# under the "Photos" button's frost reads as a smooth slope, not as bands a level apart, while
# the photograph beside it keeps its own shading.
#
#   gallery_frost.sh VELMORA E2E_GALLERY_CHECK [SHOTS_DIR]
# With SHOTS_DIR the screenshot of the zoomed photograph is kept there.
set -u
velmora="$1"
check="$2"
keep="${3:-}"
. "$(dirname "$0")/gallery_common.sh"

# A dark shading, near black at the top to a deep blue-grey at the bottom.
mkdir -p "$work/in"
"$check" gradient "$work/in/night.jpg" 300 400 6 6 10 70 70 90 || fail "no fixture"
"$velmora" --home "$home" library import "$work/in/night.jpg" >/dev/null 2>&1 || fail "import"
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"

cat >"$work/pinch.txt" <<SCRIPT
wait 4
tap 70 737
wait 2
pinch 195 500 3 0.6
wait 1.5
screenshot $shots/zoomed.png
elements imgView
quit
SCRIPT
run "$work/pinch.txt"
[ -n "$keep" ] && mkdir -p "$keep" && cp "$shots/zoomed.png" "$keep/frost-zoomed.png"

frame=$(grep '^Element id="imgView"' "$work/out.txt" | sed 's/.*frame=//')
read -r _ _ zw _ <<<"$frame"
awk -v w="$zw" 'BEGIN { exit !(w > 1000) }' || fail "the pinch did not zoom the photograph: $frame"

# The "Photos" button's frost spans y 49 to 89 and x 8 to 117; its text lies between y 62 and
# 76. Above and below the text the frost shows the shading blurred: from one block of 8 pixel
# rows to the next it may change by about the slope, not by the level-sized steps of bands.
for strip in "28 51 98 61" "28 77 98 87"; do
  step=$("$check" steps "$shots/zoomed.png" $strip) || fail "cannot measure the frost"
  awk -v s="$step" 'BEGIN { exit !(s < 0.35) }' ||
    fail "the frost over the shading breaks into bands: a step of $step levels in the strip $strip"
done
# The frost still shows what lies behind it: darker at its top than at its bottom.
top=$("$check" colour "$shots/zoomed.png" 60 52 | cut -d' ' -f3)
bottom=$("$check" colour "$shots/zoomed.png" 60 86 | cut -d' ' -f3)
[ "$bottom" -gt "$top" ] || fail "the frost does not follow the shading behind it: blue $top at the top, $bottom at the bottom"
echo "PASS"
