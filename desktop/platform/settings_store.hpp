#pragma once
// The user's stored preferences (organisation and application "Orvanta").
// Data values are stored as bytes and read back as bytes, so a reader can
// tell them from texts; numbers may come back as their decimal text (the
// Linux settings file is plain text), which integer() reads as well. Safe
// to use from any thread.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace orvanta {

class SettingsStore {
public:
  // The stored value as it is, or an invalid QVariant when the key is absent.
  static QVariant value(const QString& key);

  // A data value; none when the key is absent or holds another type.
  static std::optional<QByteArray> data(const QString& key);
  static void setData(const QString& key, const QByteArray& bytes);

  // A text value; none when the key is absent or holds another type.
  static std::optional<QString> string(const QString& key);
  static void setString(const QString& key, const QString& text);

  // An integer value; 0 when the key is absent or holds no number.
  static qint64 integer(const QString& key);
  static void setInteger(const QString& key, qint64 number);

  static void remove(const QString& key);
  // Puts back a value as value() read it: an invalid QVariant removes the
  // key.
  static void restore(const QString& key, const QVariant& value);

  // Writes pending changes to disk at once; false when they could not be
  // written.
  static bool synchronize();
};

}  // namespace orvanta
