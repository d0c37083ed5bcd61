#include "platform/bytes_taken.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace platform {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// A loopback connection whose reading end has a small receive buffer, so that
// a large write fills it and then waits for the reader.
struct LoopbackPair {
  asio::io_context io;
  tcp::socket writer{io};
  tcp::socket reader{io};

  LoopbackPair() {
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    reader.open(tcp::v4());
    reader.set_option(asio::socket_base::receive_buffer_size(4096));
    reader.connect(acceptor.local_endpoint());
    acceptor.accept(writer);
    writer.non_blocking(true);
  }

  // Writes what the socket takes now, without waiting.
  std::size_t WriteWhatFits(std::size_t size) {
    const std::string block(size, 'x');
    boost::system::error_code error;
    return writer.write_some(asio::buffer(block), error);
  }

  std::uint64_t Taken() {
    const std::optional<std::uint64_t> taken = BytesTaken(writer.native_handle());
    EXPECT_TRUE(taken.has_value());
    return taken.value_or(0);
  }

  // The count once it has stood still for half a second: a reader's kernel
  // may still open its window a little (packing what it queued) after the
  // write, without its program reading anything.
  std::uint64_t SettledTaken() {
    std::uint64_t last = Taken();
    auto still_since = std::chrono::steady_clock::now();
    const auto deadline = still_since + 30s;
    while (std::chrono::steady_clock::now() - still_since < 500ms && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      const std::uint64_t now = Taken();
      if (now != last) still_since = std::chrono::steady_clock::now();
      last = now;
    }
    return last;
  }
};

#if defined(__linux__)
TEST(BytesTakenTest, StandsStillWhileThePeerTakesNothingAndMovesWhenItReads) {
  LoopbackPair pair;
  const std::size_t written = pair.WriteWhatFits(8 << 20);
  ASSERT_GT(written, 0u);
  const std::uint64_t full = pair.SettledTaken();
  EXPECT_LT(full, written) << "the reader's buffer should not hold everything";
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(pair.Taken(), full) << "nothing was read, yet the count moved";

  std::string some(2048, '\0');
  asio::read(pair.reader, asio::buffer(some));
  EXPECT_GT(pair.SettledTaken(), full) << "the reader took bytes, yet the count stood still";
}
#endif

TEST(BytesTakenTest, IsNothingForADescriptorThatIsNoSocket) {
  EXPECT_EQ(BytesTaken(-1), std::nullopt);
}

}  // namespace
}  // namespace platform
