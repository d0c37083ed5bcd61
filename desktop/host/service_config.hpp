#pragma once
// The listening configuration of the three services of the core (the
// Wrenfold hub, the Cobaltfin hub and the REST API): one ordered list of
// addresses per service. It is kept in the stored settings under
// "bridgeConfig" as compact JSON and written, in the same JSON shape, as the
// core's configuration file before every start, which the core reads at
// every start.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace orvanta {

struct ListenAddress {
  QString ip;  // an IPv4 address such as "127.0.0.1"; not checked here
  qint64 port = 0;
  bool enabled = false;

  bool operator==(const ListenAddress&) const = default;

  QJsonObject toJson() const;
  // None unless value is an object with "ip" a string, "port" an integer
  // and "enabled" a boolean; other keys are ignored.
  static std::optional<ListenAddress> fromJson(const QJsonValue& value);
};

struct ServiceConfig {
  QList<ListenAddress> addresses;  // in order; may be empty, may repeat

  bool operator==(const ServiceConfig&) const = default;

  QJsonObject toJson() const;
  // None unless value is an object whose "addresses" is an array of
  // readable addresses.
  static std::optional<ServiceConfig> fromJson(const QJsonValue& value);
};

struct BridgeConfig {
  ServiceConfig wrenfoldWS;
  ServiceConfig cobaltfinWS;
  ServiceConfig restAPI;

  bool operator==(const BridgeConfig&) const = default;

  // One enabled 127.0.0.1 address per service: 10086, 10087 and 10088.
  static BridgeConfig defaults();

  QJsonObject toJson() const;
  // Reads the JSON text strictly: any key missing, null or of another type
  // makes the whole configuration unreadable.
  static std::optional<BridgeConfig> fromJson(const QByteArray& json);

  // The stored configuration; else one built from the legacy port keys;
  // else the defaults. Never fails and never writes.
  static BridgeConfig load();
  // Stores the configuration under "bridgeConfig" and writes the settings
  // to disk at once; false when they could not be written.
  bool save() const;
};

// The core's configuration file: ".config/tarnlink/config.json" in the home
// folder, the JSON form pretty-printed with its keys in ascending order.
QString coreConfigFilePath();

// What the core reads from its configuration file: the file's configuration
// when it is a regular file (or a link to one) of at most 1 MiB that holds
// one; none otherwise (the core then runs its defaults).
std::optional<BridgeConfig> readCoreConfigFile();

// What writing the core's configuration file achieved.
struct CoreConfigFileWrite {
  // False when an address text cannot be encoded (nothing was written).
  bool encoded = true;
  // Why the file was not written, naming it; empty when it was.
  QString error;

  bool written() const { return encoded && error.isEmpty(); }
};

// Replaces the core's configuration file with config in one step, creating
// its folder when needed. Only a regular file, or the regular file a link
// leads to (so the link keeps working), is replaced; a FIFO, a device or a
// folder in its place, or a link to one, is left alone and the write fails.
CoreConfigFileWrite writeCoreConfigFile(const BridgeConfig& config);

}  // namespace orvanta
