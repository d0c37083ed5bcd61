#pragma once
// Shows a file in the desktop's file manager, selected where the file
// manager can do that.

#include <QString>

namespace orvanta {

class FileRevealer {
public:
  virtual ~FileRevealer() = default;
  virtual void reveal(const QString& filePath) = 0;
};

// Asks the file manager over D-Bus to show the file selected; when no file
// manager answers, opens the folder that holds it.
class DesktopFileRevealer : public FileRevealer {
public:
  void reveal(const QString& filePath) override;
};

}  // namespace orvanta
