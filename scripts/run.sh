#!/usr/bin/env bash
# Installs what is missing, builds the program when something changed
# (build/release) and starts Orvanta. Arguments are passed to the program.
# Without a display it can reach, the program runs offscreen by itself: the
# window is not shown, the service core and its REST API run as usual.
# Ctrl+C (SIGINT) or SIGTERM quits it like its quit item.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --parallel "$(nproc)" --target orvanta

exec "$build/Orvanta.app/Contents/MacOS/orvanta" "$@"
