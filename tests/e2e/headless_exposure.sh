#!/usr/bin/env bash
# One whole headless exposure through the velmora executable: the shutter is pressed on the camera
# screen, the ring runs out, the photograph reaches the library. Checks the printed lines, the JPEG
# (size, exposure time, orientation), the library listing and, when the checker program is given,
# that the saved picture's static parts are sharp and its moving parts smoothed.
#
#   headless_exposure.sh VELMORA [EXPOSURE_CHECK]
set -u
velmora="$1"
checker="${2:-}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# An installation past its first launch: the onboarding and the campaign pop-up would cover the
# camera screen.
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"
fail() { echo "FAIL: $*"; exit 1; }
export POCL_CACHE_DIR="${POCL_CACHE_DIR:-/tmp/pocl-cache}"
mkdir -p "$POCL_CACHE_DIR"

seconds=2
# The results (asset and file) come on standard output alone; the app's own lines on standard error.
timeout 120 "$velmora" --headless --home "$home" --expose "$seconds" >"$home/out.txt" 2>"$home/err.txt"
status=$?
[ "$status" -eq 0 ] || fail "exposure exited with $status: $(cat "$home/out.txt" "$home/err.txt")"
grep -qx "Photo saved" "$home/err.txt" || fail "no \"Photo saved\" line on standard error: $(cat "$home/err.txt")"
[ "$(wc -l <"$home/out.txt")" -eq 2 ] || fail "standard output holds more than the two result lines: $(cat "$home/out.txt")"
id=$(sed -n 's/^Saved asset: //p' "$home/out.txt")
file=$(sed -n 's/^File: //p' "$home/out.txt")
[ -n "$id" ] || fail "no \"Saved asset:\" line"
[ -n "$file" ] && [ -s "$file" ] || fail "the printed file \"$file\" does not exist"
case "$file" in "$home"/*) ;; *) fail "the file $file is outside the home folder" ;; esac

# A JPEG (SOI marker), 3024 x 4032 pixels as stored.
[ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' ')" = "ffd8ff" ] || fail "$file is not a JPEG"
if command -v exiv2 >/dev/null; then
  size=$(exiv2 -ps "$file" 2>/dev/null | sed -n 's/^Image size *: *//p')
  [ "$size" = "3024 x 4032" ] || fail "image size is \"$size\""
  # The exposure's real length in whole seconds, whichever of ring or press ended it.
  exposure=$(exiv2 -K Exif.Photo.ExposureTime -Pv "$file" 2>/dev/null)
  [ "$exposure" = "$seconds/1" ] || fail "ExposureTime is \"$exposure\", expected $seconds/1"
  # The pixel-dimension tags describe the saved pixels.
  px=$(exiv2 -K Exif.Photo.PixelXDimension -Pv "$file" 2>/dev/null)
  py=$(exiv2 -K Exif.Photo.PixelYDimension -Pv "$file" 2>/dev/null)
  [ "$px x $py" = "3024 x 4032" ] || fail "pixel-dimension tags are \"$px x $py\""
  orientation=$(exiv2 -K Exif.Image.Orientation -Pv "$file" 2>/dev/null)
  [ "$orientation" = "1" ] || fail "Orientation is \"$orientation\" for a portrait device"
else
  echo "note: exiv2 not installed; size, exposure time and orientation come from the library list only"
fi

# The library lists the one asset, by its identifier, at the saved size.
# The global options may follow the command; the listing is on standard output.
timeout 60 "$velmora" library list --home "$home" >"$home/list.txt" 2>"$home/list-err.txt" ||
  fail "library list failed: $(cat "$home/list.txt" "$home/list-err.txt")"
grep -qx "1 asset" "$home/list.txt" || fail "library list: $(cat "$home/list.txt")"
grep -q "^$id  image  .*  3024x4032  " "$home/list.txt" || fail "asset $id not listed as a 3024x4032 image: $(cat "$home/list.txt")"

if [ -n "$checker" ]; then
  "$checker" exposure "$file" "$seconds" || fail "the saved picture's sharpness check failed"
fi
echo "headless exposure: ok"
