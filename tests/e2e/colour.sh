# Measuring screenshots: colour_is SHOT X Y R G B (sourced by the gallery scripts, which set
# $check to the gallery checker and define fail).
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
