#pragma once
// Reading an HTTP message from a stream: its header, then its body, through a
// Beast parser that these functions feed themselves.
//
// Beast's own readers let two things escape as exceptions: a header field
// longer than the field storage holds (64 KiB for a name or a value), and
// memory running out. Here both end the read with an error the caller can
// answer (TooLargeStatus: 431, 413). Nothing is allocated for a length a
// peer merely declares: a body with a declared length beyond kDirectBodyBytes
// is read straight into the message's string, in reads as large as the
// socket allows, through a window that starts at kFirstBodyWindow and then
// grows with what arrived (at most as far again as has arrived, and never
// more than kBodyReadAhead), never beyond the declared length. So the bytes
// made (and touched) for a body are at most about twice those received plus
// kFirstBodyWindow. A smaller or chunked body grows with its bytes as they
// are parsed, whatever its length or chunk sizes say.

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/optional/optional.hpp>
#include <boost/system/errc.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

// A read that ends because memory ran out ends with this error.
inline boost::system::error_code OutOfMemory() {
  return boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
}

// The first window of a body read straight into the message's string.
inline constexpr std::size_t kFirstBodyWindow = 16 * 1024;
// Bodies beyond this size are read straight into the message's string; the
// parser would reserve a smaller one's declared length at once.
inline constexpr std::uint64_t kDirectBodyBytes = kFirstBodyWindow;
// How far such a body's string may run ahead of the bytes received, at most.
inline constexpr std::size_t kBodyReadAhead = 4 * 1024 * 1024;
// When such a body's string is full once kBodyReadAhead has arrived, its
// capacity grows to this many times what arrived (never beyond the declared
// length): address space reserved, not touched, and at 32 MiB and more
// always mapped on its own by the allocator, so it costs no memory until the
// bytes come. Each growth copies what arrived; doubling copies a large body
// once more in all and cost the large uploads and downloads a quarter to a
// half of their speed (bench/README.md); eightfold copies about a seventh of
// it. Before that the string grows with its window.
inline constexpr std::size_t kBodyGrowth = 8;

// The status a request that could not be read is answered with before its
// connection closes: 431 for a header section over the limit or a field too
// long to store (both http::error::header_limit), 413 when memory ran out; 0
// for any other error.
inline unsigned TooLargeStatus(const boost::system::error_code& ec) {
  if (ec == boost::beast::http::error::header_limit) return 431;
  if (ec == OutOfMemory()) return 413;
  return 0;
}

// "431 Request Header Fields Too Large", "413 Payload Too Large".
inline std::string StatusText(unsigned status) {
  const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  return std::to_string(status) + " " + std::string(reason.data(), reason.size());
}

namespace detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Bytes asked of the stream per read while the parser is fed.
inline constexpr std::size_t kParseReadBytes = 64 * 1024;

// parser.put, with the exceptions of the field storage and the body's string
// turned into errors.
template <class Parser>
std::size_t PutNoThrow(Parser& parser, net::const_buffer bytes, beast::error_code& ec) {
  try {
    return parser.put(bytes, ec);
  } catch (const std::length_error&) {
    // Only the field storage throws it, for a name or value of 64 KiB or more.
    ec = parser.is_header_done() ? OutOfMemory() : boost::beast::http::error::header_limit;
  } catch (const std::bad_alloc&) {
    ec = OutOfMemory();
  }
  return 0;
}

// The end of the stream as the parser sees it.
template <class Parser>
beast::error_code EndOfStream(Parser& parser) {
  if (!parser.got_some()) return http::error::end_of_stream;
  beast::error_code ec;
  parser.put_eof(ec);
  return ec;
}

// Prepares room for the next read; nullopt when memory ran out.
inline boost::optional<beast::flat_buffer::mutable_buffers_type> PrepareRead(beast::flat_buffer& buffer) {
  try {
    return buffer.prepare(beast::read_size(buffer, kParseReadBytes));
  } catch (const std::exception&) {  // bad_alloc, or length_error beyond the buffer's maximum
    return boost::none;
  }
}

// Feeds `parser` from `buffer`, reading more from `stream` when it needs it,
// until the header is done; then done(ec). `room` is how many bytes the rest
// of the header section may still take.
template <class Stream, class Parser, class Done>
void ParseHeader(Stream& stream, beast::flat_buffer& buffer, Parser& parser, std::size_t room, Done done) {
  for (;;) {
    if (parser.is_header_done()) return done(beast::error_code());
    if (buffer.size() == 0) break;
    beast::error_code ec;
    const std::size_t used = PutNoThrow(parser, buffer.data(), ec);
    buffer.consume(used);
    if (used > room) return done(http::error::header_limit);
    room -= used;
    // Without the header's end in what has come, the section is longer still.
    if (ec == http::error::need_more && buffer.size() >= room) return done(http::error::header_limit);
    if (ec == http::error::need_more) break;
    if (ec) return done(ec);
  }
  auto space = PrepareRead(buffer);
  if (!space) return done(OutOfMemory());
  stream.async_read_some(*space, [&stream, &buffer, &parser, room, done = std::move(done)](
                                     beast::error_code ec, std::size_t bytes) mutable {
    buffer.commit(bytes);
    if (ec == net::error::eof) return done(EndOfStream(parser));
    if (ec) return done(ec);
    ParseHeader(stream, buffer, parser, room, std::move(done));
  });
}

