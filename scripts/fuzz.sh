#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (build/fuzz), then runs each one for a bounded
# time from its seeds in fuzz/corpus/<target>/. Fails when any target finds a
# crash; the input that crashed it is kept in build/fuzz/crashes/<target>/.
#
#   TARNLINK_FUZZ_SECONDS  seconds per target (default 10)
#   TARNLINK_FUZZ_TARGETS  the targets to run (default: all of them)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
seconds="${TARNLINK_FUZZ_SECONDS:-10}"
all_targets=(fuzz_json fuzz_envelope fuzz_config fuzz_rest_path fuzz_task_metadata fuzz_connection)
read -r -a targets <<<"${TARNLINK_FUZZ_TARGETS:-${all_targets[*]}}"

# The dictionary each target mutates with.
dictionary_of() {
  case "$1" in
    fuzz_rest_path) echo "$root/fuzz/dict/http.dict" ;;
    fuzz_connection) echo "$root/fuzz/dict/connection.dict" ;;
    *) echo "$root/fuzz/dict/json.dict" ;;
  esac
}

# The longest input a target is given: connections get room for a header
# field beyond the 64 KiB the HTTP layer stores.
max_len_of() {
  case "$1" in
    fuzz_connection) echo 131072 ;;
    *) echo 65536 ;;
  esac
}

configure() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DTARNLINK_SANITIZE=address,undefined -DTARNLINK_FUZZ=ON >/dev/null
}
# A build folder that CMake reset or that was made with another compiler is
# made afresh.
is_fuzz_build() {
  grep -q '^TARNLINK_FUZZ:BOOL=ON$' "$build/CMakeCache.txt" &&
    grep -q '^CMAKE_CXX_COMPILER:.*=.*clang++$' "$build/CMakeCache.txt"
}
configure
if ! is_fuzz_build; then
  rm -rf "$build"
  configure
fi
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

# The task metadata target rewrites a file per input: on a memory file system
# that is many times faster than on a disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

crashed=()
for target in "${targets[@]}"; do
  # New inputs go to the working corpus in the build folder; the committed
  # seeds are only read.
  corpus="$build/corpus/$target"
  crashes="$build/crashes/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  echo "fuzzing $target for ${seconds}s"
  # -close_fd_mask=1: the targets' own standard output (the docs route prints
  # its search) is not wanted; libFuzzer reports on standard error.
  if "$build/fuzz/$target" "$corpus" "$root/fuzz/corpus/$target" \
      -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 -max_len="$(max_len_of "$target")" \
      -dict="$(dictionary_of "$target")" -artifact_prefix="$crashes/" -close_fd_mask=1 \
      -print_final_stats=1 >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units)' "$log" | sed "s/^/  $target: /"
  else
    echo "  $target CRASHED: see $log; inputs in $crashes/"
    grep -E 'ERROR|runtime error|broken promise|SUMMARY' "$log" | head -n 5 | sed 's/^/    /'
    crashed+=("$target")
  fi
done

if [ ${#crashed[@]} -ne 0 ]; then
  echo "fuzzing failed: ${crashed[*]}"
  exit 1
fi
echo "fuzzing passed: ${targets[*]}"
