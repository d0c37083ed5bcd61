/*
 * Keeps pending reply handlers in sixteen maps, each under its own mutex and picked by hashing the
 * message id. Every add and drop also adjusts the awaited-reply count of the entry's connection,
 * so the count matches the entries that name it. Handlers leave the table by move and are returned
 * rather than called, so callers run them outside any shard lock.
 */
#include "websocket/callbacks.hpp"

#include "websocket/connection.hpp"

namespace websocket::detail {

CallbackTable::Shard& CallbackTable::ShardOf(const std::string& messageID) {
  // The same id always lands in the same shard, so calls for one id need only that shard's lock.
  return shards_[std::hash<std::string>{}(messageID) % kShards];
}

namespace {

bool SameConnection(const std::weak_ptr<Connection>& kept, const std::shared_ptr<Connection>& conn) {
  // Two pointers are equivalent under owner ordering only when they share a control block, so a
  // later connection built at a freed one's address does not match the expired pointer.
  return !kept.owner_before(conn) && !conn.owner_before(kept);
}

}  // namespace

void CallbackTable::Release(const Entry& entry) {
  // An expired connection has no count left to lower, so nothing is done.
  if (const std::shared_ptr<Connection> conn = entry.conn.lock()) conn->ReplyNoLongerAwaited();
}

void CallbackTable::Add(const std::string& messageID, std::string sessionID,
                        const std::shared_ptr<Connection>& conn, ReplyHandler handler) {
  Shard& shard = ShardOf(messageID);
  std::lock_guard guard(shard.mu);
  // The replaced entry's connection gives back its count before the new connection takes one, so
  // re-adding an id on the same connection leaves its count unchanged.
  if (const auto replaced = shard.entries.find(messageID); replaced != shard.entries.end()) Release(replaced->second);
  shard.entries.insert_or_assign(messageID, Entry{std::move(handler), std::move(sessionID), conn});
  if (conn) conn->ReplyAwaited();
}

void CallbackTable::Remove(const std::string& messageID) {
  Shard& shard = ShardOf(messageID);
  std::lock_guard guard(shard.mu);
  const auto found = shard.entries.find(messageID);
  if (found == shard.entries.end()) return;
  Release(found->second);
  shard.entries.erase(found);
}

ReplyHandler CallbackTable::TakeFromConnection(const std::string& messageID,
                                               const std::shared_ptr<Connection>& conn) {
  Shard& shard = ShardOf(messageID);
  std::lock_guard guard(shard.mu);
  const auto found = shard.entries.find(messageID);
  if (found == shard.entries.end() || !SameConnection(found->second.conn, conn)) return {};
  ReplyHandler handler = std::move(found->second.handler);
  shard.entries.erase(found);
  conn->ReplyNoLongerAwaited();
  return handler;
}

std::vector<std::pair<std::string, ReplyHandler>> CallbackTable::TakeSession(const std::string& sessionID) {
  std::vector<std::pair<std::string, ReplyHandler>> taken;
  // Shards are locked one at a time, never all at once.
  for (Shard& shard : shards_) {
    std::lock_guard guard(shard.mu);
    for (auto entry = shard.entries.begin(); entry != shard.entries.end();) {
      if (entry->second.sessionID != sessionID) {
        ++entry;
        continue;
      }
      Release(entry->second);
      taken.emplace_back(entry->first, std::move(entry->second.handler));
      entry = shard.entries.erase(entry);
    }
  }
  return taken;
}

void CallbackTable::Clear() {
  for (Shard& shard : shards_) {
    std::lock_guard guard(shard.mu);
    for (const auto& [messageID, entry] : shard.entries) Release(entry);
    shard.entries.clear();
  }
}

}  // namespace websocket::detail
