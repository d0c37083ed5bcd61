/*
 * Converts the three-service listening configuration between structs and JSON, and moves it
 * between the stored settings and the core's configuration file. Reading is strict and nested:
 * BridgeConfig::fromJson calls ServiceConfig::fromJson for each service, which calls
 * ListenAddress::fromJson for each entry, and a failure at any level makes the whole result none.
 * load prefers the stored "bridgeConfig" value, then the legacy port keys, then the defaults; save
 * stores and flushes at once, putting the earlier value back on failure. writeCoreConfigFile
 * checks the texts, creates the folder, checks the target, writes through QSaveFile and then reads
 * the file back with readCoreConfigFile to confirm the result.
 */
#include "host/service_config.hpp"

#include "platform/folders.hpp"
#include "platform/settings_store.hpp"
#include "platform/stored_file.hpp"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace orvanta {
namespace {

const QString bridgeConfigKey = QStringLiteral("bridgeConfig");

// The default port for each service, used both by defaults and by the legacy fallback for a key
// below 1.
constexpr qint64 defaultWrenfoldPort = 10086;
constexpr qint64 defaultCobaltfinPort = 10087;
constexpr qint64 defaultRestApiPort = 10088;

ServiceConfig localService(qint64 port) {
  return ServiceConfig{{ListenAddress{QStringLiteral("127.0.0.1"), port, true}}};
}

// JSON numbers written without a fraction or exponent that fit 64 bits are
// kept as integers by the parser; any other number is not an integer here.
std::optional<qint64> integerOf(const QJsonValue& value) {
  // Examples: "port":1 and 4294967296 pass; "port":1.5 is a double but not LongLong, and
  // "port":"1" is not a number, so both are refused.
  if (!value.isDouble() || value.toVariant().typeId() != QMetaType::LongLong) return std::nullopt;
  return value.toInteger();
}

// A legacy port key's value, or the service's default when it is below 1.
qint64 legacyPortOr(const QString& key, qint64 defaultPort) {
  // A key that is absent, 0 or negative (such as -5) falls back to the service's default.
  const qint64 port = SettingsStore::integer(key);
  return port >= 1 ? port : defaultPort;
}

// Files larger than this are refused unread.
constexpr qint64 maxCoreConfigBytes = 1024 * 1024;

bool hasValidTexts(const ServiceConfig& service) {
  // An ip text that is not valid UTF-16, such as one with a lone surrogate, makes
  // writeCoreConfigFile refuse before anything is touched.
  return std::ranges::all_of(service.addresses, [](const ListenAddress& a) { return a.ip.isValidUtf16(); });
}

}  // namespace

QJsonObject ListenAddress::toJson() const {
  // port goes in as a 64-bit integer, so values above 32 bits, such as 4294967296, are written as
  // integers and read back by integerOf.
  return QJsonObject{{QStringLiteral("ip"), ip}, {QStringLiteral("port"), port}, {QStringLiteral("enabled"), enabled}};
}

std::optional<ListenAddress> ListenAddress::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const QJsonValue ip = object.value(QStringLiteral("ip"));
  const std::optional<qint64> port = integerOf(object.value(QStringLiteral("port")));
  const QJsonValue enabled = object.value(QStringLiteral("enabled"));
  // All three keys are checked together; a missing key reads as undefined and fails its type test.
  if (!ip.isString() || !port || !enabled.isBool()) return std::nullopt;
  return ListenAddress{ip.toString(), *port, enabled.toBool()};
}

QJsonObject ServiceConfig::toJson() const {
  QJsonArray list;
  for (const ListenAddress& address : addresses) list.append(address.toJson());
  return QJsonObject{{QStringLiteral("addresses"), list}};
}

std::optional<ServiceConfig> ServiceConfig::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonValue list = value.toObject().value(QStringLiteral("addresses"));
  if (!list.isArray()) return std::nullopt;
  ServiceConfig service;
  // An empty array gives an empty list; a single bad entry refuses the whole service.
  for (const QJsonValue& item : list.toArray()) {
    std::optional<ListenAddress> address = ListenAddress::fromJson(item);
    if (!address) return std::nullopt;
    service.addresses.append(*address);
  }
  return service;
}

BridgeConfig BridgeConfig::defaults() {
  return BridgeConfig{localService(defaultWrenfoldPort), localService(defaultCobaltfinPort),
                      localService(defaultRestApiPort)};
}

QJsonObject BridgeConfig::toJson() const {
  return QJsonObject{{QStringLiteral("wrenfoldWS"), wrenfoldWS.toJson()},
                     {QStringLiteral("cobaltfinWS"), cobaltfinWS.toJson()},
                     {QStringLiteral("restAPI"), restAPI.toJson()}};
}

