#!/usr/bin/env bash
# Runs Vorlane and an IRC server (Debian's ngircd) under the same traffic, one after the
# other in one run, and prints their figures side by side:
#   150 independent clients in 75 pairs; each client sends a relay message to its partner
#   every 100 ms and a bigger one every 2 s, and a chat line every 2 s that reaches all the
#   149 others (IRC: private messages and one channel).
# Both servers listen on 127.0.0.1 only; ngircd gets a configuration of its own in a
# temporary folder and Vorlane a scratch database.
#
# Usage: bench/server/compare-irc.sh [build folder] [seconds] [runs]
#   defaults: build/gcc-release, 60 s, 2 runs (alternating servers)
# Needs: ngircd (apt-get install ngircd), and the vorlane and vorlane_load programs built.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=${1:-build/gcc-release}
SECONDS_PER_RUN=${2:-60}
RUNS=${3:-2}
VORLANE=${VORLANE:-$BUILD/server/console/vorlane}
LOAD=${LOAD:-$BUILD/bench/server/vorlane_load}
NGIRCD=${NGIRCD:-/usr/sbin/ngircd}

for prog in "$VORLANE" "$LOAD" "$NGIRCD"; do
  if [ ! -x "$prog" ]; then
    echo "missing program: $prog" >&2
    exit 1
  fi
done

WORK=$(mktemp -d /tmp/vorlane-compare-XXXXXX)
SERVER_PID=
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_listening() {
  for _ in $(seq 1 200); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "server on port $1 did not start" >&2
  return 1
}

stop_server() {
  kill "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=
}

run_irc() {
  local port conf
  port=$(free_port)
  conf=$WORK/ngircd.conf
  cat >"$conf" <<EOF
[Global]
  Name = irc.load.test
  Info = load comparison
  Listen = 127.0.0.1
  Ports = $port
  PidFile = $WORK/ngircd.pid
  MotdFile = $WORK/motd
[Limits]
  MaxConnections = 0
  MaxConnectionsIP = 0
  MaxJoins = 0
  PingTimeout = 120
  PongTimeout = 60
[Options]
  DNS = no
  Ident = no
  PAM = no
EOF
  echo "load test" >"$WORK/motd"
  "$NGIRCD" --nodaemon --config "$conf" >"$WORK/ngircd.log" 2>&1 &
  SERVER_PID=$!
  wait_listening "$port"
  "$LOAD" --independent --irc --connect "$port" --server-pid "$SERVER_PID" \
    --seconds "$SECONDS_PER_RUN" | tee "$WORK/irc.out" >&2 || true
  stop_server
  grep '^RESULT' "$WORK/irc.out" | sed 's/^RESULT //'
}

run_vorlane() {
  local port
  port=$(free_port)
  rm -rf "$WORK/db"
  "$VORLANE" --headless --port "$port" --db-dir "$WORK/db" >"$WORK/vorlane.log" 2>&1 &
  SERVER_PID=$!
  wait_listening "$port"
  "$LOAD" --independent --lobby --connect "$port" --server-pid "$SERVER_PID" \
    --seconds "$SECONDS_PER_RUN" | tee "$WORK/vorlane.out" >&2 || true
  stop_server
  grep '^RESULT' "$WORK/vorlane.out" | sed 's/^RESULT //'
}

field() { # field NAME "k=v k=v ..."
  tr ' ' '\n' <<<"$2" | sed -n "s/^$1=//p"
}

printf '%-8s %-4s %10s %10s %10s %8s %9s %6s\n' server run "relay p50" "relay p99" "chat p99" \
  "CPU %" "RSS MiB" lost
for run in $(seq 1 "$RUNS"); do
  irc=$(run_irc)
  vor=$(run_vorlane)
  for pair in "IRC|$irc" "Vorlane|$vor"; do
    name=${pair%%|*}
    r=${pair#*|}
    printf '%-8s %-4s %10s %10s %10s %8s %9s %6s\n' "$name" "$run" \
      "$(field relay_p50_ms "$r") ms" "$(field relay_p99_ms "$r") ms" \
      "$(field chat_p99_ms "$r") ms" "$(field cpu_pct "$r")" "$(field rss_mib "$r")" \
      "$(field lost "$r")"
  done
  awk -v a="$(field cpu_pct "$vor")" -v b="$(field cpu_pct "$irc")" \
    'BEGIN { if (b > 0) printf "run %s: Vorlane CPU / IRC CPU = %.2f\n", "'"$run"'", a / b }'
done
