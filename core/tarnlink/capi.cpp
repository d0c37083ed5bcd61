// The exported C functions of the core.

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "bridge/bridge.hpp"
#include "platform/log.hpp"
#include "tarnlink.h"
#include "tarnlink/logbuffer.hpp"
#include "types/json.hpp"
#include "websocket/server.hpp"

namespace tarnlink {
namespace {

// A C-allocated copy of `text`; never null (an allocation failure aborts, as
// the interface promises a string).
char* CopyToC(std::string_view text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) std::abort();
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

}  // namespace
}  // namespace tarnlink

extern "C" int TarnlinkStart(int /*reserved1*/, int /*reserved2*/) { return bridge::StartDefault() ? -1 : 0; }

extern "C" void TarnlinkStop(void) { bridge::StopDefault(); }

extern "C" char* TarnlinkGetInstancesJSON(void) {
  auto text = websocket::EncodeInstances(bridge::GetDefaultInstances());
  if (!text.ok()) {
    platform::Logf("[Bridge] TarnlinkGetInstancesJSON marshal failed: %v", text.error());
    return tarnlink::CopyToC("[]");
  }
  return tarnlink::CopyToC(*text);
}

extern "C" char* TarnlinkGetLogsJSON(void) {
  const std::vector<std::string> lines = tarnlink::CopyLogLines();
  types::json::Writer out;
  out.BeginArray();
  for (const std::string& line : lines) out.String(line);
  out.EndArray();
  auto text = std::move(out).Finish();
  return tarnlink::CopyToC(text.ok() ? std::string_view(*text) : std::string_view("[]"));
}

extern "C" void TarnlinkFreeString(char* text) { std::free(text); }
