#!/usr/bin/env bash
# Takes the README's pictures of the lobby and of a game under Xvfb: builds the programs,
# starts a Vorlane server on a free port with a temporary database, and lets three players
# meet, chat, offer and accept a game and play the break. Writes docs/screenshot-lobby.png
# and docs/screenshot-game.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

BUILD=${BUILD_DIR:-build/screenshots}
# Configure a new build folder only; an existing one keeps its own options.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELLIN_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD" --target quellin_screenshots vorlane -j "${JOBS:-$(nproc)}"

DB_DIR=$(mktemp -d)
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$BUILD/server/console/vorlane" --headless --port "$PORT" --db-dir "$DB_DIR" &
SERVER_PID=$!
trap 'kill $SERVER_PID 2>/dev/null || true; wait $SERVER_PID 2>/dev/null || true; rm -rf "$DB_DIR"' EXIT
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  sleep 0.1
done

# The pictures are grabbed from the widgets, which see a page drawn in this process only.
export QTWEBENGINE_DISABLE_SANDBOX=1 QUELLIN_NOTICEBOARD_HELPER=/nonexistent
export QUELLIN_WEBVIEW_MODULE="$(cd "$BUILD" && pwd)/client/app/quellin-webview.so"
xvfb-run -a -s "-screen 0 1920x1200x24" \
  "$BUILD/tests/app/quellin_screenshots" "$PORT" "$(pwd)/docs"
