#!/usr/bin/env bash
# Installs the quellin and vorlane packages that scripts/package.sh made, uses them as a
# user and an operator would, purges them and checks that nothing of them is left.
# Needs root (as CI runs), port 3561 free, and a machine where the packages may be installed.
#   bash tests/package/install_test.sh [folder of the .deb files]
set -euo pipefail
cd "$(dirname "$0")/../.."
PACKAGES=$(realpath "${1:-build/gcc-release/packages}")
PROBE=$(realpath tests/package/package_probe.py)
PORT=3561
STATE=/var/lib/vorlane
WORK=$(mktemp -d)
SERVER_PID=""
INSTALLED=""

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
cleanup() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  if [ -n "$INSTALLED" ]; then
    echo "== purging after the failure" >&2
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q quellin vorlane >/dev/null 2>&1 || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

[ "$(id -u)" -eq 0 ] || fail "run as root"
debs=("$PACKAGES"/quellin_*.deb "$PACKAGES"/vorlane_*.deb)
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || fail "no package $deb: run scripts/package.sh first"
done
for pkg in quellin vorlane; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "installed"; then
    fail "$pkg is installed already; purge it first"
  fi
done
if (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null; then
  fail "port $PORT is in use"
fi

# What the system holds before; compared after the purge.
snapshot() {
  find /etc /usr /lib /opt /var/lib -xdev \
    \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/lib/ucf \) -prune -o -print |
    LC_ALL=C sort
}
snapshot >"$WORK/before"

echo "== apt-get install"
INSTALLED=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${debs[@]}"

echo "== installed files"
for path in /usr/games/quellin /usr/games/vorlane /usr/libexec/quellin/quellin-noticeboard; do
  [ -x "$path" ] || fail "$path missing"
done
for path in /lib/systemd/system/vorlane.service /usr/share/applications/quellin.desktop \
  /usr/share/metainfo/example.tovel.quellin.metainfo.xml \
  /usr/share/icons/hicolor/48x48/apps/quellin.png /usr/share/icons/hicolor/256x256/apps/quellin.png \
  /usr/share/man/man6/quellin.6.gz /usr/share/man/man6/vorlane.6.gz \
  /usr/share/doc/quellin/copyright /usr/share/doc/vorlane/copyright; do
  [ -f "$path" ] || fail "$path missing"
done
/usr/games/quellin --help | grep -q -- "--server ADDRESS" || fail "quellin --help does not show --server"
/usr/games/quellin --version | grep -qx "quellin [0-9.]*" || fail "quellin --version"
/usr/games/vorlane --help | grep -q -- "--db-dir DIR" || fail "vorlane --help"
if /usr/games/quellin --server 300.1.1.1 >/dev/null 2>&1; then
  fail "quellin accepted a bad address"
fi

echo "== the unit is enabled, not started"
wants=/etc/systemd/system/multi-user.target.wants/vorlane.service
[ "$(readlink "$wants")" = /lib/systemd/system/vorlane.service ] || fail "vorlane.service is not enabled"
if [ -d /run/systemd/system ]; then
  [ "$(systemctl is-active vorlane.service || true)" = inactive ] || fail "vorlane.service was started"
fi
# (Only the installed program counts: other copies may run from build folders.)
for exe in /proc/[0-9]*/exe; do
  if [ "$(readlink "$exe" 2>/dev/null)" = /usr/games/vorlane ]; then
    fail "the installed vorlane runs after installation"
  fi
done
unit_value() { sed -n "s/^$1=//p" /lib/systemd/system/vorlane.service; }
[ "$(unit_value DynamicUser)" = yes ] || fail "DynamicUser is not set"
[ "$(unit_value StateDirectory)" = vorlane ] || fail "StateDirectory is not vorlane"
systemd-analyze verify /lib/systemd/system/vorlane.service

echo "== the server, started as its unit starts it"
# As systemd runs the unit: an unused user and group id of its own (DynamicUser) and the
# state folder that only it may enter, at the path the unit passes. (systemd keeps that
# folder in /var/lib/private and links it; the program sees the same path.)
uid=61999
while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done
install -d -m 0700 -o "$uid" -g "$uid" "$STATE"
read -r -a exec_start <<<"$(unit_value ExecStart)"
[ "${exec_start[0]}" = /usr/games/vorlane ] || fail "ExecStart runs ${exec_start[0]}"
setpriv --reuid "$uid" --regid "$uid" --clear-groups --no-new-privs \
  env -i PATH=/usr/bin:/bin HOME=/nonexistent "${exec_start[@]}" \
  >"$WORK/server.out" 2>"$WORK/server.err" &
