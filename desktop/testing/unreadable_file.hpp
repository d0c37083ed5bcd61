#pragma once
// A file the test makes unreadable, as a mode of 000 makes it for an
// ordinary user, also when the tests run as root: the file gets mode 000
// and, on Linux, the calling thread gives up the capabilities that let root
// read and write any file (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) from its
// effective set, which affects that thread only. Both come back when it is
// destroyed. Use it on the thread that reads the file.

#include <QFileDevice>
#include <QString>

namespace orvanta::testing {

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
  bool capabilitiesDropped_ = false;
};

}  // namespace orvanta::testing
