#!/usr/bin/env bash
# Installs what is missing, builds both programs, starts a local Vorlane server without a
# window (its player database in a folder of its own) and opens Quellin.
# Quellin opens pointed at that server: press F1 (Game > Connect/Register), choose
# "Register", pick a user name and password, and you are in the lobby. Closing Quellin also
# stops the local server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

BUILD=${BUILD_DIR:-build/run}
JOBS=${JOBS:-$(nproc)}
DB_DIR=${VORLANE_DB_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Tovel Local Server}
PORT=3561

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: run this from a desktop session." >&2
  exit 1
fi

echo "== building Quellin and Vorlane in $BUILD"
# Configure a new build folder only; an existing one keeps its own options.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELLIN_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD" --target quellin vorlane -j "$JOBS"

# Whether something listens on the port. Asking the kernel's socket table, not connecting:
# a probe connection would show up in the server's log as a client that failed at once.
port_open() { [ -n "$(ss -Hltn "( sport = :$PORT )" 2>/dev/null)" ]; }

SERVER_PID=""
stop_server() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
}
trap stop_server EXIT

if port_open; then
  echo "== a games server already answers on port $PORT; using it"
else
  mkdir -p "$DB_DIR"
  echo "== starting the local games server (database: $DB_DIR)"
  "$BUILD/server/console/vorlane" --headless --db-dir "$DB_DIR" &
  SERVER_PID=$!
  for _ in $(seq 1 100); do
    port_open && break
    if ! kill -0 "$SERVER_PID" 2>/dev/null; then
      echo "The games server did not start." >&2
      exit 1
    fi
    sleep 0.1
  done
fi

echo "== opening Quellin: press F1 and choose Register"
"$BUILD/client/app/quellin" --server 127.0.0.1
