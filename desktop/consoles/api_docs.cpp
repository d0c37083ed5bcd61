/*
 * Provides the pieces that read the API description files, and ApiDoc's decoding built on them.
 * readElements checks that the text is an array of objects. decodeArray gives each element its own
 * RecordReader. decodeList drives that reader through a format's KeyRule table, where each rule
 * names a key, whether the key is required, and the ApiDoc member it fills. A failed reader turns
 * later reads into no-ops, so the error names the first rule broken. The localized helpers ask
 * LanguageManager on every call, so results follow a language change without reading the file
 * again.
 */
#include "consoles/api_docs.hpp"

#include "platform/folders.hpp"
#include "ui/language_manager.hpp"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cstdio>
#include <span>
#include <variant>

namespace orvanta::apidocs {
namespace {

// Phrases for error texts, for example "expected a string but found a number".
QString typeName(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
  }
  return QStringLiteral("nothing");
}

bool chineseInForce() { return LanguageManager::shared().currentLanguage() == LanguageManager::Language::chinese; }

}  // namespace

std::optional<QString> bundleResource(const QString& name, const QString& extension) {
  const QFileInfo resource(folders::resourcesPath(folders::bundlePath()) + QLatin1Char('/') + name + QLatin1Char('.') +
                           extension);
  if (!resource.exists()) return std::nullopt;
  return resource.absoluteFilePath();
}

FileContents readWholeFile(const QString& path) {
  QFile file(path);
  // A failed open and a failed read both give no bytes plus QFile's error text.
  if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, file.errorString()};
  QByteArray bytes = file.readAll();
  // Bytes gathered before a read error are discarded.
  if (file.error() != QFileDevice::NoError) return {std::nullopt, file.errorString()};
  return {std::move(bytes), {}};
}

void printLine(const QString& line) {
  // Written as UTF-8 whatever the locale. The flush lets a reader of the pipe see each line at
  // once.
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

// object_ is a reference, so the QJsonObject must outlive the reader. decodeArray keeps its
// element list alive across the loop.
RecordReader::RecordReader(const QJsonObject& object, qsizetype index) : object_(object), index_(index) {}

void RecordReader::fail(const QString& key, const QString& problem) {
  // With index 3, key "curl" and a missing key, this gives: element 3, key "curl": the key is
  // missing.
  error_ = QStringLiteral("element %1, key \"%2\": %3").arg(index_).arg(key, problem);
}

QString RecordReader::required(const QString& key) {
  // After a failure no lookup happens, so the first error is never overwritten.
  if (failed()) return {};
  const auto found = object_.constFind(key);
  if (found == object_.constEnd()) {
    fail(key, QStringLiteral("the key is missing"));
    return {};
  }
  if (!found->isString()) {
    fail(key, QStringLiteral("expected a string but found %1").arg(typeName(*found)));
    return {};
  }
  return found->toString();
}

std::optional<QString> RecordReader::optional(const QString& key) {
  if (failed()) return std::nullopt;
  const auto found = object_.constFind(key);
  // An absent key and a null value both give none. An empty string is still a string and comes
  // back present.
  if (found == object_.constEnd() || found->isNull()) return std::nullopt;
  if (!found->isString()) {
    fail(key, QStringLiteral("expected a string or null but found %1").arg(typeName(*found)));
    return std::nullopt;
  }
  return found->toString();
}

ElementsReading readElements(const QByteArray& json) {
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return {std::nullopt, QStringLiteral("the text is not valid JSON: %1 at offset %2")
                              .arg(parseError.errorString())
                              .arg(parseError.offset)};
  }
  if (!document.isArray()) {
    return {std::nullopt, QStringLiteral("expected an array at the top level but found %1")
                              .arg(document.isObject() ? QStringLiteral("an object") : QStringLiteral("a single value"))};
  }
  const QJsonArray array = document.array();
  QList<QJsonObject> elements;
  elements.reserve(array.size());
  for (qsizetype index = 0; index < array.size(); ++index) {
    // The first non-object stops the scan. For [{}, 5] the error is "element 1: expected an object
    // but found a number".
    const QJsonValue element = array[index];
    if (!element.isObject()) {
      return {std::nullopt,
              QStringLiteral("element %1: expected an object but found %2").arg(index).arg(typeName(element))};
    }
    elements.append(element.toObject());
  }
  return {std::move(elements), {}};
}

QString localized(const QString& base, const std::optional<QString>& chinese) {
  // An empty Chinese text falls back to the base text, while a blank such as " " counts as text.
  // With name "Users" and name_zh "", the result is "Users".
  if (chineseInForce() && chinese && !chinese->isEmpty()) return *chinese;
  return base;
}

