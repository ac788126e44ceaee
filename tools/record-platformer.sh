#!/usr/bin/env bash
# Records the platformer's committed session: the example played live in a private Xvfb
# server with real key presses from xdotool, written by --record as
# examples/platformer/platformer.replay and platformer.crc. Run it again only when a change
# to the example is meant to change its frames, and look at the session first:
#   build/native/spritehost examples/platformer/platformer.lua --replay examples/platformer/platformer.replay --out out/session.gif
#   tools/record-platformer.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/native}
dir=$here/examples/platformer
exec 3< <(exec /usr/bin/Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp 2>/dev/null)
xvfb=$!
trap 'kill "$xvfb"' EXIT
read -r number <&3
export DISPLAY=:$number
(cd "$dir" && "$build/spritehost" platformer.lua --window --frames 480 --record platformer.replay) &
game=$!
for _ in $(seq 100); do
    win=$(xdotool search --name "Green hills" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || { echo "no window appeared" >&2; kill $game; exit 1; }
sleep 0.5
xdotool windowfocus --sync "$win"
# Stand a moment (the hero blinks), run right and jump the wall past the first coin, turn
# back a moment, then run on and jump the first gap past the second coin.
xdotool sleep 0.8 keydown Right sleep 0.72 key space sleep 0.9 keyup Right sleep 0.2 \
        keydown Left sleep 0.3 keyup Left sleep 0.3 \
        keydown Right sleep 0.6 key space sleep 1.0 keyup Right
wait $game
