#!/usr/bin/env bash
# A scripted demo with real processes: a Vorlane server and two Quellin clients under Xvfb,
# driven with real X input (xdotool). Both players register through the connect dialog, Ann
# offers Bob a game, Bob accepts, places the cue ball in the D, aims and shoots; Ann's client
# replays the shot. Pictures of both windows go to the demo folder, and the script compares
# the two tables after the shot.
#   bash scripts/demo.sh [demo folder]
# Needs port 3561 free (the clients always use the games port).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

BUILD=${BUILD_DIR:-build/run}
OUT=${1:-$(mktemp -d)}
mkdir -p "$OUT"
WORK=$(mktemp -d)
# Configure a new build folder only; an existing one keeps its own options.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELLIN_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD" --target quellin vorlane -j "${JOBS:-$(nproc)}"

PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

DISPLAY_NUM=${DEMO_DISPLAY:-:57}
Xvfb "$DISPLAY_NUM" -screen 0 2300x900x24 -nolisten tcp &
PIDS+=($!)
export DISPLAY=$DISPLAY_NUM
sleep 1

"$BUILD/server/console/vorlane" --headless --db-dir "$WORK/db" >"$OUT/vorlane.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 100); do
  (exec 3<>/dev/tcp/127.0.0.1/3561) 2>/dev/null && break
  sleep 0.1
done

say() { echo "== $*"; }

# Starts a client with folders of its own and the server address already filled in; prints
# the process id.
start_client() {
  local name=$1 home="$WORK/$1"
  mkdir -p "$home/config/Tovel - Pirrel Software" "$home/data" "$home/runtime"
  chmod 700 "$home/runtime"
  printf '[Connect]\nIP%%20Adres=127.0.0.1\nUserName=%s\nRemPswd=0\n' "$name" \
    >"$home/config/Tovel - Pirrel Software/Quellin.ini"
  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
    ALSOFT_DRIVERS=null QTWEBENGINE_DISABLE_SANDBOX=1 \
    "$BUILD/client/app/quellin" >"$OUT/$name.log" 2>&1 &
  echo $!
}

# The visible window of that process whose title matches (both must hold: --all).
window_of() { xdotool search --all --sync --onlyvisible --pid "$1" --name "$2" | head -1; }
wait_title() {
  for _ in $(seq 1 300); do
    [ -n "$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null)" ] && return 0
    sleep 0.1
  done
  echo "timed out waiting for the title '$2'" >&2
  for win in $(xdotool search --onlyvisible --pid "$1" --name "" 2>/dev/null); do
    snap "$win" "timeout-$win" || true
  done
  return 1
}
click() { xdotool mousemove --window "$1" "$2" "$3" sleep 0.2 click "${4:-1}"; sleep 0.3; }
snap() {
  xwd -silent -id "$1" -out "$OUT/$2.xwd"
  python3 scripts/xwd2png.py "$OUT/$2.xwd" "$OUT/$2.png"
}

# Registers through the connect dialog (F1): "Register", user name, password twice, OK.
register() {
  local pid=$1 win=$2 name=$3
  xdotool windowfocus --sync "$win"
  xdotool key F1
  local dlg
  dlg=$(window_of "$pid" '^Connect/Register$')
  sleep 1                       # let the dialog finish showing before clicking in it
  click "$dlg" 120 139          # "Register"
  click "$dlg" 60 233           # user name
  xdotool key ctrl+a type "$name"
  click "$dlg" 50 277           # password
  xdotool type "pw$name"
  click "$dlg" 50 321           # repeat password
  xdotool type "pw$name"
  snap "$dlg" "0-$name-registers"
  xdotool key Return
  wait_title "$pid" "Tovel Games Lobby - $name Connected"
}

ANN=$(start_client Anna)
PIDS+=("$ANN")
ANN_WIN=$(window_of "$ANN" "Tovel Games Lobby")
xdotool windowmove "$ANN_WIN" 0 0
BOB=$(start_client Bobby)
PIDS+=("$BOB")
BOB_WIN=$(window_of "$BOB" "Tovel Games Lobby")
xdotool windowmove "$BOB_WIN" 1150 0
sleep 2

say "Ann and Bob register"
register "$ANN" "$ANN_WIN" Anna
register "$BOB" "$BOB_WIN" Bobby
sleep 1
snap "$ANN_WIN" 1-ann-lobby

say "Ann offers Bob a game; Bob accepts"
click "$ANN_WIN" 800 90         # Bob's row in the players list
click "$ANN_WIN" 843 303        # Offer
sleep 1
snap "$BOB_WIN" 2-bob-offer
click "$BOB_WIN" 990 383        # Ann's row in the received offers
click "$BOB_WIN" 949 518        # Accept
wait_title "$ANN" "Tovel Online Game"
wait_title "$BOB" "Tovel Online Game"
sleep 2

say "Bob places the cue ball in the D"
xdotool mousemove --window "$BOB_WIN" 840 322 sleep 0.3 mousemove --window "$BOB_WIN" 845 322
sleep 0.3
xdotool click 1
sleep 1
snap "$ANN_WIN" 3-ann-sees-placement

say "Bob aims at the rack and shoots"
xdotool mousemove --window "$BOB_WIN" 845 322 mousedown 1 sleep 0.2 \
  mousemove --window "$BOB_WIN" 600 322 sleep 0.2 mousemove --window "$BOB_WIN" 300 322 \
  sleep 0.2 mouseup 1
sleep 1
snap "$ANN_WIN" 4-ann-sees-aim
xdotool click 3
sleep 8                         # the shot runs in real time on both clients
snap "$BOB_WIN" 5-bob-after-shot
snap "$ANN_WIN" 5-ann-after-shot

# The tables (without the panels below them) should show the same balls.
DIFF=$(python3 scripts/xwd2png.py --diff "$OUT/5-bob-after-shot.xwd" "$OUT/5-ann-after-shot.xwd" \
  4 22 1086 603)
say "pixels that differ between the two tables after the shot: $DIFF"
say "pictures and logs in $OUT"
