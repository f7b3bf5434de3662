#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the programs need.
# Runs apt-get only when something is missing, so repeated runs stay fast.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libbenchmark-dev
  qt6-base-dev libqt6opengl6-dev libglu1-mesa-dev libx11-dev qt6-webengine-dev
  qt6-httpserver-dev qt6-websockets-dev
  libopenal-dev libssl-dev
  xvfb xauth libgl1-mesa-dri fonts-liberation xdotool x11-apps
  # scripts/run.sh waits for the server's listening socket with ss.
  iproute2
  ccache
  dpkg-dev lintian appstream desktop-file-utils python3 systemd
  # Only the web site's browser test (tests/web) uses it; it skips itself without it.
  chromium
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
