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

# Another install (or the system's own updates on a machine just booted) may
# hold the package manager's locks. We wait for them, up to ten minutes,
# instead of failing at once: apt-get itself waits for the dpkg lock with
# DPkg::Lock::Timeout, and before each apt-get we wait for every lock it may
# take (the package lists' lock of `apt-get update` among them), reading the
# holders from /proc/locks, which shows fcntl and flock locks alike.
lock_wait_seconds=600
lock_files=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
told_waiting=0
lock_deadline=0

# Prints the first lock file someone holds; fails when none is held.
held_lock() {
  local file id
  for file in "${lock_files[@]}"; do
    [ -e "$file" ] || continue
    # /proc/locks names a file as major:minor:inode, the device in hex.
    id=$(stat -L -c '%Hd %Ld %i' "$file" | { read -r major minor inode; printf '%02x:%02x:%s' "$major" "$minor" "$inode"; })
    if grep -q " $id " /proc/locks 2>/dev/null; then
      echo "$file"
      return 0
    fi
  done
  return 1
}

# Waits while a lock is held, up to ten minutes counted from the first wait.
wait_for_package_manager() {
  local file
  while file=$(held_lock); do
    if [ "$told_waiting" -eq 0 ]; then
      echo "the package manager is busy ($file is locked): waiting up to $((lock_wait_seconds / 60)) minutes"
      told_waiting=1
      lock_deadline=$((SECONDS + lock_wait_seconds))
    fi
    if [ "$SECONDS" -ge "$lock_deadline" ]; then
      echo "the package manager is still busy after $((lock_wait_seconds / 60)) minutes ($file is locked)" >&2
      exit 1
    fi
    sleep 2
  done
}

echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
apt_get=("${sudo_cmd[@]}" apt-get -o "DPkg::Lock::Timeout=$lock_wait_seconds")
wait_for_package_manager
"${apt_get[@]}" update -qq
wait_for_package_manager
DEBIAN_FRONTEND=noninteractive "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
