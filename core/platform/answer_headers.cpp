/*
 * Checks an answer's headers for a CR, LF or NUL in a name or value: SendableHeaders copies only
 * the fields that have none, FindUnsendableHeader returns the first field that has one, and
 * LogText turns it into a log line.
 */
#include "platform/answer_headers.hpp"

#include "types/format.hpp"

namespace platform {
namespace {

// The explicit length 3 is needed because a string_view built from the literal alone would stop at
// the NUL and search only for CR and LF.
bool Unsendable(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

}  // namespace

std::string UnsendableHeader::LogText(std::string_view remote, std::string_view method,
                                      std::string_view target) const {
  return types::Sprintf("answer to %s withheld: header %q holds CR, LF or NUL: %q: %s %q", remote,
                        types::CutForLog(name), types::CutForLog(value), types::CutForLog(method),
                        types::CutForLog(target));
}

boost::beast::http::fields SendableHeaders(const boost::beast::http::fields& headers) {
  boost::beast::http::fields sendable;
  for (const auto& field : headers) {
    if (!Unsendable(field.name_string()) && !Unsendable(field.value())) {
      sendable.insert(field.name_string(), field.value());
    }
  }
  return sendable;
}

std::optional<UnsendableHeader> FindUnsendableHeader(const boost::beast::http::fields& headers) {
  for (const auto& field : headers) {
    if (Unsendable(field.name_string()) || Unsendable(field.value())) {
      return UnsendableHeader{std::string(field.name_string()), std::string(field.value())};
    }
  }
  return std::nullopt;
}

}  // namespace platform