// Feeds `parser` as ParseHeader does, until the message is done.
template <class Stream, class Parser, class Done>
void ParseBody(Stream& stream, beast::flat_buffer& buffer, Parser& parser, Done done) {
  for (;;) {
    if (parser.is_done()) return done(beast::error_code());
    if (buffer.size() == 0) break;
    beast::error_code ec;
    buffer.consume(PutNoThrow(parser, buffer.data(), ec));
    if (ec == http::error::need_more) break;
    if (ec) return done(ec);
  }
  auto space = PrepareRead(buffer);
  if (!space) return done(OutOfMemory());
  stream.async_read_some(*space, [&stream, &buffer, &parser, done = std::move(done)](beast::error_code ec,
                                                                                     std::size_t bytes) mutable {
    buffer.commit(bytes);
    if (ec == net::error::eof) return done(EndOfStream(parser));
    if (ec) return done(ec);
    ParseBody(stream, buffer, parser, std::move(done));
  });
}

// Where the window of a declared body's string ends once `received` of its
// `length` bytes are in: as far again as has arrived, at least
// kFirstBodyWindow and at most kBodyReadAhead beyond it, never beyond `length`.
inline std::size_t BodyWindowEnd(std::size_t received, std::size_t length) {
  const std::size_t ahead = std::clamp(received, kFirstBodyWindow, kBodyReadAhead);
  return received + std::min(length - received, ahead);
}

// Reads the declared body's bytes from `received` to `length` into `body`,
// one window (BodyWindowEnd) at a time.
template <class Stream, class Done>
void ReadDeclaredBody(Stream& stream, std::string& body, std::size_t received, std::size_t length, Done done) {
  const std::size_t window_end = BodyWindowEnd(received, length);
  try {
    if (window_end > body.capacity()) {
      const std::size_t ahead = received >= kBodyReadAhead ? kBodyGrowth * received : 0;
      body.reserve(std::min(length, std::max(window_end, ahead)));
    }
    body.resize(window_end);
  } catch (const std::exception&) {  // bad_alloc, or length_error beyond the string's maximum
    return done(OutOfMemory());
  }
  net::async_read(stream, net::buffer(body.data() + received, window_end - received),
                  [&stream, &body, window_end, length, done = std::move(done)](beast::error_code ec,
                                                                               std::size_t) mutable {
                    if (ec == net::error::eof) return done(http::error::partial_message);
                    if (ec) return done(ec);
                    if (window_end == length) return done(beast::error_code());
                    ReadDeclaredBody(stream, body, window_end, length, std::move(done));
                  });
}

}  // namespace detail

// Reads until `parser` has the whole header, then calls done(error_code).
// A header section (start line, fields and the blank line) longer than
// `limit` bytes ends the read with http::error::header_limit, as does a
// field too long to store. `done` runs before this returns when `buffer`
// holds the header already.
template <class Stream, bool isRequest, class Body, class Done>
void AsyncReadHeader(Stream& stream, boost::beast::flat_buffer& buffer,
                     boost::beast::http::parser<isRequest, Body>& parser, std::size_t limit, Done done) {
  // The parser's own limit counts the start line and the fields apart and
  // depends on how the bytes arrive; the exact one is kept here.
  parser.header_limit(std::numeric_limits<std::uint32_t>::max());
  detail::ParseHeader(stream, buffer, parser, limit, std::move(done));
}

// Reads the rest of the message after `parser` has its header, then calls
// done(error_code); like AsyncReadHeader, `done` may run before this
// returns. A body of more than kDirectBodyBytes with a declared length goes
// straight into the message's string: the message is whole when `done` runs
// without an error, and the parser is not asked again. A stream that ends
// early gives http::error::partial_message.
template <class Stream, bool isRequest, class Done>
void AsyncReadBody(Stream& stream, boost::beast::flat_buffer& buffer,
                   boost::beast::http::parser<isRequest, boost::beast::http::string_body>& parser, Done done) {
  parser.eager(true);
  const boost::optional<std::uint64_t> length = parser.content_length();
  if (parser.chunked() || !length || *length <= kDirectBodyBytes) {
    detail::ParseBody(stream, buffer, parser, std::move(done));
    return;
  }
  std::string& body = parser.get().body();
  const std::size_t declared = static_cast<std::size_t>(*length);
  const std::size_t buffered = std::min(buffer.size(), declared);
  try {
    body.assign(static_cast<const char*>(buffer.data().data()), buffered);
  } catch (const std::bad_alloc&) {
    return done(OutOfMemory());
  }
  buffer.consume(buffered);
  if (buffered == declared) return done(boost::beast::error_code());
  detail::ReadDeclaredBody(stream, body, buffered, declared, std::move(done));
}

// Reads a whole message: AsyncReadHeader, then AsyncReadBody.
template <class Stream, bool isRequest, class Done>
void AsyncReadMessage(Stream& stream, boost::beast::flat_buffer& buffer,
                      boost::beast::http::parser<isRequest, boost::beast::http::string_body>& parser,
                      std::size_t header_limit, Done done) {
  AsyncReadHeader(stream, buffer, parser, header_limit,
                  [&stream, &buffer, &parser, done = std::move(done)](boost::beast::error_code ec) mutable {
                    if (ec || parser.is_done()) return done(ec);
                    AsyncReadBody(stream, buffer, parser, std::move(done));
                  });
}

}  // namespace platform
