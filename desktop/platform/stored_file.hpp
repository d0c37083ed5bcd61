#pragma once
// Files the program keeps its own state in (its settings file, the core's
// configuration file) are read and replaced only when they are what they
// claim to be: a regular file, or a link to one. A FIFO, a device, a folder
// or a socket in their place is left alone, and never opened: opening a FIFO
// blocks until someone writes to it, and replacing a link to a device would
// write over that device. The check looks at the file without opening it.

#include <QString>

#include <optional>

namespace orvanta {

struct StoredFileCheck {
  // The file to read or replace: the path itself, or the regular file a
  // link at the path leads to (replacing that keeps the link working).
  QString path;
  // Why the file must be left alone; empty when it may be used.
  QString problem;

  bool usable() const { return problem.isEmpty(); }
};

// What the file at path is, for reading or replacing it. A missing file is
// usable (it is created by a write). With maxBytes, a larger regular file is
// not.
StoredFileCheck checkStoredFile(const QString& path, std::optional<qint64> maxBytes = std::nullopt);

}  // namespace orvanta
