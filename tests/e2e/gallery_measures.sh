# Measures of gallery screenshots for the gallery's end-to-end scripts, which source this file.
# They use the script's "$check" (e2e_gallery_check) and "fail".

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
