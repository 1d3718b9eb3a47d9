#!/usr/bin/env bash
# The program met with files a hostile or careless user left in its way: a screenshot path that
# is a device, settings files that are devices, pipes, unreadable or of the wrong types, simulated
# device values out of range, a damaged video, a long file name and control bytes. Each case
# ends in a refusal with its reason or a run on defaults, never a hang, an abort or a file written
# where it should not be.
set -u
velmora="$1"
check="$2"  # e2e_gallery_check: makes the JPEG fixture
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export POCL_CACHE_DIR="${POCL_CACHE_DIR:-$work/pocl}"
home="$work/home"
mkdir -p "$home"
# Every run is bounded: a read that never ends must fail the test, not hang it.
run() { timeout 60 "$velmora" --home "$home" "$@" >"$work/out.txt" 2>"$work/err.txt"; echo $?; }
# until_line TEXT COMMAND...: runs a headless app in the background until a line holding TEXT is
# on its standard error (or it ends by itself), then stops it. Output in out.txt and err.txt.
until_line() {
  local text="$1"; shift
  "$@" >"$work/out.txt" 2>"$work/err.txt" &
  local pid=$! tries=0
  until grep -qaF -- "$text" "$work/err.txt"; do
    kill -0 "$pid" 2>/dev/null || break
    tries=$((tries + 1)); [ "$tries" -lt 1200 ] || break  # two minutes: fail rather than hang
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
}
# expect STATUS TEXT ARGS...: the exit status and a line of standard error holding TEXT.
expect() {
  local want="$1" text="$2"; shift 2
  local s; s=$(run "$@")
  [ "$s" = "$want" ] || fail "$*: exit status $s, not $want: $(head -n 3 "$work/err.txt")"
  [ -z "$text" ] || grep -qF -- "$text" "$work/err.txt" || fail "$*: no line with \"$text\": $(head -n 3 "$work/err.txt")"
}

# 1. A screenshot goes only to a new path or over a regular file: a device, a pipe or a folder is
#    refused before the app starts, by the option and by an input script alike.
#    The device is a node of our own (the null device's numbers, made as root), never /dev/null:
#    a build with the fault would replace what is at the path.
mkfifo "$work/pipe.png"
mkdir "$work/folder.png"
printf 'quit\n' >"$work/quit.txt"
if mknod "$work/device.png" c 1 3 2>/dev/null; then
  expect 2 "--screenshot $work/device.png: $work/device.png is a device, not a regular file" \
    --headless --screenshot "$work/device.png" --input "$work/quit.txt"
  [ -c "$work/device.png" ] || fail "the device was replaced"
  printf 'screenshot %s\nquit\n' "$work/device.png" >"$work/shot.txt"
  expect 2 "shot.txt:1: screenshot: $work/device.png is a device, not a regular file" --headless --input "$work/shot.txt"
  [ -c "$work/device.png" ] || fail "the device was replaced"
fi
expect 2 "is a pipe (FIFO), not a regular file" --headless --screenshot "$work/pipe.png" --input "$work/quit.txt"
[ -p "$work/pipe.png" ] || fail "the pipe was replaced"
expect 2 "is a folder, not a file" --headless --screenshot "$work/folder.png" --input "$work/quit.txt"
printf 'screenshot %s\nquit\n' "$work/pipe.png" >"$work/shot.txt"
expect 2 "shot.txt:1: screenshot: $work/pipe.png is a pipe (FIFO), not a regular file" --headless --input "$work/shot.txt"
[ -p "$work/pipe.png" ] || fail "the pipe was replaced"

# 2. The home's own files are read only when they are regular files of a bounded size: a device
#    or a pipe in their place is reported and the defaults serve, at once.
ln -s /dev/zero "$home/Preferences.json"
expect 0 "Preferences.json cannot be read (a device, not a regular file)" library list
rm "$home/Preferences.json"
mkfifo "$home/Preferences.json"
expect 0 "Preferences.json cannot be read (a pipe (FIFO), not a regular file)" library list
[ -p "$home/Preferences.json" ] || fail "the pipe in place of the settings was moved or replaced"
rm "$home/Preferences.json"

# 4. Every simulated-device key has its type and range.
expect 2 '--device cameras=bogus: "cameras" names an unknown camera "bogus"' --device cameras=bogus library list
expect 2 '--device cameras=: "cameras" should name at least one camera' --device cameras= library list
expect 2 '--device screenWidth=0: "screenWidth" should be a number from 100 to 4096' --device screenWidth=0 library list
expect 2 '--device latitude=999: "latitude" should be a number from -90 to 90' --device latitude=999 library list
expect 2 '--device screenwidth=500: "screenwidth" is not a setting of the device' --device screenwidth=500 library list
printf '{"cameras": 5}' >"$home/device.json"
expect 0 'device.json is damaged ("cameras" should be a list of cameras' library list
[ -f "$home/device.json.corrupt-1" ] || fail "the damaged device settings were not set aside"

