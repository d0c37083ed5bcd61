#!/usr/bin/env bash
# Installs every dependency, then builds and runs every test:
#   1. the plain build (build/release) and its tests, and the benchmarks in
#      their quick mode (they must run; their figures are not judged here);
#   2. a build with AddressSanitizer + UndefinedBehaviorSanitizer (build/asan)
#      and every test;
#   3. the concurrency tests under ThreadSanitizer (build/tsan);
#   4. every fuzz target for a bounded time (build/fuzz).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/install-deps.sh"

run_suite() {
  local dir="$1"; shift
  cmake -S "$root" -B "$root/build/$dir" -G Ninja "$@"
  cmake --build "$root/build/$dir" --parallel "$jobs"
  (cd "$root/build/$dir" && ctest --output-on-failure --parallel "$jobs" --timeout 600)
}

run_suite release -DCMAKE_BUILD_TYPE=RelWithDebInfo
"$root/bench/run.sh" --quick --build-dir "$root/build/release"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite asan -DCMAKE_BUILD_TYPE=Debug -DTARNLINK_SANITIZE=address,undefined
"$root/scripts/tsan.sh"
"$root/scripts/fuzz.sh"
