#!/usr/bin/env bash
# The grid as a person meets it coming back from the pager, headless, with input scripts: the
# first return lands on the newest rows with the count as subtitle, where a scroll by hand to
# the end also comes to rest; a photograph deleted in the pager is gone from the grid at once;
# after a scroll, a filter change and a change of cells a row the subtitle names the days of
# the rows on the screen.
#
#   gallery_return.sh VELMORA E2E_GALLERY_CHECK
set -u
velmora="$1"
check="$2"
. "$(dirname "$0")/gallery_common.sh"

# 24 photographs in 8 rows of three (row 0 at the bottom holds the newest). The photographs of a
# row share a colour and a day: row r was taken on (20 - r) March 2024. The very newest
# photograph alone is white. The oldest photographs of rows 5 and 6 are screenshots.
colours=("220 30 30" "30 200 30" "30 30 220" "230 220 30" "220 30 220" "30 210 210" "240 140 20" "140 90 240")
mkdir -p "$work/in"
files=()
screenshots=()
for r in 7 6 5 4 3 2 1 0; do
  for c in 2 1 0; do  # the oldest of a row first
    f="$work/in/r${r}c${c}.jpg"
    colour="${colours[$r]}"
    [ $r = 0 ] && [ $c = 0 ] && colour="240 240 240"
    "$check" jpeg "$f" 120 160 $colour || fail "no fixture"
    touch -d "2024-03-$((20 - r)) 1$((2 - c)):00:00" "$f"
    if [ $c = 2 ] && { [ $r = 5 ] || [ $r = 6 ]; }; then screenshots+=("$f"); else files+=("$f"); fi
  done
done
"$velmora" --home "$home" library import "${files[@]}" >/dev/null 2>&1 || fail "import"
"$velmora" --home "$home" library import --screenshot "${screenshots[@]}" >/dev/null 2>&1 || fail "import screenshots"
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"

# subtitle: the grid's subtitle as the last `elements` line before the marker reported it.
subtitle() {
  grep '^Element id="" label="' "$work/out.txt" | sed 's/^Element id="" label="\([^"]*\)".*/\1/' |
    grep -E '^[0-9]+ photos$|[0-9]{4}$' | sed -n "$1p"
}
# row_of R G B: the row whose colour that is (nearest of the eight, or white for the newest).
row_of() {
  local best=-1 bestd=1000000 r
  for r in "${!colours[@]}" W; do
    local c
    if [ "$r" = W ]; then c="240 240 240"; else c="${colours[$r]}"; fi
    set -- $1 $2 $3 $c
    local d=$(( ($1 - $4) ** 2 + ($2 - $5) ** 2 + ($3 - $6) ** 2 ))
    [ $d -lt $bestd ] && { bestd=$d; best=$r; }
  done
  [ "$best" = W ] && best=0
  echo "$best"
}
# shown_rows SHOT: "BOTTOM TOP", the rows of the lowest and the highest cell on the screen down
# the right column at x 280 (clear of the title, the subtitle and the round buttons).
shown_rows() {
  local runs
  runs=$("$check" runs "$1" 280) || fail "cannot measure $1"
  local top bottom
  top=$(echo "$runs" | head -n1 | cut -d' ' -f3-)
  bottom=$(echo "$runs" | tail -n1 | cut -d' ' -f3-)
  echo "$(row_of $bottom) $(row_of $top)"
}
# expected_subtitle BOTTOM TOP: the subtitle that names rows BOTTOM (newest) to TOP.
expected_subtitle() {
  if [ "$1" = "$2" ]; then echo "$((20 - $1)) Mar 2024"; else echo "$((20 - $1)) Mar - $((20 - $2)) Mar 2024"; fi
}
# lowest_edge SHOT: where the lowest cell down the right column ends (points).
lowest_edge() { "$check" runs "$1" 280 | tail -n1 | cut -d' ' -f2; }

# The first return, then a small drag by hand that ends at the newest rows, then older rows.
cat >"$work/return.txt" <<SCRIPT
wait 4
tap 70 737
wait 2
tap 40 69
wait 1.5
screenshot $shots/1-return.png
elements
drag 195 500 195 420 0.5
wait 3
screenshot $shots/2-hand-end.png
elements
drag 195 300 195 560 0.6
wait 2.5
screenshot $shots/3-older.png
elements
quit
SCRIPT
run "$work/return.txt"
[ "$(subtitle 1)" = "24 photos" ] || fail "the first return does not show the count as subtitle: $(subtitle 1)"
read -r bottom top <<<"$(shown_rows "$shots/1-return.png")"
[ "$bottom" = 0 ] || fail "the first return does not land on the newest row (row $bottom at the bottom)"
a=$(lowest_edge "$shots/1-return.png")
b=$(lowest_edge "$shots/2-hand-end.png")
awk -v a="$a" -v b="$b" 'BEGIN { exit !((a - b) ^ 2 < 1) }' ||
  fail "the first scroll ends the newest row at $a points, a scroll by hand at $b"
