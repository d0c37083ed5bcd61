#include "config/config.hpp"

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>

#include "platform/files.hpp"
#include "types/error.hpp"
#include "types/format.hpp"
#include "types/json.hpp"

namespace config {
namespace {

namespace json = types::json;

constexpr std::string_view kDefaultIP = "127.0.0.1";

ServiceConfig DefaultService(std::int64_t port) {
  return ServiceConfig{.Addresses = {ListenAddress{.IP = std::string(kDefaultIP), .Port = port, .Enabled = true}}};
}

// ---- decoding over a configuration -------------------------------------------
//
// Each reader takes one validated JSON value and changes its target only with
// what the value holds: null and values of the wrong JSON type leave the target
// as it was, and the rest of the file is still read.

struct FieldReader {
  std::string_view key;
  std::function<void(std::string_view value)> read;
};

// The field a member key names: the exact match, else the first field whose
// key equals it without regard to letter case; nullptr for unknown keys.
const FieldReader* FindField(std::initializer_list<FieldReader> fields, std::string_view key) {
  for (const FieldReader& field : fields) {
    if (field.key == key) return &field;
  }
  for (const FieldReader& field : fields) {
    if (json::EqualFold(field.key, key)) return &field;
  }
  return nullptr;
}

// Reads an object's members in text order, so a later duplicate overwrites an
// earlier one. Any other kind of value is skipped.
void ReadObject(std::string_view value, std::initializer_list<FieldReader> fields) {
  if (json::KindOf(value) != json::Kind::Object) return;
  for (const json::Member& member : json::Members(value)) {
    if (const FieldReader* field = FindField(fields, member.key)) field->read(member.value);
  }
}

void ReadText(std::string_view value, std::string& target) {
  if (json::KindOf(value) == json::Kind::String) target = json::DecodeString(value);
}

// Only integers that fit 64 bits: a fraction or an exponent is a wrong type.
void ReadInt64(std::string_view value, std::int64_t& target) {
  if (json::KindOf(value) != json::Kind::Number) return;
  if (const std::optional<std::int64_t> number = json::ParseInt64(value)) target = *number;
}

void ReadFlag(std::string_view value, bool& target) {
  if (json::KindOf(value) == json::Kind::Bool) target = json::Trim(value) == "true";
}

void ReadAddress(std::string_view value, ListenAddress& address) {
  ReadObject(value, {
                        {"ip", [&](std::string_view v) { ReadText(v, address.IP); }},
                        {"port", [&](std::string_view v) { ReadInt64(v, address.Port); }},
                        {"enabled", [&](std::string_view v) { ReadFlag(v, address.Enabled); }},
                    });
}

// An array gives exactly as many addresses as it has elements: each element
// is read over the address already at its place (the service's default, for
// the first one), elements past the old end start empty. null empties the list.
void ReadAddresses(std::string_view value, std::vector<ListenAddress>& addresses) {
  switch (json::KindOf(value)) {
    case json::Kind::Null:
      addresses.clear();
      return;
    case json::Kind::Array: {
      const std::vector<std::string_view> elements = json::Elements(value);
      addresses.resize(elements.size());
      for (std::size_t i = 0; i < elements.size(); ++i) ReadAddress(elements[i], addresses[i]);
      return;
    }
    default:
      return;
  }
}

void ReadService(std::string_view value, ServiceConfig& service) {
  ReadObject(value, {
                        {"addresses", [&](std::string_view v) { ReadAddresses(v, service.Addresses); }},
                    });
}

// Takes from `text` what it holds over `config`; an invalid text gives nothing.
void DecodeOver(std::string_view text, Config& config) {
  if (json::Validate(text).has_value()) return;
  ReadObject(text, {
                       {"wrenfoldWS", [&](std::string_view v) { ReadService(v, config.WrenfoldWS); }},
                       {"cobaltfinWS", [&](std::string_view v) { ReadService(v, config.CobaltfinWS); }},
                       {"restAPI", [&](std::string_view v) { ReadService(v, config.RestAPI); }},
                   });
}

void RestoreEmptyServices(Config& config) {
  const Config defaults = DefaultConfig();
  if (config.WrenfoldWS.Addresses.empty()) config.WrenfoldWS = defaults.WrenfoldWS;
  if (config.CobaltfinWS.Addresses.empty()) config.CobaltfinWS = defaults.CobaltfinWS;
  if (config.RestAPI.Addresses.empty()) config.RestAPI = defaults.RestAPI;
}

}  // namespace

Config DefaultConfig() {
  return Config{
      .WrenfoldWS = DefaultService(10086),
      .CobaltfinWS = DefaultService(10087),
      .RestAPI = DefaultService(10088),
  };
}

std::filesystem::path configPath() {
  const std::filesystem::path relative = std::filesystem::path(".config") / "tarnlink" / "config.json";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return relative;
  return (std::filesystem::path(home) / relative).lexically_normal();
}

Config Load() { return LoadFrom(configPath()); }

Config LoadFrom(const std::filesystem::path& path) {
  std::string content;
  // Only a regular file of sane size is read: a FIFO or a device in its
  // place must not hold the start up, nor a huge file take its time and
  // memory; either gives the defaults like any unreadable file.
  if (platform::ReadRegularFile(path, content, kMaxFileBytes)) return DefaultConfig();
  return Parse(content);
}

Config Parse(std::string_view text) {
  Config config = DefaultConfig();
  DecodeOver(text, config);
  RestoreEmptyServices(config);
  return config;
}

}  // namespace config
