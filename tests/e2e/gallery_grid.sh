#!/usr/bin/env bash
# The gallery's grid, headless, with input scripts: a photograph that a second process adds to
# the library while the grid is on screen slides in at the grid's bottom right; three ticked
# photographs are deleted (the library lists three fewer); two ticked photographs are shared
# with "Save to Pictures" (two files in the pictures folder) and selection mode ends; with the
# bars of system version 26, a ticked photograph is deleted.
#
#   gallery_grid.sh VELMORA E2E_GALLERY_CHECK
set -u
velmora="$1"
check="$2"
. "$(dirname "$0")/gallery_common.sh"
listed() { "$velmora" --home "$home" library list >"$work/list.txt" 2>&1 || fail "library list"; }

# Five photographs, oldest first (their files' times order them): red, green, blue, yellow, cyan.
mkdir -p "$work/in"
n=0
for rgb in "220 30 30" "30 200 30" "30 30 220" "220 220 30" "30 220 220"; do
  n=$((n + 1))
  "$check" jpeg "$work/in/p$n.jpg" 300 400 $rgb || fail "no fixture"
  touch -d "2026-01-0$n 12:00:00" "$work/in/p$n.jpg"
done
"$check" jpeg "$work/in/new.jpg" 300 400 240 240 240 || fail "no fixture"
touch -d "2026-02-01 12:00:00" "$work/in/new.jpg"
"$velmora" --home "$home" library import "$work"/in/p?.jpg >"$work/import.txt" 2>&1 || fail "import: $(cat "$work/import.txt")"
# An installation past its first launch: the camera screen comes first, without the pop-up.
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"

# Points of the 390 x 844 screen: the camera's thumbnail (70, 737) opens the pager on the newest
# photograph, whose back capsule (40, 69) shows the grid. The grid's cells, three to a row, fill
# from the bottom right: with up to six photographs the bottom row's centres lie at y 337 and the
# row above at y 207, at x 325 (right), 195 and 65. "Select" / "Cancel" at (346, 68); the
# selection toolbar's trash at (30, 785) and share at (360, 785).
open_grid() { printf 'wait 4\ntap 70 737\nwait 2\ntap 40 69\nwait 1.5\n'; }

# 1. A photograph arrives while the grid is on screen: a second process imports it once the
# first screenshot exists; the grid shows it at the bottom right without being rebuilt.
{ open_grid; cat <<SCRIPT
screenshot $shots/1-before.png
wait 6
screenshot $shots/2-after.png
quit
SCRIPT
} >"$work/live.txt"
(
  for _ in $(seq 600); do [ -f "$shots/1-before.png" ] && break; sleep 0.1; done
  "$velmora" --home "$home" library import "$work/in/new.jpg" >"$work/import-new.txt" 2>&1
) &
importer=$!
run "$work/live.txt"
wait "$importer" || fail "the second process could not import: $(cat "$work/import-new.txt")"
importer=
colour_is "$shots/1-before.png" 325 337 30 220 220 || fail "the grid does not start with the newest (cyan) at the bottom right"
cells_are "$shots/1-before.png" 5 || fail "the grid does not show the five photographs"
colour_is "$shots/2-after.png" 325 337 240 240 240 || fail "the new photograph is not at the bottom right"
colour_is "$shots/2-after.png" 195 337 30 220 220 || fail "the former newest did not move one place left"
cells_are "$shots/2-after.png" 6 || fail "the grid does not show six photographs after the import"
grep -q "deinitializing gallery VC" "$work/out.txt" && fail "the grid was rebuilt"
echo "live insertion: ok"

# 2. Tick the three oldest (the upper row: red, green, blue) and delete them; then tick two of
# the three left and share them.
{ open_grid; cat <<SCRIPT
tap 346 68
wait 0.5
tap 65 207
wait 0.4
tap 195 207
wait 0.4
tap 325 207
wait 0.5
screenshot $shots/3-ticked.png
tap 30 785
wait 2
screenshot $shots/4-deleted.png
tap 325 207
wait 0.4
tap 195 207
wait 0.4
tap 360 785
wait 3
screenshot $shots/5-shared.png
quit
SCRIPT
} >"$work/select.txt"
run "$work/select.txt"
grep -qx "Entering selection mode." "$work/out.txt" || fail "no selection mode"
grep -q "Successfully deleted 3 assets." "$work/out.txt" || fail "the trash did not delete three photographs"
cells_are "$shots/4-deleted.png" 3 || fail "the grid does not show the three photographs left"
colour_is "$shots/4-deleted.png" 325 207 240 240 240 || fail "the newest is not at the bottom right after the delete"
listed
grep -qx "3 assets" "$work/list.txt" || fail "the library after the delete: $(cat "$work/list.txt")"
for gone in p1 p2 p3; do grep -q "$gone.jpg" "$work/list.txt" && fail "$gone is still listed: $(cat "$work/list.txt")"; done
shared=$(ls "$XDG_PICTURES_DIR/Velmora/"*.png 2>/dev/null | wc -l)
[ "$shared" = 2 ] || fail "sharing two photographs saved $shared files"
grep -qx "Exiting selection mode." "$work/out.txt" || fail "selection mode did not end with the share sheet"
echo "delete and share: ok"

# 3. The bars of system version 26 ("Select" at (356, 68), the toolbar's trash and share in the
# same places): tick the newest (white) and delete it.
{ open_grid; cat <<SCRIPT
tap 356 68
wait 0.5
tap 325 207
wait 0.5
tap 30 785
wait 2
screenshot $shots/6-deleted-26.png
quit
SCRIPT
} >"$work/select26.txt"
run "$work/select26.txt" --device systemVersion=26.0
grep -q "Successfully deleted 1 assets." "$work/out.txt" || fail "the trash of version 26 did not delete the photograph"
cells_are "$shots/6-deleted-26.png" 2 || fail "the grid of version 26 does not show the two photographs left"
colour_is "$shots/6-deleted-26.png" 325 207 30 220 220 || fail "cyan is not the newest after the delete"
listed
grep -qx "2 assets" "$work/list.txt" || fail "the library after the second delete: $(cat "$work/list.txt")"
echo "bars of version 26: ok"

echo "gallery grid: ok"
