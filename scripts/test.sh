#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#   1. g++ with optimisation, everything (GUI tests under Xvfb), warnings as errors;
#   2. clang at -O0 with AddressSanitizer and UndefinedBehaviorSanitizer, everything again
#      (the GUI tests under Xvfb) and the fuzz targets, which then share a bounded time;
#   3. the Debian packages, packed from the first build and checked (scripts/package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

echo "== g++ release build"
cmake -S . -B build/gcc-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DQUELLIN_WERROR=ON
cmake --build build/gcc-release -j "$JOBS"

echo "== clang -O0 sanitizer build"
cmake -S . -B build/clang-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g" \
  -DQUELLIN_WERROR=ON -DQUELLIN_GUI=ON -DQUELLIN_BENCH=OFF -DQUELLIN_SANITIZE=ON \
  -DQUELLIN_FUZZ=ON
cmake --build build/clang-asan -j "$JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QTWEBENGINE_DISABLE_SANDBOX=1

echo "== tests: g++ release"
xvfb-run -a -s "-screen 0 1920x1200x24" \
  ctest --test-dir build/gcc-release --output-on-failure -j "$JOBS" --timeout 600

# The GUI folders' test lists are read from their programs, which need a display even when only
# the core tests run.
echo "== tests: clang -O0, ASan + UBSan, core"
xvfb-run -a -s "-screen 0 1920x1200x24" \
  ctest --test-dir build/clang-asan --output-on-failure -j "$JOBS" --timeout 900 -LE gui

# The GUI tests run the same sanitizers with two checks off, for this run only, because their
# reports come from the system's libraries with none of our code on the stack:
#  - new_delete_type_mismatch: the web engine frees its own objects with a mismatched size when
#    the lobby's web view is destroyed (inside QtWebEngineCore's WebContentsAdapter);
#  - detect_leaks: D-Bus, fontconfig, udev and the web engine keep allocations for the life of
#    the process. Our code's leaks are still caught by the core run above.
echo "== tests: clang -O0, ASan + UBSan, GUI"
ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0 xvfb-run -a -s "-screen 0 1920x1200x24" \
  ctest --test-dir build/clang-asan --output-on-failure -j "$JOBS" --timeout 900 -L gui

# The fuzz targets share FUZZ_SECONDS between them, so more targets do not lengthen the run.
fuzzers=()
for fuzzer in build/clang-asan/fuzz/*/fuzz_*; do
  # Only the programs: with the GUI on, Qt's code generator leaves folders beside them.
  [ -f "$fuzzer" ] && [ -x "$fuzzer" ] && fuzzers+=("$fuzzer")
done
if [ ${#fuzzers[@]} -gt 0 ]; then
  share=$(( FUZZ_SECONDS / ${#fuzzers[@]} ))
  [ "$share" -ge 10 ] || share=10
  for fuzzer in "${fuzzers[@]}"; do
    echo "== fuzzing $(basename "$fuzzer") for ${share}s"
    corpus=$(mktemp -d)
    "$fuzzer" -max_total_time="$share" -print_final_stats=1 "$corpus"
    rm -rf "$corpus"
  done
fi
echo "== Debian packages from the g++ release build, checked with lintian and the desktop validators"
BUILD_DIR=build/gcc-release bash scripts/package.sh
echo "All test builds passed."
