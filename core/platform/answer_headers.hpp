#pragma once
// The last check before an answer's head is written, on the REST API and the
// hub's handshake alike: a header whose name or value holds a CR, LF or NUL
// would end its field, or the whole head, early, and let whatever follows in
// it (from a path, a stored file, a peer's text) stand as headers or a body of
// its own. Such an answer is never sent: its request gets a 500 in its place,
// with the headers set for every answer of its exchange (the CORS layer's:
// HttpExchange::SetHeaderOfEveryAnswer) that can be sent, and one log line
// names the header.

#include <boost/beast/http/fields.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct UnsendableHeader {
  std::string name;
  std::string value;

  // `answer to <remote> withheld: header "<name>" holds CR, LF or NUL:
  // "<value>": <method> "<target>"`, values quoted and cut.
  std::string LogText(std::string_view remote, std::string_view method, std::string_view target) const;
};

// The headers of `headers` that an answer may carry, in their order.
boost::beast::http::fields SendableHeaders(const boost::beast::http::fields& headers);

// The first header of `headers` that no answer may carry; nullopt when all may.
std::optional<UnsendableHeader> FindUnsendableHeader(const boost::beast::http::fields& headers);

}  // namespace platform
