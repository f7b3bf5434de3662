#!/usr/bin/env bash
# The client's drawing and memory figures on Mesa's software renderer (llvmpipe) under Xvfb:
#   - frames per second through the scripted full-power break, counted by Mesa from the
#     window's buffer swaps (GALLIUM_HUD=fps, dumped to a folder, one figure per period) and,
#     since software rendering on X11 shows shot frames by partial copies rather than swaps,
#     from the frames the table showed in each quarter second;
#   - processor time per drawn frame over the break, summed over all threads of the process;
#   - the share of a core used while a game sits on screen with the shot clock ticking;
#   - the real Quellin program: time from start until its lobby window is mapped and until it
#     first shows something drawn (polled with xwd every 10 ms or so), and the
#     proportional set size (PSS) of its whole process tree (the client and every web-engine
#     process) in the lobby and then on a practice table.
#   bash bench/view/view_bench.sh [build folder]     (default build/gcc-release)
# Needs the targets view_bench and quellin built (QUELLIN_BENCH on, the default).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build/gcc-release}
BENCH="$BUILD/bench/view/view_bench"
CLIENT="$BUILD/client/app/quellin"
for exe in "$BENCH" "$CLIENT"; do
  [ -x "$exe" ] || { echo "missing $exe: build the targets view_bench and quellin" >&2; exit 1; }
done

# Everything below runs on a display of its own.
if [ -z "${VIEW_BENCH_INNER:-}" ]; then
  VIEW_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1920x1200x24" bash "$0" "$BUILD"
fi

