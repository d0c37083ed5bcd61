#!/usr/bin/env bash
# Builds the benchmark programs and runs them; each prints one table.
#
#   bench/run.sh [--quick] [--build-dir DIR] [--only=roundtrip,spread,waiting,sessions,task,taskload,poll,logger,logpanel,longlines,longfields]
#
# tarnlink_bench runs the core's scenarios (roundtrip, spread, waiting,
# sessions, task, taskload); orvanta_bench the front end's (poll, logger, logpanel, longlines, longfields). With --only,
# a program runs only when one of its scenarios is named.
#
# The build directory (default build/bench, or $BENCH_BUILD_DIR) is configured
# with -DTARNLINK_BENCH=ON, as a Release build when it is new; an existing one
# keeps its build type, so build/release can be reused. Only the benchmark
# targets and what they need are built. The exit status is the larger of the
# two programs' statuses.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build/bench}"
args=()
only=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) args+=("$1") ;;
    --only=*) only="${1#--only=}" ;;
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

# Which programs run, and the scenarios each is asked for.
core_only=()
desktop_only=()
if [[ -n "$only" ]]; then
  IFS=',' read -r -a names <<< "$only"
  for name in "${names[@]}"; do
    case "$name" in
      poll | logger | logpanel | longlines | longfields) desktop_only+=("$name") ;;
      *) core_only+=("$name") ;;
    esac
  done
fi
run_core=$([[ -z "$only" || ${#core_only[@]} -gt 0 ]] && echo 1 || echo 0)
run_desktop=$([[ -z "$only" || ${#desktop_only[@]} -gt 0 ]] && echo 1 || echo 0)
# A build without the front end has no orvanta_bench.
grep -q '^ORVANTA_DESKTOP:BOOL=OFF$' "$build/CMakeCache.txt" && run_desktop=0
with_only() { local IFS=','; [[ $# -gt 0 ]] && echo "--only=$*"; }

targets=()
[[ $run_core == 1 ]] && targets+=(tarnlink_bench)
[[ $run_desktop == 1 ]] && targets+=(orvanta_bench)
cmake --build "$build" --target "${targets[@]}" --parallel "$(nproc)"

status=0
if [[ $run_core == 1 ]]; then
  "$build/bench/tarnlink_bench" ${args[@]+"${args[@]}"} $(with_only ${core_only[@]+"${core_only[@]}"}) || status=$?
fi
if [[ $run_desktop == 1 ]]; then
  "$build/bench/orvanta_bench" ${args[@]+"${args[@]}"} $(with_only ${desktop_only[@]+"${desktop_only[@]}"}) ||
    { code=$?; (( code > status )) && status=$code; }
fi
exit "$status"
