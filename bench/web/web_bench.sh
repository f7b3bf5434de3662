#!/usr/bin/env bash
# The web site's figures: standings page, player page and /metrics latency (p50, p99) at 1,000
# and 1,000,000 players, then requests per second at 32 connections while the 150-client game
# load runs, and the game relay's p99 with and without that HTTP load. The game load runs
# its independent clients in the lobby state, as bench/server/compare-irc.sh does.
#   bench/web/web_bench.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: web_bench.sh BUILD_DIR [SECONDS]}
seconds=${2:-30}
vorlane=$build/server/console/vorlane
webload=$build/bench/web/vorlane_web_load
gameload=$build/bench/server/vorlane_load
work=$(mktemp -d /tmp/vorlane-webbench-XXXXXX)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Starts vorlane on database $1; sets server, game_port, http_port.
start() {
  game_port=$(free_port)
  http_port=$(free_port)
  "$vorlane" --headless --db-dir "$1" --port "$game_port" --http-port "$http_port" \
    --http-rate 100000 --http-max-connections 1000 2>"$work/server.log" &
  server=$!
  for _ in $(seq 1 600); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$http_port") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "vorlane did not start" >&2
  cat "$work/server.log" >&2
  exit 1
}
stop() { kill "$server"; wait "$server" || true; server=""; }

sizes="1000 1000000"
# GAME_ONLY=1 skips the latency runs.
[ "${GAME_ONLY:-0}" = 1 ] && sizes=""
for players in $sizes; do
  db=$work/db-$players
  "$webload" --seed "$db" --players "$players"
  start "$db"
  echo "== $players players, one connection, one request at a time"
  for target in standings player metrics; do
    "$webload" --port "$http_port" --target "$target" --players "$players" --seconds 5
  done
  stop
done

echo "== the 150-client game load alone, then with 32 HTTP connections (1,000,000 players)"
[ -d "$work/db-1000000" ] || "$webload" --seed "$work/db-1000000" --players 1000000
start "$work/db-1000000"
"$gameload" --connect "$game_port" --server-pid "$server" --independent --lobby --seconds "$seconds" \
  | tail -1 | sed 's/^/game alone: /'
stop
rm -rf "$work/db-1000000/Games" "$work/db-1000000"/DB_L.txt
start "$work/db-1000000"
# The HTTP clients run at the lowest priority: on a two-core machine they would otherwise take
# the CPU from the server and from the game clients, which real web clients on other machines
# do not.
nice -n 19 "$webload" --port "$http_port" --target mix --players 1000000 --connections 32 \
  --seconds "$((seconds + 5))" > "$work/http.txt" &
http=$!
sleep 2
"$gameload" --connect "$game_port" --server-pid "$server" --independent --lobby --seconds "$seconds" \
  | tail -1 | sed 's/^/game with HTTP: /'
wait "$http" || true
tail -4 "$work/http.txt"
stop