std::optional<BridgeConfig> BridgeConfig::fromJson(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  // A missing service key gives an undefined value, which ServiceConfig::fromJson refuses because
  // it is not an object.
  std::optional<ServiceConfig> wrenfold = ServiceConfig::fromJson(object.value(QStringLiteral("wrenfoldWS")));
  std::optional<ServiceConfig> cobaltfin = ServiceConfig::fromJson(object.value(QStringLiteral("cobaltfinWS")));
  std::optional<ServiceConfig> rest = ServiceConfig::fromJson(object.value(QStringLiteral("restAPI")));
  if (!wrenfold || !cobaltfin || !rest) return std::nullopt;
  return BridgeConfig{*wrenfold, *cobaltfin, *rest};
}

BridgeConfig BridgeConfig::load() {
  // A stored value that does not read falls through to the legacy keys and is left stored, since
  // load never writes.
  if (const std::optional<QByteArray> stored = SettingsStore::data(bridgeConfigKey)) {
    if (std::optional<BridgeConfig> config = fromJson(*stored)) return *config;
  }
  const QString wrenfoldKey = QStringLiteral("wrenfoldPort");
  const QString cobaltfinKey = QStringLiteral("cobaltfinPort");
  const QString restApiKey = QStringLiteral("restApiPort");
  // The defaults come only when all three keys are below 1; otherwise each key is judged on its
  // own. Example: restApiPort 9000 alone gives 10086, 10087 and 9000.
  if (SettingsStore::integer(wrenfoldKey) < 1 && SettingsStore::integer(cobaltfinKey) < 1 &&
      SettingsStore::integer(restApiKey) < 1) {
    return defaults();
  }
  return BridgeConfig{localService(legacyPortOr(wrenfoldKey, defaultWrenfoldPort)),
                      localService(legacyPortOr(cobaltfinKey, defaultCobaltfinPort)),
                      localService(legacyPortOr(restApiKey, defaultRestApiPort))};
}

bool BridgeConfig::save() const {
  // Read before setData, so a failed flush can put back exactly what was there.
  const QVariant before = SettingsStore::value(bridgeConfigKey);
  SettingsStore::setData(bridgeConfigKey, QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
  if (SettingsStore::synchronize()) return true;
  // Not kept to be written with a later change either, nor read back
  // meanwhile: what was not stored is not stored.
  SettingsStore::restore(bridgeConfigKey, before);
  return false;
}

// ---- the core's configuration file ------------------------------------------------

QString coreConfigFilePath() { return folders::home() + QStringLiteral("/.config/tarnlink/config.json"); }

std::optional<BridgeConfig> readCoreConfigFile() {
  QFile file;
  // Only a regular file, or a link to one, opens here; anything else gives none, as a missing file
  // does.
  if (!openRegularFile(file, coreConfigFilePath(), O_RDONLY, QIODevice::ReadOnly).opened()) return std::nullopt;
  // Checked before reading, so a 2 MiB file gives none instead of a truncated read that would fail
  // to parse.
  if (file.size() > maxCoreConfigBytes) return std::nullopt;
  return BridgeConfig::fromJson(file.read(maxCoreConfigBytes));
}

CoreConfigFileWrite writeCoreConfigFile(const BridgeConfig& config) {
  // Every service's texts are checked before the folder is created, so a refusal here leaves the
  // disk untouched.
  if (!hasValidTexts(config.wrenfoldWS) || !hasValidTexts(config.cobaltfinWS) || !hasValidTexts(config.restAPI)) {
    return {.encoded = false, .error = QStringLiteral("the configuration could not be encoded")};
  }
  // Qt's JSON objects keep their keys in ascending order.
  const QByteArray json = QJsonDocument(config.toJson()).toJson(QJsonDocument::Indented);
  const QString path = coreConfigFilePath();
  // The folder part of the path, which is created first when missing.
  const QString folder = QFileInfo(path).path();

  std::error_code failure;
  // An existing folder is not an error for create_directories; the path is encoded with Qt's
  // file-name encoding for the system call.
  std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), failure);
  if (failure) {
    return {.error = QStringLiteral("could not create the folder %1: %2")
                         .arg(folder, QString::fromStdString(failure.message()))};
  }
  // The checked target path is written below, not path, so that by the header's rule a link keeps
  // working and the file it leads to is replaced.
  const StoredFileCheck target = checkStoredFile(path);
  if (!target.usable()) return {.error = target.problem + QStringLiteral("; it was left alone")};
  // A file this user may not write (mode 000 or 444, another user's) is not
  // replaced either, though its folder would allow it; the check opens it
  // as the user, which the save below does not.
  if (const RegularFileOpen writable = openRegularFile(target.path, O_WRONLY);
      writable.outcome == RegularFileOpen::Outcome::failed) {
    return {.error = writable.problem + QStringLiteral("; it was left alone")};
  }
  // QSaveFile writes a new file and only replaces the target on commit, so a failed write leaves
  // the old file in place.
  QSaveFile file(target.path);
  if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
    return {.error = QStringLiteral("could not write %1: %2").arg(path, file.errorString())};
  }
  // A successful write must read back equal through the same function the core's view relies on;
  // any difference, or a file that no longer reads, is reported.
  if (readCoreConfigFile() != config) return {.error = QStringLiteral("%1 does not read back as written").arg(path)};
  return {};
}

}  // namespace orvanta
