#!/usr/bin/env bash
# Installs what is missing, builds the program when something changed
# (build/release) and starts Orvanta. Arguments are passed to the program.
# Without a display (no DISPLAY or WAYLAND_DISPLAY), it runs offscreen: the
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

if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display found: Orvanta runs without its window (QT_QPA_PLATFORM=offscreen)" >&2
  export QT_QPA_PLATFORM=offscreen
fi
exec "$build/Orvanta.app/Contents/MacOS/orvanta" "$@"
