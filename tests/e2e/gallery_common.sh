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
# cells_are SHOT N: the screenshot shows N grid cells.
cells_are() {
  local n
  n=$("$check" cells "$1") || fail "cannot count cells in $1"
  [ "$n" = "$2" ] || { echo "$1 shows $n cells, not $2"; return 1; }
}
run() {  # run SCRIPT [OPTION...]: the app headless, playing the script
  local script="$1"
  shift
  timeout 180 "$velmora" --headless --home "$home" --device trackingStatus=2 --device shareAnswer=saveToPictures "$@" \
    --input "$script" >"$work/out.txt" 2>&1 || fail "the app exited with $? on $script"
}
