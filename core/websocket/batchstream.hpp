#pragma once
// The layer under a hub connection's WebSocket stream: a TCP stream that can
// take several frames and hand them to the socket in one system call.
//
// Synchronous writes do not touch the socket: they only keep the bytes (the
// frames the stream encodes for them). The next asynchronous write sends the
// kept bytes and its own together, and completes when all of them are
// written. So a batch of frames is encoded with the stream's synchronous
// write, all but the last, and the last is written asynchronously; the
// stream's own serialisation of writes (its control frames included) holds
// for the whole batch. Reads, and asynchronous writes with nothing kept, go
// straight to the TCP stream.
//
// It counts every byte the socket accepted from it, the handshake's answer
// and control frames included: what the connection has handed to the system,
// to be weighed against what the peer took.

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace websocket::detail {

class BatchStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  explicit BatchStream(boost::asio::ip::tcp::socket socket) : next_(std::move(socket)) {}

  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }
  executor_type get_executor() noexcept { return next_.get_executor(); }

  // Bytes kept for the next asynchronous write.
  std::size_t kept() const noexcept { return kept_.size(); }
  // Bytes the socket has accepted from this layer so far.
  std::uint64_t written() const noexcept { return written_; }
  // Forgets the kept bytes (a batch that could not be finished).
  void DropKept() noexcept { kept_.clear(); }

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    return next_.read_some(buffers);
  }
  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, boost::beast::error_code& ec) {
    return next_.read_some(buffers, ec);
  }

  // Keeps the bytes for the next asynchronous write; never blocks.
  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers) {
    boost::beast::error_code ec;
    return write_some(buffers, ec);
  }
  template <class ConstBuffers>
  std::size_t write_some(const ConstBuffers& buffers, boost::beast::error_code& ec) {
    ec = {};
    const std::size_t size = boost::asio::buffer_size(buffers);
    const std::size_t at = kept_.size();
    kept_.resize(at + size);
    boost::asio::buffer_copy(boost::asio::buffer(kept_.data() + at, size), buffers);
    return size;
  }

  template <class MutableBuffers, class ReadToken>
  auto async_read_some(const MutableBuffers& buffers, ReadToken&& token) {
    return next_.async_read_some(buffers, std::forward<ReadToken>(token));
  }

  // Writes the kept bytes and `buffers` in one go; completes with the size of
  // `buffers` once all are written.
  template <class ConstBuffers, class WriteToken>
  auto async_write_some(const ConstBuffers& buffers, WriteToken&& token) {
    return boost::asio::async_initiate<WriteToken, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& own) {
          if (kept_.empty()) {
            next_.async_write_some(own, [this, handler = std::move(handler)](boost::beast::error_code ec,
                                                                             std::size_t size) mutable {
              written_ += size;
              std::move(handler)(ec, size);
            });
          } else {
            this->WriteWithKept(own, std::move(handler));
          }
        },
        token, buffers);
  }

 private:
  template <class ConstBuffers, class Handler>
  void WriteWithKept(const ConstBuffers& own, Handler handler) {
    sending_.swap(kept_);
    kept_.clear();
    std::vector<boost::asio::const_buffer> gather{boost::asio::buffer(sending_)};
    for (auto it = boost::asio::buffer_sequence_begin(own); it != boost::asio::buffer_sequence_end(own); ++it) {
      gather.emplace_back(*it);
    }
    const std::size_t ownSize = boost::asio::buffer_size(own);
    boost::asio::async_write(next_, std::move(gather),
                             [this, ownSize, handler = std::move(handler)](boost::beast::error_code ec,
                                                                           std::size_t size) mutable {
                               written_ += size;
                               sending_.clear();
                               std::move(handler)(ec, ec ? std::size_t{0} : ownSize);
                             });
  }

  next_layer_type next_;
  std::string kept_;     // encoded frames waiting for the next asynchronous write
  std::string sending_;  // the kept bytes of the write in progress
  std::uint64_t written_ = 0;
};

// Closing the WebSocket stream tears down the TCP stream under the layer.
inline void teardown(boost::beast::role_type role, BatchStream& stream, boost::beast::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, BatchStream& stream, TeardownHandler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace websocket::detail
