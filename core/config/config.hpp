#pragma once
// The service core's listening configuration and its file reader.
//
// The front end writes ~/.config/tarnlink/config.json before every start; the
// core reads it leniently and always ends up with a complete configuration:
// an unreadable or invalid file gives the defaults, a field of the wrong JSON
// type keeps what it had, and a service left without addresses gets its
// default address back. Nothing is validated.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace config {

struct ListenAddress {
  std::string IP;          // key "ip"
  std::int64_t Port = 0;   // key "port"
  bool Enabled = false;    // key "enabled"

  bool operator==(const ListenAddress&) const = default;
};

struct ServiceConfig {
  std::vector<ListenAddress> Addresses;  // key "addresses"

  bool operator==(const ServiceConfig&) const = default;
};

struct Config {
  ServiceConfig WrenfoldWS;   // key "wrenfoldWS"
  ServiceConfig CobaltfinWS;  // key "cobaltfinWS"
  ServiceConfig RestAPI;      // key "restAPI"

  bool operator==(const Config&) const = default;
};

// One enabled address 127.0.0.1 per service: ports 10086 (Wrenfold),
// 10087 (Cobaltfin) and 10088 (REST API).
Config DefaultConfig();

// $HOME/.config/tarnlink/config.json; relative to the working folder when
// HOME is unset or empty.
std::filesystem::path configPath();

// Reads the configuration file at configPath(). Never fails.
Config Load();

// The largest configuration file read; a larger one gives the defaults.
inline constexpr std::size_t kMaxFileBytes = 1024 * 1024;

// Reads the configuration file at `path`: only a regular file of at most
// kMaxFileBytes, anything else gives the defaults. Never fails.
Config LoadFrom(const std::filesystem::path& path);

// The configuration that a file holding `text` gives.
Config Parse(std::string_view text);

}  // namespace config