# 6. A check reads a video as an import does: one overwritten with zeros is unreadable.
{ printf '\0\0\0\x18ftypisom\0\0\0\0isommp41'; head -c 4000 /dev/urandom; } >"$work/clip.mp4"
expect 0 "" library import "$work/clip.mp4"
movie=$(find "$home/Library/originals" -name '*clip.mp4')
[ -f "$movie" ] || fail "the video was not stored"
head -c "$(stat -c %s "$movie")" /dev/zero >"$movie"
s=$(run library check)
[ "$s" = 1 ] || fail "library check of a zeroed video gave $s: $(cat "$work/out.txt")"
grep -q "^Unreadable: .*clip.mp4: not a video this system knows (no movie container header)" "$work/out.txt" ||
  fail "library check: $(cat "$work/out.txt")"
rm -rf "$home/Library"

# 8. A legal 254-byte name is imported; the listing keeps it whole.
long="$(printf 'a%.0s' $(seq 1 250)).jpg"
"$check" jpeg "$work/$long" 64 48 200 40 40 || fail "no JPEG fixture"
expect 0 "" library import "$work/$long"
grep -q "^Imported" "$work/out.txt" || fail "the long name was not imported: $(cat "$work/err.txt")"
run library list >/dev/null
grep -qF "  $long" "$work/out.txt" || fail "the listing does not keep the name: $(cat "$work/out.txt")"

# 9. Control bytes from a file never reach the terminal raw.
printf 'tap\x1b[31m 1 2\n' >"$work/bytes.txt"
expect 2 'unknown action "tap\x1b[31m"' --headless --input "$work/bytes.txt"
grep -q $'\x1b' "$work/err.txt" && fail "a raw ESC reached standard error"

# 2 and 9 in a running app: a pipe in place of the remote configuration's state is reported at
# once, and a malformed configuration is quoted with its control bytes escaped.
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"
mkdir -p "$home/Services"
mkfifo "$home/Services/remote-config-state.json"
printf '{"a": \x9b31m}' >"$home/remote-config.json"  # 0x9b: CSI to an 8-bit terminal
until_line "remote-config.json is malformed" "$velmora" --home "$home" --headless
grep -qF "remote-config-state.json cannot be read (a pipe (FIFO), not a regular file)" "$work/err.txt" ||
  fail "remote configuration state: $(grep -a remote "$work/err.txt")"
grep -q 'remote-config.json is malformed (.*last read: .*\\x9b' "$work/err.txt" || fail "remote configuration: $(grep -a remote "$work/err.txt")"
LC_ALL=C grep -q $'\x9b' "$work/err.txt" && fail "a raw CSI byte reached standard error"
rm -f "$home/Services/remote-config-state.json" "$home/remote-config.json" "$home/Preferences.json"

# 11. A video the decoder refuses stops the program with the decoder's own reason.
head -c 5000 /dev/urandom >"$work/junk.mp4"
expect 2 "camera: the file $work/junk.mp4 is not a video that can be decoded (OpenCV" --headless --camera "file:$work/junk.mp4"

# 7. Unreadable for want of permission is not damage. The superuser reads every file, so the
#    program runs as "nobody" then.
as_user=()
[ "$(id -u)" = 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$home"
printf '{"onboardingShown": true}' >"$home/Preferences.json"
chmod 000 "$home/Preferences.json"
"${as_user[@]}" timeout 60 "$velmora" --home "$home" library list >"$work/out.txt" 2>"$work/err.txt"; s=$?
[ "$s" = 0 ] || fail "library list with unreadable settings gave $s: $(cat "$work/err.txt")"
grep -q "Preferences.json cannot be read (Permission denied)" "$work/err.txt" || fail "settings: $(cat "$work/err.txt")"
[ -f "$home/Preferences.json" ] && [ ! -e "$home/Preferences.json.corrupt-1" ] || fail "the unreadable settings were moved"
chmod 600 "$home/Preferences.json"
[ "$(cat "$home/Preferences.json")" = '{"onboardingShown": true}' ] || fail "the unreadable settings were rewritten"
# A photograph's folder at mode 000: the app's start-up report and its picture say "Permission
# denied", never "missing".
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$home"
folder=$(dirname "$(find "$home/Library/originals" -name '*.jpg' | head -n 1)")
chmod 000 "$folder"
export POCL_CACHE_DIR="$home/pocl"
until_line "of asset" "${as_user[@]}" "$velmora" --home "$home" --headless
chmod 755 "$folder"
grep -q "of asset .* cannot be read (Permission denied)" "$work/err.txt" || fail "start-up report: $(grep -a Photo "$work/err.txt")"
grep -q "is missing" "$work/err.txt" && fail "an unreadable folder was called missing: $(grep -a missing "$work/err.txt")"
echo "untrusted files: ok"
