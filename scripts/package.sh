#!/usr/bin/env bash
# Builds the Debian packages quellin and vorlane from the g++ release build folder that
# scripts/test.sh makes (and makes it first when it is missing), then checks them with
# lintian, appstreamcli and desktop-file-validate. The packages end up in
# build/gcc-release/packages/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

BUILD=${BUILD_DIR:-build/gcc-release}
JOBS=${JOBS:-$(nproc)}

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DQUELLIN_WERROR=ON
fi
echo "== building in $BUILD"
cmake --build "$BUILD" -j "$JOBS"

echo "== packing"
rm -rf "$BUILD/packages"
cpack --config "$BUILD/CPackConfig.cmake"
rm -rf "$BUILD/packages/_CPack_Packages"

debs=("$BUILD"/packages/*.deb)
if [ "${#debs[@]}" -ne 2 ]; then
  echo "expected two packages, found: ${debs[*]}" >&2
  exit 1
fi

echo "== checking the desktop entry and the AppStream metadata as packaged"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$unpacked"
done
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
appstreamcli validate --no-net --explain "$unpacked"/usr/share/metainfo/*.metainfo.xml

echo "== lintian"
# Warnings fail as errors do; the packages' overrides say why the few they carry are right.
lintian --fail-on error,warning --display-info --show-overrides "${debs[@]}"

for deb in "${debs[@]}"; do
  echo "== $(basename "$deb"): $(stat -c %s "$deb") bytes"
  dpkg-deb -f "$deb" Package Version Installed-Size Depends
done
echo "Packages built and checked: ${debs[*]}"
