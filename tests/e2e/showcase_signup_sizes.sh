#!/usr/bin/env bash
# The product showcase and the sign-up page on three phone sizes (390 x 844, 430 x 932 and the
# small 375 x 667), walked headless by input scripts:
# - the showcase's lens carousel swiped five times (three quick flicks forward, a slow drag and a
#   flick back): after each swipe the card in view is centred and the page dots have moved by
#   exactly one;
# - the onboarding's first page fills the screen edge to edge, and on the sign-up page (the
#   onboarding's last) the logo stays clear of the panel's texts;
# - the campaign pop-up shows its picture's DISCOVER button whole, above the screen's bottom.
#
#   showcase_signup_sizes.sh VELMORA E2E_IMAGE_CHECK [SHOTS_DIR]
set -u
velmora="$1"
check="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shots="${3:-$work/shots}"
mkdir -p "$shots"
fail() { echo "FAIL: $*"; echo "--- app output"; tail -n 30 "$work/out.txt" 2>/dev/null; exit 1; }
export POCL_CACHE_DIR="${POCL_CACHE_DIR:-$work/pocl}"
run() {  # run SIZE HOME SCRIPT
  local size="$1" home="$2" script="$3" w="${1%x*}" h="${1#*x}" top=47 bottom=34
  case "$size" in 430x932) top=59 ;; 375x667) top=20 bottom=0 ;; esac
  timeout 150 "$velmora" --headless --home "$home" --device "screenWidth=$w" --device "screenHeight=$h" \
    --device "safeTop=$top" --device "safeBottom=$bottom" --device trackingStatus=2 --input "$script" >"$work/out.txt" 2>&1
  local status=$?
  [ "$status" -eq 0 ] || fail "$size: the run of $(basename "$script") exited with $status"
}

for size in 390x844 430x932 375x667; do
  w="${size%x*}" h="${size#*x}"
  cx=$((w / 2))
  # Per size: the camera's settings button; the drag that scrolls the settings and the
  # "Zentara Lenses & Filters" row it brings up; after a 150-point scroll of the showcase, a row
  # across the lens card's plain middle and the row of its page dots (to within a few points).
  case "$size" in
    390x844) gear="53 640" scroll="195 700 195 400" row="195 506" card=470 dots=573 ;;
    430x932) gear="53 705" scroll="215 700 215 400" row="215 518" card=470 dots=591 ;;
    375x667) gear="53 492" scroll="187 600 187 300" row="187 479" card=440 dots=546 ;;
  esac

  # --- The showcase ---
  home="$work/showcase-$size"
  mkdir -p "$home"
  printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"
  flickLeft="drag $((cx + 100)) $card $((cx - 100)) $card 0.15"
  flickRight="drag $((cx - 100)) $card $((cx + 100)) $card 0.15"
  slowRight="drag $((cx - 110)) $card $((cx + 110)) $card 1"
  {
    printf 'wait 3\ntap %s\nwait 1.5\ndrag %s 3\nwait 2\ntap %s\nwait 2\n' "$gear" "$scroll" "$row"
    printf 'drag %s 500 %s 350 5\nwait 2\nscreenshot %s\n' "$cx" "$cx" "$shots/$size-showcase-0.png"
    i=1
    for swipe in "$flickLeft" "$flickLeft" "$flickLeft" "$slowRight" "$flickRight"; do
      printf '%s\nwait 2.5\nscreenshot %s\n' "$swipe" "$shots/$size-showcase-$i.png"
      i=$((i + 1))
    done
    printf 'quit\n'
  } >"$work/showcase.txt"
  run "$size" "$home" "$work/showcase.txt"
  expected=(0 1 2 3 2 1)
  for i in 0 1 2 3 4 5; do
    shot="$shots/$size-showcase-$i.png"
    "$check" centred-card "$shot" "$card" $((w - 32)) >/dev/null || fail "$size, swipe $i: $("$check" centred-card "$shot" "$card" $((w - 32)))"
    # The dots lie within a few points of their row (where the vertical scroll comes to rest varies
    # a little with the pace of the drag).
    found=""
    for y in $(seq $((dots - 20)) $((dots + 20))); do
      found=$("$check" dot-index "$shot" "$y")
      case "$found" in "dots 7 "*) break ;; esac
    done
    [ "$found" = "dots 7 current ${expected[$i]}" ] || fail "$size, swipe $i: expected the lens dot ${expected[$i]} of 7, found \"$found\""
  done

  # --- The onboarding's first and last pages ---
  home="$work/welcome-$size"
  mkdir -p "$home"
  continue_y=$((h - 50 - 28))
  [ "$size" = 375x667 ] || continue_y=$((continue_y - 34))
  {
    printf 'wait 2\nscreenshot %s\n' "$shots/$size-intro.png"
    for _ in 1 2 3 4; do printf 'tap %s %s\nwait 1.5\n' "$cx" "$continue_y"; done
    printf 'screenshot %s\nquit\n' "$shots/$size-signup.png"
  } >"$work/welcome.txt"
  run "$size" "$home" "$work/welcome.txt"
  # The introduction's picture reaches both edges of the screen (no black bands).
  "$check" min-luma "$shots/$size-intro.png" 1 100 12 300 15 >/dev/null || fail "$size: a black band at the left of the introduction"
  "$check" min-luma "$shots/$size-intro.png" $((w - 12)) 100 $((w - 1)) 300 15 >/dev/null ||
    fail "$size: a black band at the right of the introduction"
  # The panel's top edge lies 180 points above the middle of the screen and its title 20 points
  # below that: between them, under the logo, the panel shows only its dark background.
  panel=$((h / 2 - 180))
  "$check" max-luma "$shots/$size-signup.png" $((cx - 100)) $((panel + 2)) $((cx + 100)) $((panel + 19)) 100 >/dev/null ||
    fail "$size: the logo runs into the panel's texts: $("$check" max-luma "$shots/$size-signup.png" $((cx - 100)) $((panel + 2)) $((cx + 100)) $((panel + 19)) 100)"
  # The white Apple ID button is there, 30 points below the text.
  "$check" has-color "$shots/$size-signup.png" $((cx - 150)) $((panel + 130)) $((cx + 150)) $((panel + 200)) 255 255 255 0 >/dev/null ||
    fail "$size: no Apple ID button on the sign-up page"
  # --- The campaign pop-up at the camera screen's first appearance ---
  home="$work/popup-$size"
  mkdir -p "$home"
  printf '{"onboardingShown": true, "promoPopupShown": false}' >"$home/Preferences.json"
  printf 'wait 3\nscreenshot %s\nquit\n' "$shots/$size-popup.png" >"$work/popup.txt"
  run "$size" "$home" "$work/popup.txt"
  # The picture's DISCOVER button (green, 50 points tall in the picture) is whole, with the
  # picture's dark ground below it: its run of green down a column ends above the screen's bottom.
  button=$("$check" lines "$shots/$size-popup.png" $((cx - 80)) 44 139 104 30 | awk '$3 >= 120 { print $2, $3 }' | tail -1)
  [ -n "$button" ] || fail "$size: no DISCOVER button on the pop-up"
  read -r top_px height_px <<<"$button"
  [ $((top_px + height_px)) -le $((3 * (h - 8))) ] || fail "$size: the pop-up's DISCOVER button is cut off by the screen's bottom ($button)"
  echo "$size: five swipes centred one card each; introduction edge to edge; sign-up logo clear of the texts; pop-up button whole"
done
