# Shared by the gallery's end-to-end walks (sourced after $velmora and $check are set): a fresh
# work folder with the app's home, its screenshots and its pictures folder; the app headless,
# playing an input script; measurements of the screenshots.
work=$(mktemp -d)
importer=  # a background process to stop when the walk ends early
trap '[ -n "$importer" ] && kill "$importer" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out.txt" ] && { echo "--- app output"; grep -v 'prepare\|callin\|invalidating' "$work/out.txt" | tail -n 40; }; exit 1; }
export POCL_CACHE_DIR="${POCL_CACHE_DIR:-/tmp/pocl-cache}"
mkdir -p "$POCL_CACHE_DIR"
home="$work/home"
shots="$work/shots"
export XDG_PICTURES_DIR="$work/pictures"

# colour_is SHOT X Y R G B: the screenshot's colour at (X, Y) points within 40 of R G B.
colour_is() {
  local got
  got=$("$check" colour "$1" "$2" "$3") || fail "cannot measure $1"
  set -- "$1" "$2" "$3" "$4" "$5" "$6" $got
  for i in 0 1 2; do
    local want=$((4 + i)) have=$((7 + i))
    local d=$(( ${!want} - ${!have} ))
    [ ${d#-} -le 40 ] || { echo "$1 at ($2, $3) is ${7} ${8} ${9}, not $4 $5 $6"; return 1; }
  done
}
# grey_between SHOT X Y LO HI: the screenshot's brightest channel at (X, Y) points lies in LO..HI.
grey_between() {
  local got
  got=$("$check" colour "$1" "$2" "$3") || fail "cannot measure $1"
  set -- "$1" "$2" "$3" "$4" "$5" $got
  local m=$6
  [ "$7" -gt "$m" ] && m=$7
  [ "$8" -gt "$m" ] && m=$8
  [ "$m" -ge "$4" ] && [ "$m" -le "$5" ] || { echo "$1 at ($2, $3) is $6 $7 $8, not within $4..$5"; return 1; }
}
# cells_are SHOT N [MIN MAX]: the screenshot shows N grid cells (of MIN to MAX points when given,
# else of the three-a-row size).
cells_are() {
  local shot="$1" want="$2" n
  shift 2
  n=$("$check" cells "$shot" "$@") || fail "cannot count cells in $shot"
  [ "$n" = "$want" ] || { echo "$shot shows $n cells${1:+ of $1 to $2 points}, not $want"; return 1; }
}
run() {  # run SCRIPT [OPTION...]: the app headless, playing the script
  local script="$1"
  shift
  timeout 180 "$velmora" --headless --home "$home" --device trackingStatus=2 --device shareAnswer=saveToPictures "$@" \
    --input "$script" >"$work/out.txt" 2>&1 || fail "the app exited with $? on $script"
}
