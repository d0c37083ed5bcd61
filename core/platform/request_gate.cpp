#include "platform/request_gate.hpp"

#include "platform/origin.hpp"
#include "types/format.hpp"

namespace platform {

namespace http = boost::beast::http;

std::string_view GateRefusal::ErrorText() const {
  return reason == Reason::Host ? "host_not_allowed" : "origin_not_allowed";
}

std::string GateRefusal::LogText(std::string_view remote, std::string_view method, std::string_view target) const {
  const char* why = reason == Reason::Host     ? "host %q not allowed"
                    : reason == Reason::Origin ? "origin %q not allowed"
                                               : "Sec-Fetch-Site %q without Origin";
  return types::Sprintf("request from %s refused: %s: %s %q", remote,
                        types::Sprintf(why, types::CutForLog(value)), types::CutForLog(method),
                        types::CutForLog(target));
}

std::optional<GateRefusal> CheckRequestGate(const http::fields& headers) {
  for (auto [host, end] = headers.equal_range(http::field::host); host != end; ++host) {
    if (!IsAllowedHost(host->value())) return GateRefusal{GateRefusal::Reason::Host, std::string(host->value())};
  }
  const auto origin = headers.find(http::field::origin);
  if (origin != headers.end()) {
    if (IsAllowedOrigin(origin->value())) return std::nullopt;
    return GateRefusal{GateRefusal::Reason::Origin, std::string(origin->value())};
  }
  for (auto [site, end] = headers.equal_range("Sec-Fetch-Site"); site != end; ++site) {
    if (site->value() != "none") return GateRefusal{GateRefusal::Reason::FetchSite, std::string(site->value())};
  }
  return std::nullopt;
}

}  // namespace platform