for n in 2 3; do
  read -r bottom top <<<"$(shown_rows "$shots/$n-"*.png)"
  want=$(expected_subtitle "$bottom" "$top")
  [ "$(subtitle $n)" = "$want" ] || fail "after scroll $((n - 1)) the subtitle reads \"$(subtitle $n)\" over rows $bottom to $top ($want)"
done
echo "first return: ok"

# The Options menu (the round button at (46, 788); its panel's rows counted up from 769): with
# the newest rows in view a filter to Screenshots and back to every photograph, a flick to the
# newest rows again, five cells a row and back to three. Whenever the subtitle changes it names
# the rows on the screen.
# menu ROW_Y ROW_Y: open the menu and tap the rows at those heights in turn.
menu() { printf 'tap 46 788\nwait 1\ntap 195 %s\nwait 1\ntap 195 %s\nwait 2\n' "$1" "$2"; }
{
  printf 'wait 4\ntap 70 737\nwait 2\ntap 40 69\nwait 1.5\nelements\n'
  menu 703 747  # Filter, Screenshots
  printf 'screenshot %s\nelements\n' "$shots/4-screenshots.png"
  menu 703 747  # Filter, Screenshots again: every photograph
  printf 'screenshot %s\nelements\n' "$shots/5-all-again.png"
  printf 'drag 195 700 195 250 0.2\nwait 3\nscreenshot %s\nelements\n' "$shots/6-newest.png"
  menu 747 747  # Layout, 5 cells
  printf 'screenshot %s\nelements\n' "$shots/7-five.png"
  menu 747 703  # Layout, 3 cells
  printf 'screenshot %s\nelements\nquit\n' "$shots/8-three.png"
} >"$work/options.txt"
run "$work/options.txt"
[ "$(subtitle 1)" = "24 photos" ] || fail "the grid does not come back with its count: $(subtitle 1)"
cells_are "$shots/4-screenshots.png" 2 || fail "the Screenshots filter does not leave the two screenshots"
cells_are "$shots/7-five.png" 24 70 85 || fail "five cells a row does not show all 24 photographs"
n=1
while read -r shot want; do
  n=$((n + 1))
  [ "$(subtitle $n)" = "$(subtitle $((n - 1)))" ] && continue  # not changed: no scroll happened
  if [ "$want" = rows ]; then
    read -r bottom top <<<"$(shown_rows "$shots/$shot")"
    want=$(expected_subtitle "$bottom" "$top")
  fi
  [ "$(subtitle $n)" = "$want" ] || fail "$shot: the subtitle reads \"$(subtitle $n)\" over $want"
done <<'SHOTS'
4-screenshots.png 15 Mar - 14 Mar 2024
5-all-again.png rows
6-newest.png rows
7-five.png 20 Mar - 13 Mar 2024
8-three.png rows
SHOTS
echo "subtitle after options: ok"

# The newest photograph deleted in the pager: the grid does not show it, and its place at the
# bottom right opens the photograph that is there now.
cat >"$work/delete.txt" <<SCRIPT
wait 4
tap 70 737
wait 2
tap 30 785
wait 2
tap 40 69
wait 1.5
screenshot $shots/7-after-delete.png
elements
tap 325 700
wait 1.5
screenshot $shots/8-opened.png
quit
SCRIPT
run "$work/delete.txt"
grep -q "Successfully deleted 1 assets." "$work/out.txt" || fail "the trash did not delete the photograph"
[ "$(subtitle 1)" = "23 photos" ] || fail "after the deletion the subtitle reads $(subtitle 1)"
colour_is "$shots/7-after-delete.png" 325 700 220 30 30 || fail "the deleted photograph is still in the grid"
colour_is "$shots/8-opened.png" 195 422 220 30 30 || fail "the bottom right cell does not open the photograph now there"
grep -q "is missing" "$work/out.txt" && fail "a photograph that is gone was opened: $(grep -m1 'is missing' "$work/out.txt")"
echo "deletion: ok"

echo "gallery return: ok"
