/*
 * Makes a file unreadable for the calling thread. UnreadableFile clears the file's mode. Its
 * NoFileAccessOverrides member removes the two file-access override capabilities from the thread's
 * effective set, but only when running as root on Linux. inForce checks the outcome by actually
 * trying to open the file.
 */
#include "testing/unreadable_file.hpp"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

namespace orvanta::testing {
namespace {

#ifdef __linux__
struct Capabilities {
  // Version 3 headers take two data words; both overrides sit in the first, since their capability
  // numbers are below 32.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
};

bool readCapabilities(Capabilities& capabilities) {
  return ::syscall(SYS_capget, &capabilities.header, capabilities.data) == 0;
}

bool writeCapabilities(Capabilities& capabilities) {
  return ::syscall(SYS_capset, &capabilities.header, capabilities.data) == 0;
}

constexpr unsigned fileAccessOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
#endif

}  // namespace

NoFileAccessOverrides::NoFileAccessOverrides() {
#ifdef __linux__
  Capabilities capabilities;
  if (::geteuid() == 0 && readCapabilities(capabilities) && (capabilities.data[0].effective & fileAccessOverrides)) {
    capabilities.data[0].effective &= ~fileAccessOverrides;
    // Only a drop that capset accepted is undone in the destructor.
    dropped_ = writeCapabilities(capabilities);
  }
#endif
}

NoFileAccessOverrides::~NoFileAccessOverrides() {
#ifdef __linux__
  Capabilities capabilities;
  if (dropped_ && readCapabilities(capabilities)) {
    // Only what the permitted set still holds is put back, so capset is never asked to raise
    // beyond it.
    capabilities.data[0].effective |= fileAccessOverrides & capabilities.data[0].permitted;
    writeCapabilities(capabilities);
  }
#endif
}

// The owner changes the mode with or without the overrides.
UnreadableFile::UnreadableFile(const QString& path) : path_(path), previousMode_(QFile::permissions(path)) {
  QFile::setPermissions(path_, QFileDevice::Permissions());
}

UnreadableFile::~UnreadableFile() { QFile::setPermissions(path_, previousMode_); }

bool UnreadableFile::inForce() const {
  const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd < 0;
}

}  // namespace orvanta::testing
