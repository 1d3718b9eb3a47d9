#!/usr/bin/env bash
# The CPU the app takes in its window while nothing is done with it: the camera screen on the
# synthetic camera on a virtual X display, measured over SECONDS after WARMUP seconds, as a
# percentage of one core (user + system time): the whole process, and its main thread, which
# draws the window (the camera and the preview run on threads of their own); with the load
# average.
#
# An input script (INPUT, see --input) can first lead to another screen, e.g. the settings, which
# cover the camera's preview.
#
# --busy N keeps N processes of steady CPU work running meanwhile, each in a session of its own
# (other programs on the machine).
#
#   window_idle_cpu.sh [--busy N] VELMORA [SECONDS] [WARMUP] [INPUT]
set -u
busy=0
case "${1:-}" in
  --busy) busy="${2:?--busy takes a number}"; shift 2 ;;
  --busy=*) busy="${1#--busy=}"; shift ;;
esac
[[ "$busy" =~ ^[0-9]+$ ]] || { echo "window_idle_cpu: --busy takes a number, not $busy"; exit 2; }
velmora="$1"
seconds="${2:-10}"
warmup="${3:-8}"
input="${4:-}"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "window_idle_cpu: $tool is not installed"; exit 2; }
done
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
busy_pids=()
cleanup() {
  for pid in "${busy_pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  [ -n "$app_pid" ] && kill -TERM "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "window_idle_cpu: $*"; exit 1; }
export POCL_CACHE_DIR="${POCL_CACHE_DIR:-/tmp/pocl-cache}"
mkdir -p "$POCL_CACHE_DIR"
. "$(dirname "$0")/../../tests/e2e/xvfb.sh"
start_xvfb 1280x2048x24 141 190

for ((i = 0; i < busy; i++)); do
  setsid sh -c "while :; do :; done" &
  busy_pids+=($!)
done

home="$work/home"
mkdir -p "$home"
# Past the first launch, so the camera screen is in front.
printf '{"onboardingShown": true, "promoPopupShown": true}' >"$home/Preferences.json"
"$velmora" --home "$home" ${input:+--input "$input"} >"$work/out.txt" 2>&1 &
app_pid=$!
sleep "$warmup"
kill -0 "$app_pid" 2>/dev/null || fail "the app ended: $(tail -n 5 "$work/out.txt")"
ticks() { awk '{print $14 + $15}' "$1"; }
p0=$(ticks "/proc/$app_pid/stat")
m0=$(ticks "/proc/$app_pid/task/$app_pid/stat")
sleep "$seconds"
p1=$(ticks "/proc/$app_pid/stat")
m1=$(ticks "/proc/$app_pid/task/$app_pid/stat")
hz=$(getconf CLK_TCK)
awk -v p0="$p0" -v p1="$p1" -v m0="$m0" -v m1="$m1" -v hz="$hz" -v s="$seconds" \
  -v load="$(cut -d' ' -f1-3 /proc/loadavg)" \
  -v busy="$busy" \
  'BEGIN { printf "window idle: process %.1f %%, main thread %.1f %% of one core over %d s (load average %s, %d busy)\n",
           (p1 - p0) / hz / s * 100, (m1 - m0) / hz / s * 100, s, load, busy }'