SERVER_PID=$!
for _ in $(seq 1 100); do
  grep -q "Server Active.  PORT: $PORT" "$WORK/server.err" && break
  kill -0 "$SERVER_PID" 2>/dev/null || break
  sleep 0.1
done
grep -q "Server Active.  PORT: $PORT" "$WORK/server.err" || {
  cat "$WORK/server.err" >&2
  fail "the server did not start"
}

echo "== registering over a raw socket"
python3 "$PROBE" register "$PORT" Packager secret1
db="$STATE/DB_P.txt"
[ -s "$db" ] || fail "no player record in $db"
[ "$(stat -L -c %u "$db")" = "$uid" ] || fail "$db is not owned by the service's user"

echo "== the installed client under Xvfb"
export WORK
# A display number of its own, away from the ones other test runs take first.
xvfb-run -a -n $((200 + RANDOM % 500)) -s "-screen 0 1280x900x24" bash -c '
  set -euo pipefail
  # A null sound device: a machine without one would first show the sound failure box.
  export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/runtime" QTWEBENGINE_DISABLE_SANDBOX=1
  export ALSOFT_DRIVERS=null
  mkdir -p "$HOME" && install -d -m 0700 "$XDG_RUNTIME_DIR"
  /usr/games/quellin --server 127.0.0.1 >"$WORK/client.log" 2>&1 &
  client=$!
  main=$(timeout 60 xdotool search --all --sync --onlyvisible --pid "$client" --name "Tovel Games Lobby" | head -n1)
  echo "main window: ${main:-none}"
  sleep 2 # the noticeboard page and the first frames
  # The noticeboard is drawn by the installed helper, which goes when the client goes.
  helper=$(pgrep -P "$client" -f /usr/libexec/quellin/quellin-noticeboard | head -n1 || true)
  echo "noticeboard helper: ${helper:-none}"
  [ -n "$helper" ]
  xdotool windowfocus --sync "$main"
  xdotool key F1
  dialog=$(timeout 30 xdotool search --all --sync --onlyvisible --pid "$client" --name "^Connect/Register$" | head -n1)
  echo "connect dialog: ${dialog:-none}"
  sleep 0.5
  xwd -silent -root -out "$WORK/screen.xwd"
  # The dialog on its own too: without a window manager, a screen capture can show a plain
  # (not OpenGL-composed) Qt dialog black although its window holds the drawn dialog.
  xwd -silent -id "$dialog" -out "$WORK/dialog.xwd"
  xdotool windowfocus --sync "$dialog"
  xdotool key Escape
  kill "$client"
  wait "$client" || true
  for _ in $(seq 1 50); do kill -0 "$helper" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$helper" 2>/dev/null
' || {
  cat "$WORK/client.log" >&2 || true
  fail "the installed client did not show its window and the connect dialog"
}
python3 "$PROBE" picture "$WORK/screen.xwd" "$PACKAGES/installed-quellin.png"
python3 "$PROBE" picture "$WORK/dialog.xwd" "$PACKAGES/installed-quellin-connect.png"

echo "== stopping the server with SIGTERM"
kill -TERM "$SERVER_PID"
status=0
wait "$SERVER_PID" || status=$?
SERVER_PID=""
[ "$status" -eq 0 ] || fail "the server exited with $status after SIGTERM"

echo "== apt-get purge"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q quellin vorlane
INSTALLED=""
for pkg in quellin vorlane; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "installed\|config-files"; then
    fail "$pkg is still known to dpkg"
  fi
done
for path in "$STATE" /var/lib/private/vorlane "$wants" \
  /var/lib/systemd/deb-systemd-helper-enabled/vorlane.service.dsh-also \
  /var/lib/systemd/deb-systemd-helper-masked/vorlane.service; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    fail "$path is left after the purge"
  fi
done

# Anything new on the system must belong to another package (dependencies apt pulled in)
# or be one of the caches that desktop triggers rebuild.
snapshot >"$WORK/after"
left=()
while IFS= read -r path; do
  case "$path" in
  /var/lib/systemd/deb-systemd-helper-* | /usr/share/icons/hicolor/icon-theme.cache | \
    /usr/share/applications/mimeinfo.cache | /var/lib/man-db/* | /var/cache/*) continue ;;
  esac
  dpkg -S "$path" >/dev/null 2>&1 || left+=("$path")
done < <(LC_ALL=C comm -13 "$WORK/before" "$WORK/after")
if [ "${#left[@]}" -ne 0 ]; then
  printf '  %s\n' "${left[@]}" >&2
  fail "files left after the purge"
fi
echo "Package test passed."
