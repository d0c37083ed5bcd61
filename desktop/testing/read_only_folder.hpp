#pragma once
// A folder made read-only in place for the test's life: bound onto itself,
// then remounted read-only, so that nothing can be created, replaced or
// removed in it while its files keep their contents (root only; where it
// cannot be done, inForce() is false).

#include <QByteArray>
#include <QString>

namespace orvanta::testing {

class ReadOnlyFolder {
public:
  explicit ReadOnlyFolder(const QString& path);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool inForce() const { return mounted_ && readOnly_; }

private:
  QByteArray path_;
  bool mounted_ = false;
  bool readOnly_ = false;
};

}  // namespace orvanta::testing
