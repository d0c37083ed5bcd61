#!/usr/bin/env bash
# Builds the benchmark program and runs it; prints one table.
#
#   bench/run.sh [--quick] [--build-dir DIR] [--only=roundtrip,spread,waiting,sessions,task]
#
# The build directory (default build/bench, or $BENCH_BUILD_DIR) is configured
# with -DTARNLINK_BENCH=ON, as a Release build when it is new; an existing one
# keeps its build type, so build/release can be reused. Only the benchmark
# target and what it needs are built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build/bench}"
args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick | --only=*) args+=("$1") ;;
    --build-dir) build="$2"; shift ;;
    --build-dir=*) build="${1#--build-dir=}" ;;
    *) echo "usage: bench/run.sh [--quick] [--build-dir DIR] [--only=...]" >&2; exit 2 ;;
  esac
  shift
done
[[ "$build" = /* ]] || build="$root/$build"

configure=(-DTARNLINK_BENCH=ON)
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  configure+=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
fi
cmake -S "$root" -B "$build" "${configure[@]}" > /dev/null
cmake --build "$build" --target tarnlink_bench --parallel "$(nproc)"
exec "$build/bench/tarnlink_bench" "${args[@]}"
