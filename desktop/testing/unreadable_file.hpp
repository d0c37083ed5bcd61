#pragma once
// Files an ordinary user may not read or write, also when the tests run as
// root: root reads and writes any file through two capabilities
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), which NoFileAccessOverrides takes
// from the calling thread's effective set on Linux (they come back when it
// is destroyed). Threads started meanwhile inherit the loss and keep it.

#include <QFileDevice>
#include <QString>

namespace orvanta::testing {

class NoFileAccessOverrides {
public:
  NoFileAccessOverrides();
  ~NoFileAccessOverrides();
  NoFileAccessOverrides(const NoFileAccessOverrides&) = delete;
  NoFileAccessOverrides& operator=(const NoFileAccessOverrides&) = delete;

private:
  bool dropped_ = false;
};

// A file the test makes unreadable, as a mode of 000 makes it for an
// ordinary user: the file gets mode 000 and the calling thread loses the
// overrides; both come back when it is destroyed. Use it on the thread that
// reads the file.
class UnreadableFile {
public:
  explicit UnreadableFile(const QString& path);
  ~UnreadableFile();
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

  // Whether this thread can no longer open the file for reading.
  bool inForce() const;

private:
  QString path_;
  QFileDevice::Permissions previousMode_;
  NoFileAccessOverrides overrides_;
};

}  // namespace orvanta::testing
