#!/usr/bin/env bash
# Installs every dependency, builds the project twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test in both.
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
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite asan -DCMAKE_BUILD_TYPE=Debug -DTARNLINK_SANITIZE=address,undefined
