/*
 * Bind-mounts a folder onto itself and remounts it read-only, undoing the mount on destruction.
 */
#include "testing/read_only_folder.hpp"

#include <QFile>

#ifdef __linux__
#include <sys/mount.h>
#endif

namespace orvanta::testing {

ReadOnlyFolder::ReadOnlyFolder(const QString& path) : path_(QFile::encodeName(path)) {
#ifdef __linux__
  // If the bind fails, for example when not running as root, nothing is mounted and inForce()
  // stays false.
  if (::mount(path_.constData(), path_.constData(), nullptr, MS_BIND, nullptr) != 0) return;
  mounted_ = true;
  readOnly_ = ::mount(nullptr, path_.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
#endif
}

ReadOnlyFolder::~ReadOnlyFolder() {
#ifdef __linux__
  // A lazy detach removes the bind even while files under it are still open.
  if (mounted_) ::umount2(path_.constData(), MNT_DETACH);
#endif
}

}  // namespace orvanta::testing