std::optional<QString> localized(const std::optional<QString>& base, const std::optional<QString>& chinese) {
  // With Chinese in force, a base of none and a Chinese text of "X" give "X". Otherwise the base
  // is returned, even when it is none.
  if (chineseInForce() && chinese && !chinese->isEmpty()) return chinese;
  return base;
}

}  // namespace orvanta::apidocs

namespace orvanta {
namespace {

// Whether a key must be in every element.
enum Presence { required, optional };

// One key of a format: where its text goes and whether it must be there.
struct KeyRule {
  const char* key;
  // Presence and field type are independent: Wrenfold's required "response" fills an optional
  // member.
  std::variant<QString ApiDoc::*, std::optional<QString> ApiDoc::*> field;
  Presence presence;
};

// The keys of each format, in reading order: the first that breaks a rule
// names the file's error.
const KeyRule wrenfoldKeys[] = {
    {"id", &ApiDoc::id, required},
    {"name", &ApiDoc::name, required},
    {"name_zh", &ApiDoc::name_zh, optional},
    {"summary", &ApiDoc::summary, required},
    {"summary_zh", &ApiDoc::summary_zh, optional},
    {"method", &ApiDoc::method, required},
    {"path", &ApiDoc::path, required},
    {"description", &ApiDoc::description, required},
    {"description_zh", &ApiDoc::description_zh, optional},
    {"curl", &ApiDoc::curl, required},
    {"response", &ApiDoc::response, required},
    {"request_body", &ApiDoc::body, optional},
    {"request_body_zh", &ApiDoc::body_zh, optional},
};

// Key order differs from Wrenfold. For an element missing both "summary" and "method", this table
// reports "method" and the Wrenfold table reports "summary".
const KeyRule cobaltfinKeys[] = {
    {"id", &ApiDoc::id, required},
    {"name", &ApiDoc::name, required},
    {"name_zh", &ApiDoc::name_zh, optional},
    {"method", &ApiDoc::method, required},
    {"path", &ApiDoc::path, required},
    {"summary", &ApiDoc::summary, required},
    {"summary_zh", &ApiDoc::summary_zh, optional},
    {"description", &ApiDoc::description, required},
    {"description_zh", &ApiDoc::description_zh, optional},
    {"curl", &ApiDoc::curl, required},
    {"response", &ApiDoc::response, optional},
    {"request_body", &ApiDoc::body, optional},
};

// Any format other than wrenfold gets the Cobaltfin table.
std::span<const KeyRule> keysOf(ApiDocFormat format) {
  if (format == ApiDocFormat::wrenfold) return wrenfoldKeys;
  return cobaltfinKeys;
}

void readKey(apidocs::RecordReader& read, const KeyRule& rule, ApiDoc& doc) {
  const QString key = QString::fromLatin1(rule.key);
  // The required text is wrapped so both branches share one type. After a failure, required()
  // yields an empty string that is still present.
  const std::optional<QString> text =
      rule.presence == required ? std::optional<QString>(read.required(key)) : read.optional(key);
  if (const auto* field = std::get_if<QString ApiDoc::*>(&rule.field)) {
    // Text that comes back as none becomes an empty QString in a plain field.
    doc.**field = text.value_or(QString());
  } else {
    doc.*std::get<std::optional<QString> ApiDoc::*>(rule.field) = text;
  }
}

}  // namespace

QString ApiDoc::localizedName() const { return apidocs::localized(name, name_zh); }
QString ApiDoc::localizedSummary() const { return apidocs::localized(summary, summary_zh); }
QString ApiDoc::localizedDescription() const { return apidocs::localized(description, description_zh); }
std::optional<QString> ApiDoc::localizedBody() const { return apidocs::localized(body, body_zh); }

// The span points into static tables, so the lambda's copy stays valid for as long as it is used.
apidocs::Decoding<ApiDoc> ApiDoc::decodeList(const QByteArray& json, ApiDocFormat format) {
  const std::span<const KeyRule> keys = keysOf(format);
  return apidocs::decodeArray<ApiDoc>(json, [keys](apidocs::RecordReader& read) {
    ApiDoc doc;
    // Every rule runs even after a failure, because the reader makes later reads no-ops.
    // decodeArray then discards the half-filled doc and rejects the whole file.
    for (const KeyRule& rule : keys) readKey(read, rule, doc);
    return doc;
  });
}

}  // namespace orvanta
