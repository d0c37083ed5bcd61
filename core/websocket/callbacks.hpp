#pragma once
// The hub's table of requests waiting for a reply: message id to the reply
// handler and the session the request went to. Every request and every reply
// passes through it, from many threads at once, so it is split into shards
// with a lock each instead of sharing the hub lock. It keeps each
// connection's count of awaited replies (Connection::AwaitedReplies).

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace websocket {

using ReplyHandler = std::function<void(std::string_view frame)>;

namespace detail {

class Connection;

class CallbackTable {
 public:
  // Registers (or replaces) the handler of `messageID` for a request sent to
  // session `sessionID` on connection `conn`.
  void Add(const std::string& messageID, std::string sessionID, const std::shared_ptr<Connection>& conn,
           ReplyHandler handler);
  void Remove(const std::string& messageID);
  // Takes the handler of `messageID` when the reply came on the connection
  // the request went to; an empty handler otherwise, and the entry stays.
  ReplyHandler TakeFromConnection(const std::string& messageID, const std::shared_ptr<Connection>& conn);
  // Takes every handler waiting on session `sessionID`, with its message id.
  std::vector<std::pair<std::string, ReplyHandler>> TakeSession(const std::string& sessionID);
  void Clear();

 private:
  static constexpr std::size_t kShards = 16;

  struct Entry {
    ReplyHandler handler;
    std::string sessionID;
    std::weak_ptr<Connection> conn;  // compared by identity only
  };
  struct Shard {
    std::mutex mu;
    std::unordered_map<std::string, Entry> entries;
  };

  Shard& ShardOf(const std::string& messageID);
  // The entry's request no longer waits on its connection.
  static void Release(const Entry& entry);

  std::array<Shard, kShards> shards_;
};

}  // namespace detail
}  // namespace websocket
