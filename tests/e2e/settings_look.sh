#!/usr/bin/env bash
# The settings as a person sees them on a 390 x 844 screen: dark-grey hairlines between the rows
# of a section (none under a section's last row), the review row's heart in pure red, and after a
# scroll the "Settings" title inline in the bar, no longer large, with nothing of the rows over it.
#
#   settings_look.sh VELMORA E2E_IMAGE_CHECK [SHOTS_DIR]
set -u
velmora="$1"
check="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shots="${3:-$work/shots}"
fail() { echo "FAIL: $*"; echo "--- app output"; tail -n 30 "$work/out.txt" 2>/dev/null; exit 1; }
export POCL_CACHE_DIR="${POCL_CACHE_DIR:-$work/pocl}"

home="$work/home"
mkdir -p "$home"
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"

# Points: the settings button (53, 640); a slow 300-point drag scrolls the table up.
cat >"$work/script.txt" <<SCRIPT
wait 3
tap 53 640
wait 1.5
screenshot $shots/settings.png
drag 195 700 195 400 3
wait 2
screenshot $shots/settings-scrolled.png
quit
SCRIPT
timeout 120 "$velmora" --headless --home "$home" --device trackingStatus=2 --input "$work/script.txt" >"$work/out.txt" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the script run exited with $status"

# Across the table right of the texts: the lines between the four rows of "DISCOVER OUR APPS"
# (and the other rows in view), the same pixel rows at two columns, each one pixel high and dark
# grey (85, 85, 85).
"$check" lines "$shots/settings.png" 300 85 85 85 2 >"$work/lines300.txt"
"$check" lines "$shots/settings.png" 320 85 85 85 2 >"$work/lines320.txt"
lines=$(comm -12 "$work/lines300.txt" "$work/lines320.txt")
count=$(printf '%s\n' "$lines" | grep -c '^line ' || true)
[ "$count" -ge 3 ] || fail "expected at least 3 dark-grey separators, found $count: $lines"
printf '%s\n' "$lines" | awk '$3 != 1 { bad = 1 } END { exit bad }' || fail "a separator is not one pixel high: $lines"
# The last row of a section has none: nothing dark grey under "Ostrivel" (its row ends at 765).
printf '%s\n' "$lines" | awk '$2 >= 2285 && $2 < 2305 { found = 1 } END { exit !found }' &&
  fail "a separator under the last row of a section"
# The review row's heart, at the right of the row at 400, in pure red.
"$check" has-color "$shots/settings.png" 335 388 362 412 255 0 0 2 || fail "the heart is not pure red"

# Scrolled: the inline title shows in the middle of the bar's row (under the 47-point status
# area), and the rest of that row shows the bar, not the rows beneath it.
"$check" min-luma "$shots/settings-scrolled.png" 160 55 230 83 230 || fail "no inline title after the scroll"
"$check" max-luma "$shots/settings-scrolled.png" 16 50 140 88 70 || fail "rows cross the bar beside the title"
"$check" max-luma "$shots/settings-scrolled.png" 250 50 330 88 70 || fail "rows cross the bar beside the title"
echo "settings look: $count separators, red heart, inline title after the scroll"
