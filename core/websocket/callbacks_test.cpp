/*
 * Exercises the reply table with connections built on unconnected sockets. It checks that only the
 * connection a request went to takes its handler, that re-adding an id replaces the entry and
 * removing it forgets it, and that a session's handlers are taken from every shard. It also checks
 * that each connection's awaited count follows every path, and that concurrent add-and-take pairs
 * each get their own reply.
 */
#include "websocket/callbacks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "websocket/connection.hpp"

namespace websocket::detail {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

class CallbackTableTest : public ::testing::Test {
 protected:
  std::shared_ptr<Connection> NewConnection() {
    // The socket is never opened and io_ never runs; the tests use only the connection's identity
    // and its counter.
    return std::make_shared<Connection>(boost::asio::ip::tcp::socket(io_));
  }

  // A handler that records the frames it was given.
  ReplyHandler Recorder(std::vector<std::string>& into) {
    // Captures `into` by reference, so the vector must outlive every handler made from it.
    return [&into](std::string_view frame) { into.emplace_back(frame); };
  }

  boost::asio::io_context io_;
  CallbackTable table_;
};

TEST_F(CallbackTableTest, OnlyTheConnectionTheRequestWentToTakesItsHandler) {
  const auto target = NewConnection();
  const auto other = NewConnection();
  std::vector<std::string> got;
  table_.Add("req-1", "session-a", target, Recorder(got));

  // A wrong connection or an unknown id yields an empty handler, and req-1 stays in place for the
  // right connection.
  EXPECT_FALSE(table_.TakeFromConnection("req-1", other));
  EXPECT_FALSE(table_.TakeFromConnection("req-unknown", target));
  ReplyHandler handler = table_.TakeFromConnection("req-1", target);
  ASSERT_TRUE(handler);
  handler("reply");
  EXPECT_THAT(got, ElementsAre("reply"));
  // Taken once: a second reply with the same id finds nothing.
  EXPECT_FALSE(table_.TakeFromConnection("req-1", target));
}

TEST_F(CallbackTableTest, AConnectionAtTheAddressOfAClosedOneIsNotTheSame) {
  std::vector<std::string> got;
  auto target = NewConnection();
  table_.Add("req-1", "session-a", target, Recorder(got));
  // Dropping the last owner destroys the connection, while the table's weak pointer still holds
  // its control block.
  target.reset();
  // The table keeps the identity of the connection, not its address.
  const auto later = NewConnection();
  // Even if `later` reuses the freed address, it has a different owner, so the take fails.
  EXPECT_FALSE(table_.TakeFromConnection("req-1", later));
}

TEST_F(CallbackTableTest, AddUnderTheSameIdReplacesAndRemoveForgets) {
  const auto conn = NewConnection();
  std::vector<std::string> first;
  std::vector<std::string> second;
  table_.Add("req-1", "session-a", conn, Recorder(first));
  table_.Add("req-1", "session-a", conn, Recorder(second));
  table_.TakeFromConnection("req-1", conn)("reply");
  EXPECT_TRUE(first.empty());
  EXPECT_THAT(second, ElementsAre("reply"));

  table_.Add("req-2", "session-a", conn, Recorder(first));
  table_.Remove("req-2");
  EXPECT_FALSE(table_.TakeFromConnection("req-2", conn));
}

TEST_F(CallbackTableTest, TakeSessionTakesOnlyThatSessionsHandlersFromEveryShard) {
  const auto conn = NewConnection();
  std::vector<std::string> ignored;
  std::vector<std::string> mine;
  // Forty ids spread over all sixteen shards, and the twenty even ones belong to session-a.
  for (int i = 0; i < 40; ++i) {
    const std::string id = "req-" + std::to_string(i);
    table_.Add(id, i % 2 == 0 ? "session-a" : "session-b", conn, Recorder(ignored));
    if (i % 2 == 0) mine.push_back(id);
  }
  std::vector<std::string> taken;
  for (auto& [id, handler] : table_.TakeSession("session-a")) {
    EXPECT_TRUE(handler);
    taken.push_back(id);
  }
  EXPECT_THAT(taken, ::testing::UnorderedElementsAreArray(mine));
  EXPECT_TRUE(table_.TakeSession("session-a").empty());
  // req-1 is odd, so it belongs to session-b and survived the session-a sweep.
  EXPECT_TRUE(table_.TakeFromConnection("req-1", conn));
  table_.Clear();
  // After Clear no entry remains, so session-b's req-3 is gone too.
  EXPECT_FALSE(table_.TakeFromConnection("req-3", conn));
}

TEST_F(CallbackTableTest, EachConnectionCountsTheRepliesItAwaits) {
  const auto first = NewConnection();
  const auto second = NewConnection();
  std::vector<std::string> ignored;
  using Counts = std::pair<std::size_t, std::size_t>;  // awaited on the first and on the second
  const auto counts = [&] { return Counts(first->AwaitedReplies(), second->AwaitedReplies()); };

  table_.Add("req-1", "session-a", first, Recorder(ignored));
  table_.Add("req-2", "session-a", first, Recorder(ignored));
  table_.Add("req-3", "session-b", second, Recorder(ignored));
  EXPECT_EQ(counts(), Counts(2, 1));
  table_.Add("req-2", "session-a", first, Recorder(ignored));  // replaced, still one request
  EXPECT_EQ(counts(), Counts(2, 1));
  table_.Add("req-2", "session-b", second, Recorder(ignored));  // replaced, now sent on the other
  // Release lowers the first connection's count for the replaced entry, then the second connection
  // gains one.
  EXPECT_EQ(counts(), Counts(1, 2));

  EXPECT_FALSE(table_.TakeFromConnection("req-1", second));  // a reply on the wrong connection takes nothing
  EXPECT_EQ(counts(), Counts(1, 2));
  EXPECT_TRUE(table_.TakeFromConnection("req-1", first));
  table_.Remove("req-3");
  table_.Remove("req-3");
  // Taking req-1 on the first gives (0, 2), and removing req-3 gives (0, 1); the second Remove
  // finds nothing and changes no count.
  EXPECT_EQ(counts(), Counts(0, 1));

  table_.Add("req-4", "session-b", second, Recorder(ignored));
  // session-b now holds req-2 and req-4, both on the second connection, so both are taken and its
  // count drops to zero.
  EXPECT_EQ(table_.TakeSession("session-b").size(), 2u);
  EXPECT_EQ(counts(), Counts(0, 0));
  table_.Add("req-5", "session-a", first, Recorder(ignored));
  table_.Clear();
  // req-5 raised the first connection's count to one, and Clear releases it back to zero.
  EXPECT_EQ(counts(), Counts(0, 0));
}

TEST_F(CallbackTableTest, ConcurrentRequestsEachGetTheirOwnReplyOnce) {
  const auto conn = NewConnection();
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Ids are unique per thread and index, 8 × 2000 = 16000 in all, so no two threads touch
        // the same entry.
        const std::string id = "req-" + std::to_string(t) + "-" + std::to_string(i);
        table_.Add(id, "session-" + std::to_string(t), conn, [&, id](std::string_view frame) {
          if (frame != id) ++wrong;
          ++answered;
        });
        // Each thread takes its own entry right after adding it, and the handler checks that the
        // frame is its own id.
        if (ReplyHandler handler = table_.TakeFromConnection(id, conn)) handler(id);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(answered.load(), kThreads * kPerThread);
  EXPECT_EQ(wrong.load(), 0);
  // Every add was matched by a take, so the shared connection's count returns to zero.
  EXPECT_EQ(conn->AwaitedReplies(), 0u);
}

}  // namespace
}  // namespace websocket::detail
