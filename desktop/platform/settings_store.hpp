#pragma once
// The user's stored preferences (organisation and application "Orvanta"),
// in the file fileName(). Data values are stored as bytes and read back as
// bytes, so a reader can tell them from texts; numbers may come back as
// their decimal text (the settings file is plain text), which integer()
// reads as well. Safe to use from any thread.
//
// The file is used only while it is a regular file, or a link to one, of at
// most maxFileBytes (a link's target is what is read and replaced) that can
// be opened for reading. Anything else (a FIFO, a device, a folder, a huge
// file, a file it may not read) is never used: every key
// then reads as absent, writes are dropped and synchronize() fails, so the
// program runs on its defaults and says that nothing could be stored.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <filesystem>
#include <optional>

namespace orvanta {

class SettingsStore {
public:
  static constexpr qint64 maxFileBytes = 1024 * 1024;

  // The settings file: "Orvanta/Orvanta.conf" in the user's configuration
  // folder ($XDG_CONFIG_HOME, else ~/.config, on Linux).
  static QString fileName();
  // Why the settings file cannot be used, as it is now; none when it can (or
  // does not exist yet).
  static std::optional<QString> fileProblem();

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
  // written (also when the file cannot be used).
  static bool synchronize();
  // Why changes cannot be written to the settings file now: why it cannot
  // be used, or the file itself or its folder that this user may not write,
  // with the system's reason. None when nothing stands in the way that can
  // be told.
  static std::optional<QString> writeProblem();

  // What the settings file holds: its bytes and the time of its last
  // change, or its absence.
  struct FileContent {
    bool exists = false;
    QByteArray bytes;
    std::filesystem::file_time_type modified;
  };
  // The settings file's content as it is now; none when the file cannot be
  // used or read.
  static std::optional<FileContent> fileContent();
  // Makes the settings file hold content again (for a write that must be
  // undone): the same bytes with the same time of last change, in one step,
  // or no file; nothing is written when it already holds those bytes. False
  // when the file does not hold them afterwards.
  static bool putBack(const FileContent& content);

private:
  static void setValue(const QString& key, const QVariant& value);
};

}  // namespace orvanta
