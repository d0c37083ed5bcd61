#pragma once
// What the two consoles share about their API description files
// ("api_docs.json" for Wrenfold, "cobaltfin_api_docs.json" for Cobaltfin):
// where the bundle keeps them, the record both are read into and the strict
// reading of each file's format, the choice between an English text and its
// Chinese form, and the lines the consoles print about them on standard
// output.
//
// A file is a JSON array of objects whose values are read as strings. A
// required key must hold a string; an optional key may be absent or hold
// null, and otherwise must hold a string. Keys not read are ignored. The first
// rule broken, in the record's key order, makes the whole file unusable and
// names the element and the key in the error's text.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace orvanta::apidocs {

// ---- the bundle ----

// The bundle's resource file name.extension, as an absolute path, when the
// bundle has an entry of that name (a file or anything else); none otherwise.
std::optional<QString> bundleResource(const QString& name, const QString& extension);

// ---- files and lines ----

// The whole file, or the reason it could not be read (missing, not
// permitted, a folder).
struct FileContents {
  std::optional<QByteArray> bytes;
  QString error;
};
FileContents readWholeFile(const QString& path);

// One line on standard output, ended by a line feed and flushed at once.
void printLine(const QString& line);

// ---- records ----

// Reads one element's keys in the record's key order. After the first key
// that breaks a rule every further read returns empty values and error()
// keeps that first failure.
class RecordReader {
public:
  RecordReader(const QJsonObject& object, qsizetype index);

  QString required(const QString& key);
  std::optional<QString> optional(const QString& key);

  bool failed() const { return !error_.isEmpty(); }
  const QString& error() const { return error_; }

private:
  void fail(const QString& key, const QString& problem);

  const QJsonObject& object_;
  qsizetype index_;
  QString error_;
};

// The elements of a file's top-level array, or the error's text when the
// text is not JSON, its top level is not an array, or an element is not an
// object.
struct ElementsReading {
  std::optional<QList<QJsonObject>> elements;
  QString error;
};
ElementsReading readElements(const QByteArray& json);

// A decoded file: the records in file order, or the error's text.
template <class Doc>
struct Decoding {
  std::optional<QList<Doc>> docs;
  QString error;
};

// Decodes a whole file with read(reader) per element; any failure rejects
// the file.
template <class Doc, class Read>
Decoding<Doc> decodeArray(const QByteArray& json, Read read) {
  ElementsReading reading = readElements(json);
  if (!reading.elements) return {std::nullopt, reading.error};
  QList<Doc> docs;
  docs.reserve(reading.elements->size());
  for (qsizetype index = 0; index < reading.elements->size(); ++index) {
    RecordReader reader((*reading.elements)[index], index);
    Doc doc = read(reader);
    if (reader.failed()) return {std::nullopt, reader.error()};
    docs.append(std::move(doc));
  }
  return {std::move(docs), {}};
}

// ---- languages ----

// The Chinese text when Chinese is in force (LanguageManager) and the
// Chinese text is present and holds at least one character (a blank counts);
// the base text otherwise.
QString localized(const QString& base, const std::optional<QString>& chinese);
// The same for an optional base text: with Chinese in force a non-empty
// Chinese text is the result even when the base is absent.
std::optional<QString> localized(const std::optional<QString>& base, const std::optional<QString>& chinese);

}  // namespace orvanta::apidocs

namespace orvanta {

// The two files' formats. They share most keys but differ in their order,
// in "response" (required in the Wrenfold file, optional in the Cobaltfin
// file) and in "request_body_zh" (read only from the Wrenfold file).
enum class ApiDocFormat { wrenfold, cobaltfin };

// One API description of either file. A field whose key the format does
// not read stays empty.
struct ApiDoc {
  QString id;
  QString name;
  std::optional<QString> name_zh;
  QString summary;
  std::optional<QString> summary_zh;
  QString method;
  QString path;
  QString description;
  std::optional<QString> description_zh;
  std::optional<QString> body;     // "request_body"
  std::optional<QString> body_zh;  // "request_body_zh"
  QString curl;
  std::optional<QString> response;

  // The texts in the language in force: the Chinese form when Chinese is in
  // force and that form holds at least one character.
  QString localizedName() const;
  QString localizedSummary() const;
  QString localizedDescription() const;
  std::optional<QString> localizedBody() const;

  // A whole file: every element must be a valid record of format, its keys
  // read in the format's order. Wrenfold: "id", "name", "name_zh",
  // "summary", "summary_zh", "method", "path", "description",
  // "description_zh", "curl", "response", "request_body",
  // "request_body_zh". Cobaltfin: "id", "name", "name_zh", "method", "path",
  // "summary", "summary_zh", "description", "description_zh", "curl",
  // "response", "request_body".
  static apidocs::Decoding<ApiDoc> decodeList(const QByteArray& json, ApiDocFormat format);
};

}  // namespace orvanta
