#!/usr/bin/env bash
# Builds the concurrency tests with ThreadSanitizer (build/tsan, GCC, -O1 with
# debug information) and runs them; any reported race fails the run.
#
# Under ThreadSanitizer run, each test in its own process:
#   platform_http_test  the HTTP server: answers written from other threads,
#                   also while the server closes
#   websocket_test  the hub: sessions, replies, silence check, stop
#   restapi_test    the request/reply cycle, every route, the task HTTP API
#   restapi_hostile_test  hostile sizes, exhausted memory and throwing
#                   handlers against the whole service on the runtime
#   task_test       the task manager, stores and cleaner
#   tarnlink_test   the C interface, including start and stop under load
#   desktop_platform_test  the front end's serial queues, main-queue hand-offs
#                   and notification delivery
#   desktop_host_test  the logger's queue and notices, the service manager's
#                   poll and state queues, instance fetches from several
#                   threads, and the manager against the real core
#   desktop_consoles_test  only the Wrenfold console's instance fetches on
#                   the global queue (platform/global_queue, a worker thread
#                   of our own) and their hand-off to the main thread
#                   (WrenfoldPickerTest, WrenfoldConsoleWithCoreTest): its
#                   other tests paint, and Qt's raster engine scales images
#                   on a thread pool of its own whose locking ThreadSanitizer
#                   cannot see (Qt is not instrumented)
#   desktop_panels_test  only the instances panel's fetches on the global
#                   queue and their hand-off to the main thread
#                   (InstancesFetchTest), for the same reason
# One report is suppressed, the delete at the end of Asio's reference count of
# a strand's type-erased executor, ordered by a fence that ThreadSanitizer does
# not model (scripts/tsan.supp says more). Left out, as too slow under
# ThreadSanitizer:
#   SlowCallerTest.LargeUnreadAnswerStallsOnlyItsOwnConnection
# It pushes a frame of 16 MiB or more through the hub, which under
# ThreadSanitizer alone outlasts the routes' reply waits; the 64 MiB task part
# and result test does run, and so does the 20 MiB reply frame's test
# (RestBadInputTest), which waits for its reply as long as it takes.
# Not run here: the front end's programs that paint windows (desktop_ui_test,
# desktop_shell_test, desktop_shell_scaled_test, desktop_app_delegate_test,
# desktop_app_test). Qt fills large areas on its own thread pool, and since Qt
# is not built for ThreadSanitizer, its hand-offs to that pool are reported as
# races.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/tsan"
jobs="$(nproc)"
targets=(platform_http_test websocket_test restapi_test restapi_hostile_test task_test tarnlink_test desktop_platform_test desktop_host_test)
consoles_threads='^(WrenfoldPickerTest|WrenfoldConsoleWithCoreTest)\.'
panels_threads='^InstancesFetchTest\.'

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
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}" desktop_consoles_test desktop_panels_test

labels="^($(IFS='|'; echo "${targets[*]}"))\$"
too_slow='^SlowCallerTest\.LargeUnreadAnswerStallsOnlyItsOwnConnection$'
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
# With TZ unset, glibc's tzset() frees and copies its cached zone name on every
# call (under a lock of its own that ThreadSanitizer cannot see), so two
# threads formatting local times look like a race. Naming the system's zone
# explicitly makes those calls read-only; the zone is the same.
export TZ="${TZ-:/etc/localtime}"
cd "$build"
ctest -L "$labels" -E "$too_slow" --output-on-failure --parallel "$jobs" --timeout 600
ctest -L '^desktop_consoles_test$' -R "$consoles_threads" --output-on-failure --parallel "$jobs" --timeout 600
ctest -L '^desktop_panels_test$' -R "$panels_threads" --output-on-failure --parallel "$jobs" --timeout 600
