#!/usr/bin/env bash
# The grid's Options menu walked by hand, headless, in both bar variants: two photographs
# favoured from the pager, then Options > Filter > Favourites leaves their two cells, and
# Options > Layout > 5 cells makes them smaller, five to a row. The screenshots are measured (cells
# counted by size, their colours) and the library is listed afterwards.
#
#   gallery_filter.sh VELMORA E2E_GALLERY_CHECK
set -u
velmora="$1"
check="$2"
. "$(dirname "$0")/gallery_common.sh"

# Six photographs imported together, oldest first: red, green, blue, yellow, cyan, magenta. The
# grid shows them three to a row, newest (magenta) at the bottom right.
mkdir -p "$work/in"
i=0
for c in "220 30 30" "30 200 30" "30 30 220" "230 220 30" "30 210 210" "210 40 210"; do
  "$check" jpeg "$work/in/p$i.jpg" 300 400 $c || fail "no fixture"
  i=$((i + 1))
done
"$velmora" --home "$home" library import "$work"/in/p{0,1,2,3,4,5}.jpg >"$work/import.txt" 2>&1 ||
  fail "import: $(cat "$work/import.txt")"
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"

# Points of the 390 x 844 screen: the camera's thumbnail (70, 737); the pager's heart (195, 785)
# and back capsule (40, 69). The Options control: the round button at (46, 788) before 26, the
# toolbar item at (31, 785) from 26. The menu opens above it, its rows 44 points high counted up
# from the panel's bottom edge (769 before 26, 752 from 26): in Filter, Screenshots at -22,
# Favourites at -66, All items at -118; in Options, Layout at -22, Filter at -66; in Layout,
# "5 cells" at -22. A tap beside the panel closes the menu.
walk() {  # walk VERSION CONTROL_X CONTROL_Y PANEL_BOTTOM FAVOUR(yes|no) PREFIX
  local x="$2" y="$3" b="$4" p="$6"
  # choose ROW_Y...: open the menu and tap the rows at those heights in turn.
  choose() {
    printf 'tap %s %s\nwait 1\n' "$x" "$y"
    for row; do printf 'tap 195 %s\nwait 1\n' "$row"; done
  }
  {
    printf 'wait 4\ntap 70 737\nwait 2\n'
    [ "$5" = yes ] && printf 'tap 195 785\nwait 1\ndrag 60 422 360 422 0.3\nwait 1.5\ntap 195 785\nwait 1\n'
    printf 'tap 40 69\nwait 1.5\nscreenshot %s\n' "$shots/$p-all.png"
    choose $((b - 66)) $((b - 66))  # Filter, Favourites
    printf 'wait 0.5\nscreenshot %s\n' "$shots/$p-favourites.png"
    choose $((b - 66))  # Filter, left open
    printf 'screenshot %s\ntap 330 500\nwait 1\n' "$shots/$p-ticked.png"
    choose $((b - 22)) $((b - 22))  # Layout, 5 cells
    printf 'wait 0.5\nscreenshot %s\nquit\n' "$shots/$p-five.png"
  } >"$work/$p.txt"
  run "$work/$p.txt" --device "systemVersion=$1"
}

check_walk() {  # check_walk PREFIX PANEL_BOTTOM
  local p="$1" b="$2"
  # (From 26 the subtitle's letters touch the top row's cells and add to their height.)
  cells_are "$shots/$p-all.png" 6 100 160 || fail "$p: the grid does not show the six photographs"
  cells_are "$shots/$p-favourites.png" 2 || fail "$p: Favourites does not leave two cells"
  # The two favourites, newest at the right, on the top row (three columns: 130 points each).
  colour_is "$shots/$p-favourites.png" 325 210 210 40 210 || fail "$p: the newest favourite is not at the right"
  colour_is "$shots/$p-favourites.png" 195 210 30 210 210 || fail "$p: the older favourite is not beside it"
  colour_is "$shots/$p-favourites.png" 65 210 0 0 0 || fail "$p: a cell that is not a favourite is still shown"
  # The menu opened again ticks Favourites, not All items: the white check mark left of the
  # title, a thin stroke that lightens the dark panel (42) where it passes.
  grey_between "$shots/$p-ticked.png" 28 $((b - 63)) 140 255 || fail "$p: the reopened menu does not tick Favourites"
  grey_between "$shots/$p-ticked.png" 28 $((b - 115)) 0 60 || fail "$p: the reopened menu still ticks All items"
  # Five to a row: the same two cells, 77 points wide instead of 130, still at the right.
  cells_are "$shots/$p-five.png" 2 70 85 || fail "$p: 5 cells does not show two smaller cells"
  cells_are "$shots/$p-five.png" 0 100 140 || fail "$p: cells of the three-column size remain"
  colour_is "$shots/$p-five.png" 351 181 210 40 210 || fail "$p: the newest favourite is not at the right in five columns"
  colour_is "$shots/$p-five.png" 273 181 30 210 210 || fail "$p: the older favourite is not beside it in five columns"
  echo "$p: ok"
}

walk 17.5 46 788 769 yes floating
grep -c "Successfully favorited asset." "$work/out.txt" | grep -qx 2 || fail "the hearts did not favour two photographs"
check_walk floating 769
walk 26.0 31 785 752 no toolbar
check_walk toolbar 752

"$velmora" --home "$home" library list >"$work/list.txt" 2>&1 || fail "library list"
grep -qx "6 assets" "$work/list.txt" || fail "filtering changed the library: $(cat "$work/list.txt")"
[ "$(grep -c '  favourite  ' "$work/list.txt")" = 2 ] || fail "the library does not hold two favourites: $(cat "$work/list.txt")"
echo "gallery filter: ok"