WORK=$(mktemp -d)
CLIENT_PID=
cleanup() {
  [ -n "$CLIENT_PID" ] && kill "$CLIENT_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe QTWEBENGINE_DISABLE_SANDBOX=1
export ALSOFT_DRIVERS=null

# --- The break and the idle table, in the game form benchmark, with Mesa counting swaps ---
run_bench() { # name filter
  mkdir -p "$WORK/hud-$1"
  GALLIUM_HUD=fps GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.25 \
    GALLIUM_HUD_DUMP_DIR="$WORK/hud-$1" \
    "$BENCH" --benchmark_filter="$2" --benchmark_format=json >"$WORK/$1.json" \
    2>"$WORK/$1.err" || {
    cat "$WORK/$1.err" >&2
    exit 1
  }
}
run_bench break BM_BreakFramesPerSecond
run_bench idle BM_IdleProcessorUse

python3 - "$WORK" <<'EOF'
import json, os, statistics, sys
work = sys.argv[1]
def result(name):
    return json.load(open(os.path.join(work, name + ".json")))["benchmarks"][0]
def swaps(name):
    # Each context that swaps writes its own figures; the busiest file is the table's window.
    folder, best = os.path.join(work, "hud-" + name), []
    for f in os.listdir(folder):
        values = [float(v) for v in open(os.path.join(folder, f)).read().split() if v]
        best = values if len(values) > len(best) else best
    return best
brk, idle = result("break"), result("idle")
# Mesa writes a figure only for periods that end with a swap: between the breaks nothing is
# drawn, so the figures are the shots' (the first and last of each hold its edges).
shot = swaps("break")
print("break (3 runs, full power, 1086 x 603, llvmpipe)")
if shot:
    print(f"  fps from Mesa's swap count: median {statistics.median(shot):.1f}, "
          f"lowest {min(shot):.1f}, highest {max(shot):.1f} over {len(shot)} periods of 0.25 s")
else:
    # On llvmpipe under X11 the table shows shot frames by partial copies, not swaps.
    print("  fps from Mesa's swap count: no swaps (or no GALLIUM_HUD in this Mesa)")
if "fps_lowest_quarter" in brk:
    print(f"  fps from the frames shown in each whole 0.25 s of the shots: median "
          f"{brk['fps_median_quarter']:.1f}, lowest {brk['fps_lowest_quarter']:.1f} over "
          f"{int(brk['quarters'])} periods")
print(f"  frames drawn per second by the game form: {brk['fps']:.1f}")
print(f"  processor time per frame, all threads: {brk['cpu_ms_per_frame']:.2f} ms")
print(f"idle, game on screen, clock ticking: {idle['core_percent']:.3f}% of a core")
print(f"  periods of 0.25 s with a window swap while idle for 10 s: {len(swaps('idle'))}")
EOF

# --- The real program: first lobby frame, then the process tree's memory ---
home="$WORK/home"
mkdir -p "$home/config" "$home/data" "$home/runtime"
chmod 700 "$home/runtime"

# PSS in KiB of a process and all its descendants.
tree_pss() {
  local total=0 pid
  for pid in $(tree_pids "$1"); do
    local kb
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}
tree_pids() {
  echo "$1"
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do tree_pids "$child"; done
}
window_up() { xdotool search --all --onlyvisible --pid "$CLIENT_PID" --name "$1" 2>/dev/null | head -1; }
# Whether the window shows anything yet: an X window nothing has drawn in is black.
painted() {
  xwd -silent -id "$1" 2>/dev/null | python3 -c '
import struct, sys
data = sys.stdin.buffer.read()
if len(data) < 100:
    sys.exit(1)
header, ncolors = struct.unpack(">I", data[0:4])[0], struct.unpack(">I", data[76:80])[0]
pixels = data[header + 12 * ncolors:]
sys.exit(0 if pixels.strip(b"\0") else 1)'
}

# Starts the client with its output in $WORK/client-NAME.log and waits for its lobby window:
# CLIENT_PID and win are set, or the benchmark stops with what the client wrote.
start_client() { # name
  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
    "$CLIENT" >"$WORK/client-$1.log" 2>&1 &
  CLIENT_PID=$!
  win=
  for _ in $(seq 1 1500); do
    win=$(window_up "Games Lobby") && [ -n "$win" ] && return 0
    sleep 0.01
  done
  echo "the lobby window did not show; the client wrote:" >&2
  tail -20 "$WORK/client-$1.log" >&2
  exit 1
}

# Warm the caches (program, libraries, web engine) with one start, then measure the next.
for run in warm measured; do
  start=$(date +%s%N)
  start_client "$run"
  mapped=$(date +%s%N)
  for _ in $(seq 1 500); do
    painted "$win" && break
    sleep 0.01
  done
  drawn=$(date +%s%N)
  if [ "$run" = measured ]; then
    echo "first lobby frame: window mapped $(((mapped - start) / 1000000)) ms after start," \
      "first drawn $(((drawn - start) / 1000000)) ms after start"
    sleep 5
    echo "PSS in the lobby, whole process tree: $(($(tree_pss "$CLIENT_PID") / 1024)) MiB" \
      "($(tree_pids "$CLIENT_PID" | wc -l) processes)"
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    xdotool key F2
    for _ in $(seq 1 500); do
      [ -n "$(window_up "Practice")" ] && break
      sleep 0.02
    done
    [ -n "$(window_up "Practice")" ] || { echo "F2 did not open a practice table" >&2; exit 1; }
    sleep 5
    echo "PSS on a practice table, whole process tree: $(($(tree_pss "$CLIENT_PID") / 1024)) MiB" \
      "($(tree_pids "$CLIENT_PID" | wc -l) processes)"
  else
    sleep 3
  fi
  kill "$CLIENT_PID"
  wait "$CLIENT_PID" 2>/dev/null || true
  CLIENT_PID=
done

# --- The real program waiting in a game against the computer, after the lobby was shown ---
# Its own processor time (all threads) over 20 s while the shot clock ticks: this includes
# whatever the window system integration costs per tick, which the game form benchmark alone
# does not see.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
start_client cpu
sleep 4
for try in $(seq 1 300); do
  if [ $((try % 50)) = 1 ]; then
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    xdotool key F4
  fi
  [ -n "$(window_up "CPU Game")" ] && break
  sleep 0.05
done
[ -n "$(window_up "CPU Game")" ] || { echo "F4 did not open a game against the computer" >&2; exit 1; }
sleep 5
before=$(cpu_ticks "$CLIENT_PID")
start=$(date +%s%N)
sleep 20
after=$(cpu_ticks "$CLIENT_PID")
end=$(date +%s%N)
python3 -c "print(f'idle in the real program, game against the computer, clock ticking: '
      f'{100 * ($after - $before) / $(getconf CLK_TCK) / (($end - $start) / 1e9):.2f}% of a core')"
kill "$CLIENT_PID"
wait "$CLIENT_PID" 2>/dev/null || true
CLIENT_PID=
