#!/usr/bin/env bash
# `make screenshots`: saves PNGs of the program's views into screenshots/.
# Runs on a private Xvfb inside a Wine virtual desktop; the tour in
# e2e_tests.exe drives the program and asks for each capture through files
# in a shared folder. Then a short tour takes the main window and one page
# at 150 % and 200 % (main-150.png, page-content-200.png, ...) on a screen
# and desktop as much larger. The prefix's settings files and its DPI are
# put back afterwards.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/screenshots"
driver="$build/e2e_tests.exe"
[ -f "$driver" ] && [ -f "$build/Mossgrave.exe" ] || { echo "screenshots: build first" >&2; exit 1; }

. "$root/scripts/wine-common.sh"
use_wine_prefix "$build"

sys32="$WINEPREFIX/drive_c/windows/system32"
settings=("$sys32/nf.cfg" "$sys32/drivers/spinf.sys")
# Wine takes the DPI from here when a program starts.
dpi_key='HKCU\Control Panel\Desktop'

work=$(mktemp -d /tmp/mossgrave-shots.XXXXXX)
mkdir -p "$work/saved" "$out"
xvfb_pid=""
tour_pid=""
dpi_before=""   # the prefix's own LogPixels, "none" if it had none; empty: untouched

set_dpi() { wine reg add "$dpi_key" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }

restore_dpi() {
  case "$dpi_before" in
    "") ;;
    none) wine reg delete "$dpi_key" /v LogPixels /f >/dev/null 2>&1 || true ;;
    *) set_dpi "$dpi_before" || true ;;
  esac
  dpi_before=""
}

stop_xvfb() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}

cleanup() {
  [ -n "$tour_pid" ] && kill "$tour_pid" 2>/dev/null || true
  restore_dpi
  # Put the prefix's settings back as they were before the tour.
  for f in "${settings[@]}"; do
    rm -f "$f"
    [ -f "$work/saved/$(basename "$f")" ] && cp -p "$work/saved/$(basename "$f")" "$f"
  done
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

for f in "${settings[@]}"; do
  [ -f "$f" ] && cp -p "$f" "$work/saved/"
done

count=0

# Runs the tests of the driver named by $1 in a virtual desktop of size $2
# (the screen's), with $3 for MOSSGRAVE_SHOT_SUFFIX, and captures the screen
# whenever the tour asks (bounded: 3 minutes).
run_tour() {
  local filter=$1 size=$2 suffix=$3
  local sync="$work/sync$suffix" log="$work/tour$suffix.log"
  mkdir -p "$sync"
  MOSSGRAVE_SHOT_DIR="$sync" MOSSGRAVE_SHOT_SUFFIX="$suffix" \
    wine explorer "/desktop=mossgrave-shots$suffix,$size" "$(winpath "$driver")" \
    --gtest_also_run_disabled_tests --gtest_filter="$filter" --gtest_color=no \
    >"$log" 2>&1 &
  tour_pid=$!

  local deadline=$((SECONDS + 180)) want name
  while :; do
    for want in "$sync"/*.want; do
      [ -e "$want" ] || continue
      name=$(basename "$want" .want)
      if [[ $name == *tray-menu ]]; then
        # A real right click on the notification-area icon (bottom right): a
        # menu opened by a posted message is not painted under Xvfb.
        xdotool mousemove 1013 757 click 3
        sleep 1
      fi
      xwd -root -display "$DISPLAY" | /usr/bin/convert xwd:- "png:$out/$name.png"
      rm -f "$want"
      touch "$sync/$name.done"
      echo "screenshots: $out/$name.png"
      count=$((count + 1))
    done
    # The desktop's explorer outlives the tour; the log says when it is over.
    grep -q '^\[  \(PASSED\|FAILED\)  \]' "$log" 2>/dev/null && break
    kill -0 "$tour_pid" 2>/dev/null || break
    if [ $SECONDS -ge $deadline ]; then
      echo "screenshots: the tour took too long" >&2
      break
    fi
    sleep 0.1
  done
  tour_pid=""

  sleep 0.5
  if ! grep -q '^\[  PASSED  \]' "$log"; then
    echo "screenshots: the tour did not finish cleanly ($count shots); its log:" >&2
    cat "$log" >&2
    exit 1
  fi
}

# A private display: the captures must show nothing but the tour.
start_private_xvfb 90 120
run_tour 'DISABLED_ScreenshotTour.*' 1024x768 ""
stop_xvfb

# The same desktop at 150 % and 200 %: its size in pixels grows as much.
if dpi_now=$(wine reg query "$dpi_key" /v LogPixels 2>/dev/null | tr -d '\r' | awk '$1 == "LogPixels" {print $3}') &&
   [ -n "$dpi_now" ]; then
  dpi_before=$((dpi_now))
else
  dpi_before=none
fi
for scale in 150:144:1536x1152 200:192:2048x1536; do
  IFS=: read -r percent dpi size <<<"$scale"
  set_dpi "$dpi"
  start_private_xvfb 90 120 "$size"
  run_tour 'DISABLED_HighDpiTour.*' "$size" "-$percent"
  stop_xvfb
done
restore_dpi

echo "screenshots: $count PNGs in $out"
