#!/usr/bin/env bash
# Plays the end-to-end online game (tests/app/tst_online_game: register, offer, a whole game,
# the result and the ratings in every list and in the server's records) between the builds of
# two commits, both ways: the clients of the older commit against the server of this tree, and
# the clients of this tree against the older server.
#
#   bash tests/compat/old_peers.sh OLD_COMMIT
#
# Needs a display (run it under xvfb-run -a) and the build dependencies. The older commit is
# checked out in build/compat-src (a git worktree) and built in its build/rel; this tree is
# built in build/compat-new. Both lie two folders below their sources, as every other build
# does, so that ccache finds what it compiled before.
set -euo pipefail
old=${1:?usage: old_peers.sh OLD_COMMIT}
root=$(cd "$(dirname "$0")/../.." && pwd)
src=$root/build/compat-src
jobs=${JOBS:-$(nproc)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}

if [ ! -d "$src" ]; then
  git -C "$root" worktree add --detach "$src" "$old"
else
  git -C "$src" checkout -q --detach "$old"
fi
declare -A dir=([old]="$src/build/rel" [new]="$root/build/compat-new")

build() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_C_COMPILER=gcc -DQUELLIN_WERROR=ON > /dev/null
  cmake --build "$2" -j "$jobs" --target vorlane tst_online_game
}
build "$src" "${dir[old]}"
build "$root" "${dir[new]}"

# Each build's test starts the vorlane next to it: the other build's server is put there for
# the run, and the build's own is put back afterwards.
play() {
  local clients=$1 server=$2
  local own="${dir[$clients]}/server/console/vorlane"
  cp "$own" "$own.own"
  cp "${dir[$server]}/server/console/vorlane" "$own"
  local status=0
  echo "== clients of the $clients build against the $server server"
  QTEST_FUNCTION_TIMEOUT=840000 "${dir[$clients]}/tests/app/tst_online_game" || status=$?
  mv "$own.own" "$own"
  return $status
}
play old new
play new old
echo "== both ways passed"
