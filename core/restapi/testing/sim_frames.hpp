#pragma once
// Reading the frames a simulated extension instance received, for the route
// tests: members of a frame, the frame with its time stamp taken out, and
// the wait for one request.

#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "types/json.hpp"
#include "websocket/testing/extension_sim.hpp"

namespace restapi::testing {

// The exact bytes of the member `key` of a JSON object, empty when absent.
inline std::string RawMember(std::string_view object, std::string_view key) {
  const std::optional<std::string_view> value = types::json::FindMember(object, key);
  return value ? std::string(*value) : std::string();
}

// The text member `key` of a JSON object, decoded; empty when absent or not a text.
inline std::string TextMember(std::string_view object, std::string_view key) {
  const std::optional<std::string_view> value = types::json::FindMember(object, key);
  if (!value || types::json::KindOf(*value) != types::json::Kind::String) return {};
  return types::json::DecodeString(*value);
}

// The frame with the digits of its timestamp replaced by 0, so that a whole
// frame can be compared.
inline std::string WithoutTimestamp(const std::string& frame) {
  static const std::regex timestamp(R"("timestamp":\d+)");
  return std::regex_replace(frame, timestamp, R"("timestamp":0)");
}

// Whether `id` is `prefix`, "_" and eight lower-case hexadecimal digits.
inline bool IsRouteID(const std::string& id, const std::string& prefix) {
  static const std::regex shortID("[0-9a-f]{8}");
  return id.size() == prefix.size() + 9 && id.starts_with(prefix + "_") &&
         std::regex_match(id.substr(prefix.size() + 1), shortID);
}

// The first frame of `type` the instance received whose text holds `marker`.
inline std::optional<std::string> ReceivedRequest(websocket::testing::ExtensionSim& sim, const std::string& type,
                                                  const std::string& marker = {},
                                                  websocket::testing::ExtensionSim::Duration wait =
                                                      websocket::testing::ExtensionSim::kWait) {
  return sim.WaitFor(
      [&](const std::string& frame) {
        return TextMember(frame, "type") == type && frame.find(marker) != std::string::npos;
      },
      wait);
}

}  // namespace restapi::testing
