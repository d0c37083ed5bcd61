#pragma once
// What the consoles' tests share: instance lists as the core writes them,
// description files in a bundle or working directory of the test's own,
// description elements of both formats, and the check of highlighted spans.

#include "platform/folders.hpp"
#include "consoles/api_docs.hpp"
#include "consoles/console_style.hpp"
#include "consoles/styled_text.hpp"
#include "ui/color_pair.hpp"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orvanta::testing {

// One instance as the core lists it.
struct ListedInstance {
  QString clientName = QStringLiteral("wrenfold");
  QString instanceId;
  std::optional<QString> instanceName;
  std::optional<QString> xScreenName;
  bool isTemporary = false;
};

inline QByteArray instancesJson(const QList<ListedInstance>& instances) {
  QJsonArray array;
  for (const ListedInstance& instance : instances) {
    QJsonObject object{{"clientName", instance.clientName},
                       {"instanceId", instance.instanceId},
                       {"clientVersion", "1.4.2"},
                       {"capabilities", QJsonArray{"x.read"}},
                       {"connectedAt", "2025-03-01T09:30:00.123456+01:00"},
                       {"lastSeenAt", "2025-03-01T09:31:00Z"},
                       {"isTemporary", instance.isTemporary}};
    if (instance.instanceName) object.insert("instanceName", *instance.instanceName);
    if (instance.xScreenName) object.insert("xScreenName", *instance.xScreenName);
    array.append(object);
  }
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Writes bytes to the file at path, making its folder first; returns path.
inline QString writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
  return path;
}

// A bundle-shaped folder of the test's own (Test.app/Contents/Resources) that
// the consoles read their description files from while it lives.
class TempBundle {
public:
  TempBundle() { QDir().mkpath(resources()); }

  QString path() const { return dir_.filePath(QStringLiteral("Test.app")); }
  QString resources() const { return path() + QStringLiteral("/Contents/Resources"); }
  QString resource(const QString& fileName) const { return resources() + QLatin1Char('/') + fileName; }

  // Writes a resource file; returns its path.
  QString write(const QString& fileName, const QByteArray& bytes) const { return writeFile(resource(fileName), bytes); }

private:
  QTemporaryDir dir_;
  folders::BundleOverride override_{path()};
};

// Makes a fresh temporary folder the working directory while it lives.
class WorkingDirectoryScope {
public:
  WorkingDirectoryScope() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
  ~WorkingDirectoryScope() { QDir::setCurrent(previous_); }
  WorkingDirectoryScope(const WorkingDirectoryScope&) = delete;
  WorkingDirectoryScope& operator=(const WorkingDirectoryScope&) = delete;

  // The working directory as the process sees it (absolute).
  QString path() const { return QDir::currentPath(); }
  QString file(const QString& relative) const { return path() + QLatin1Char('/') + relative; }

  QString write(const QString& relative, const QByteArray& bytes) const { return writeFile(file(relative), bytes); }

private:
  QTemporaryDir dir_;
  QString previous_;
};

// A description element with every key of the Wrenfold format; tests take
// keys out or change them.
inline QJsonObject wrenfoldDoc(const QString& id) {
  return {{"id", id},
          {"name", "Name " + id},
          {"name_zh", "名称 " + id},
          {"summary", "Summary of " + id},
          {"summary_zh", "摘要 " + id},
          {"method", "GET"},
          {"path", "/api/v1/x/" + id},
          {"description", "Description of " + id},
          {"description_zh", "描述 " + id},
          {"request_body", "{\"id\":\"" + id + "\"}"},
          {"request_body_zh", "{\"id\":\"" + id + "\"} // 中文"},
          {"curl", "curl http://127.0.0.1:10088/api/v1/x/" + id},
          {"response", "{\"ok\":true}"}};
}

// A description element with every key of the Cobaltfin format.
inline QJsonObject cobaltfinDoc(const QString& id) {
  return {{"id", id},
          {"name", "Name " + id},
          {"name_zh", "名称 " + id},
          {"method", "POST"},
          {"path", "/api/v1/ai/" + id},
          {"summary", "Summary of " + id},
          {"summary_zh", "摘要 " + id},
          {"description", "Description of " + id},
          {"description_zh", "描述 " + id},
          {"curl", "curl -X POST http://127.0.0.1:10088/api/v1/ai/" + id + " -d '{\"platform\":\"grok\"}'"},
          {"response", "{\"ok\":true}"},
          {"request_body", "{\"platform\":\"grok\"}"}};
}

inline QByteArray jsonArray(const QList<QJsonObject>& elements) {
  QJsonArray array;
  for (const QJsonObject& element : elements) array.append(element);
  return QJsonDocument(array).toJson();
}

// A piece of a highlighted example and the colour (and weight) it must show.
struct Span {
  const char* piece;
  int occurrence;  // which occurrence of piece: 0 the first
  ColorPair color;
  std::optional<bool> bold = {};
};

// Checks every character of every span in the theme in force.
inline void expectSpans(const StyledText& highlighted, const std::vector<Span>& spans) {
  const QString& text = highlighted.text();
  for (const Span& span : spans) {
    SCOPED_TRACE(span.piece);
    const QString piece = QString::fromUtf8(span.piece);
    qsizetype at = text.indexOf(piece);
    for (int i = 0; i < span.occurrence && at >= 0; ++i) at = text.indexOf(piece, at + 1);
    ASSERT_GE(at, 0);
    for (qsizetype i = at; i < at + piece.size(); ++i) {
      EXPECT_EQ(highlighted.formatAt(i).foreground().color(), span.color()) << "at " << i;
      if (span.bold) {
        EXPECT_EQ(highlighted.formatAt(i).font().bold(), *span.bold) << "at " << i;
      }
    }
  }
}

}  // namespace orvanta::testing
