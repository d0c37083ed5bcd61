#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev
  libboost1.81-dev libboost-json1.81-dev libfmt-dev
  python3 python3-websockets curl
  iproute2  # the LAN address of the browser-marks test, in a network namespace of its own
  clang libclang-rt-14-dev  # clang with its sanitizer and libFuzzer runtimes (scripts/fuzz.sh)
  qt6-base-dev qt6-svg-dev  # the desktop front end (Widgets, Svg, Test, DBus)
  fonts-inter fonts-wqy-microhei fonts-dejavu-core  # its interface font, Chinese texts, arrows and marks
  fonts-noto-cjk  # Chinese with a real bold face, for headings
  bootstrap-icons  # the symbol images it draws
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
