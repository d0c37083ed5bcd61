#!/usr/bin/env bash
# Builds the concurrency tests with ThreadSanitizer (build/tsan, GCC, -O1 with
# debug information) and runs them; any reported race fails the run.
#
# Under ThreadSanitizer run, each test in its own process:
#   websocket_test  the hub: sessions, replies, silence check, stop
#   restapi_test    the request/reply cycle, every route, the task HTTP API
#   restapi_hostile_test  hostile sizes, exhausted memory and throwing
#                   handlers against the whole service on the runtime
#   task_test       the task manager, stores and cleaner
#   tarnlink_test   the C interface, including start and stop under load
# Nothing is suppressed. Left out, as too slow under ThreadSanitizer:
#   RestBadInputTest.TwentyMebibyteReplyFrameIsAcceptedAndRouted
#   SlowCallerTest.LargeUnreadAnswerStallsOnlyItsOwnConnection
# Both push a frame of 16 MiB or more through the hub, which under
# ThreadSanitizer alone outlasts the routes' reply waits; the 64 MiB task part
# and result test does run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/tsan"
jobs="$(nproc)"
targets=(websocket_test restapi_test restapi_hostile_test task_test tarnlink_test)

# -Wno-tsan: GCC warns at every std::atomic_thread_fence, which
# ThreadSanitizer does not model. Only Asio has them (around handler calls
# and in its reference counts); the warning says nothing about our code.
configure() {
  CC=gcc CXX=g++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS="-Wno-tsan" \
    -DTARNLINK_SANITIZE=thread >/dev/null
}
# A build folder that CMake reset or that was made with another compiler is
# made afresh: a run without ThreadSanitizer would pass for nothing.
is_tsan_build() {
  grep -q '^TARNLINK_SANITIZE:STRING=thread$' "$build/CMakeCache.txt" &&
    grep -q '^CMAKE_CXX_COMPILER:.*=.*g++$' "$build/CMakeCache.txt"
}
configure
if ! is_tsan_build; then
  rm -rf "$build"
  configure
fi
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

labels="^($(IFS='|'; echo "${targets[*]}"))\$"
too_slow='^(RestBadInputTest\.TwentyMebibyteReplyFrameIsAcceptedAndRouted|SlowCallerTest\.LargeUnreadAnswerStallsOnlyItsOwnConnection)$'
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
cd "$build"
ctest -L "$labels" -E "$too_slow" --output-on-failure --parallel "$jobs" --timeout 600
