#!/usr/bin/env bash
# Fills the compute device's kernel cache that every walk shares, with one short exposure on the
# synthetic camera. With an empty cache the first exposure waits while the GPU programs are built
# (tens of seconds on a loaded machine); the walks tap the shutter after fixed pauses of the app's
# clock, so they start only once the programs are there.
#
#   kernel_cache.sh VELMORA
set -u
velmora="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$POCL_CACHE_DIR"
"$velmora" --home "$home" --expose 1 >"$home/out.txt" 2>&1 || {
  echo "FAIL: the exposure that fills the kernel cache saved nothing"
  tail -n 20 "$home/out.txt"
  exit 1
}
echo "kernel cache filled: $POCL_CACHE_DIR"
