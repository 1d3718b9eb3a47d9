#!/usr/bin/env bash
# The widget host without a window: bad extension libraries end it with status 2 and a clear
# line; the built extension's lock screen shows the widget's picture in the circular slot on a
# clear background and the control's label "Open Velmora".
#
#   widgets_headless.sh VELMORA_WIDGETS SCREEN_CHECK WIDGET2.svg THROWING_PROVIDER.so NO_ENTRY.so EXTENSION.so
set -u
host="$1"
checker="$2"
picture="$3"
throwing="$4"
noentry="$5"
extension="$6"
work=$(mktemp -d)
host_pid=""
cleanup() {
  [ -n "$host_pid" ] && kill -KILL "$host_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/out.txt" ] && { echo "--- host output"; cat "$work/out.txt"; }
  exit 1
}
home="$work/home"
mkdir -p "$home"

# The extension exports one symbol, its entry point.
if command -v nm >/dev/null; then
  exported=$(nm -D --defined-only "$extension" | awk '{ print $3 }')
  [ "$exported" = "kit_widget_extension_main" ] || fail "the extension exports: $exported"
fi

# Each bad library: status 2 and one line that names the cause.
printf 'not a library\n' >"$work/text.so"
expect_refusal() {  # LIBRARY EXPECTED-TEXT
  "$host" --headless --home "$home" --extension "$1" >"$work/bad.txt" 2>&1; s=$?
  [ "$s" -eq 2 ] || fail "$1 gave status $s: $(cat "$work/bad.txt")"
  grep -q "^velmora-widgets: .*$2" "$work/bad.txt" || fail "$1: no line with \"$2\": $(cat "$work/bad.txt")"
}
expect_refusal "$work/absent.so" "no extension library at $work/absent.so"
expect_refusal "$work/text.so" "cannot load the extension library $work/text.so"
expect_refusal "$noentry" "is not a widget extension"
expect_refusal "$throwing" "the widget \"ThrowingWidget\" failed to give its timeline: the provider has no data"
"$host" --headless --bogus >/dev/null 2>&1; s=$?
[ "$s" -eq 2 ] || fail "an unknown option gave $s"

# The widget gallery: the widget in the circular family only, and the control.
"$host" --headless --home "$home" --gallery >"$work/gallery.txt" 2>&1 || fail "--gallery failed: $(cat "$work/gallery.txt")"
expected='widget VelmoraWidget accessoryCircular "Open Velmora": A quick widget to open Velmora directly from the lock screen.
control com.velmora.velmora.performActionButton "Open Velmora": This control opens Velmora'
[ "$(cat "$work/gallery.txt")" = "$expected" ] || fail "the gallery offers: $(cat "$work/gallery.txt")"

# The built extension's lock screen.
shot="$work/lock.png"
"$host" --headless --home "$home" --screenshot "$shot" >"$work/out.txt" 2>&1 &
host_pid=$!
for _ in $(seq 1 300); do
  grep -q '^control ' "$work/out.txt" 2>/dev/null && break
  kill -0 "$host_pid" 2>/dev/null || fail "the host ended early"
  sleep 0.1
done
grep -q '^control ' "$work/out.txt" || fail "no control line within 30 s"
kill -TERM "$host_pid"
wait "$host_pid"; s=$?
host_pid=""
[ "$s" -eq 0 ] || fail "exit status $s after SIGTERM"
slot=$(sed -n 's/^widget VelmoraWidget (accessoryCircular) at //p' "$work/out.txt")
control=$(sed -n 's/^control .*performActionButton "Open Velmora" at //p' "$work/out.txt")
[ -n "$slot" ] || fail "no line for the widget's slot"
[ -n "$control" ] || fail "no line for a control whose kind ends in performActionButton"
[ -s "$shot" ] || fail "no screenshot"
# shellcheck disable=SC2086
"$checker" "$shot" "$picture" $slot $control "Open Velmora" || fail "the lock screen is not as expected"

# Taps from an input script: headless, each prints the command that would open the app.
read -r sx sy sw sh <<<"$slot"
read -r cx cy cw ch <<<"$control"
{
  echo "wait 0.2"
  awk "BEGIN { print \"tap\", $cx + $cw / 2, $cy + $ch / 2 }"
  echo "wait 0.2"
  awk "BEGIN { print \"tap\", $sx + $sw / 2, $sy + $sh / 2 }"
  echo "wait 0.2"
  echo "tap 20 420"
  echo "wait 0.2"
  echo "screenshot $work/scripted.png"
  echo "quit"
} >"$work/taps.txt"
timeout 60 "$host" --headless --home "$home" --input "$work/taps.txt" >"$work/out.txt" 2>&1; s=$?
[ "$s" -eq 0 ] || fail "the scripted run gave status $s"
expected=$(printf '%s\n%s\n' "launch: $(dirname "$host")/velmora --home $home --intent OpenVelmoraIntentWidget" \
  "launch: $(dirname "$host")/velmora --home $home")
[ "$(grep '^launch' "$work/out.txt")" = "$expected" ] || fail "the taps printed: $(grep '^launch' "$work/out.txt")"
[ -s "$work/scripted.png" ] || fail "the script's screenshot is missing"
echo "widgets headless: ok"
