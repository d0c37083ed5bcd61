#pragma once
// Reading the body of an HTTP message whose header a parser has already read.
// A large body with a declared length is read straight into the message's
// string, in reads as large as the socket allows; Beast's parser would copy
// every byte through the connection buffer in reads of at most 64 KiB, each
// a round through the event loop. Smaller, chunked or unsized bodies go
// through the parser as usual.

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace platform {

// Bodies from this size on bypass the parser.
inline constexpr std::uint64_t kDirectBodyBytes = 256 * 1024;

// Reads the rest of the message after `parser` has its header, then calls
// `done(error_code)`. On the direct path the message is whole when `done`
// runs without an error; the parser is not asked again. A stream that ends
// early gives http::error::partial_message on either path.
template <class Stream, bool isRequest, class Done>
void AsyncReadBody(Stream& stream, boost::beast::flat_buffer& buffer,
                   boost::beast::http::parser<isRequest, boost::beast::http::string_body>& parser, Done done) {
  namespace net = boost::asio;
  namespace http = boost::beast::http;
  const boost::optional<std::uint64_t> length = parser.content_length();
  if (parser.chunked() || !length || *length < kDirectBodyBytes) {
    http::async_read(stream, buffer, parser,
                     [done = std::move(done)](boost::beast::error_code ec, std::size_t) mutable { done(ec); });
    return;
  }
  std::string& body = parser.get().body();
  body.resize(static_cast<std::size_t>(*length));
  const std::size_t buffered = std::min(buffer.size(), body.size());
  net::buffer_copy(net::buffer(body), buffer.data(), buffered);
  buffer.consume(buffered);
  net::async_read(stream, net::buffer(body.data() + buffered, body.size() - buffered),
                  [done = std::move(done)](boost::beast::error_code ec, std::size_t) mutable {
                    done(ec == net::error::eof ? boost::beast::error_code(http::error::partial_message) : ec);
                  });
}

}  // namespace platform
