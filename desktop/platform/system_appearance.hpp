#pragma once
// Whether the desktop is in dark mode, and a notice when that may have
// changed. Qt 6.4 has no colour-scheme property: the application palette's
// window colour tells, and palette or theme change events announce changes.

#include <QObject>

namespace orvanta {

class SystemAppearance : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  virtual bool isDark() const = 0;

signals:
  // The system appearance may have changed; read isDark() again.
  void changed();
};

// Reads the application palette and watches the application object for
// palette and theme changes. Create it on the main thread after the
// application object.
class PaletteAppearance : public SystemAppearance {
  Q_OBJECT
public:
  explicit PaletteAppearance(QObject* parent = nullptr);
  bool isDark() const override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace orvanta
