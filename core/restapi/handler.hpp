#pragma once
// restapi::Handler, the owner of the REST routes, and the request/reply cycle
// every extension route ends with: pick the target instance, register a
// one-shot reply handler with the hub, queue the message, and answer with the
// reply's payload, a time-out or an error.
//
// Requests wait asynchronously: a waiting request is a registered handler and
// a timer, not a blocked thread. Whichever of the reply and the timer claims
// the request first answers it; the other does nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_server.hpp"
#include "platform/servemux.hpp"
#include "types/error.hpp"
#include "types/message.hpp"
#include "types/requests.hpp"

namespace task {
class Manager;
class DataStore;
class ResultStore;
class FileWork;
struct Engine;
}  // namespace task

namespace websocket {
class Server;
class ClientSession;
}  // namespace websocket

namespace restapi {

using Exchange = std::shared_ptr<platform::HttpExchange>;

// Writes the HTTP answer for the reply frame of an extension.
using ReplyWriter = std::function<void(const Exchange& exchange, std::string_view frame)>;

// Client names of the two extensions.
inline constexpr std::string_view ClientWrenfold = "wrenfold";
inline constexpr std::string_view ClientCobaltfin = "cobaltfin";

// Eight lower-case hexadecimal digits from a fresh random UUID.
std::string shortID();
// prefix + "_" + shortID().
std::string newID(std::string_view prefix);

// A filled envelope from the core: source "TarnlinkCore", timestamp now.
template <class P>
types::Message<P> buildMsg(std::string id, std::string_view type, std::string_view target, P payload) {
  return types::Message<P>{std::move(id),         std::string(type),  std::string(types::SourceCore),
                           std::string(target),   types::NowMillis(), std::move(payload)};
}

// The plain error body {"error":text} under "Content-Type: application/json".
void jsonErr(const Exchange& exchange, unsigned status, std::string_view text);

// Answers with the reply's `payload` bytes unchanged: 200 with the payload,
// 200 with an empty body when there is none, 500 "decode_failed" when the
// frame is not a JSON object.
void writeRawPayload(const Exchange& exchange, std::string_view frame);

// Decodes the whole request body as exactly one JSON value into the record
// (an empty body, invalid JSON, anything after the value or a wrong-typed
// field is an error with the reader's text).
template <class R>
types::Status readJSON(const platform::HttpRequest& request, R& record) {
  return types::DecodeBodyInto(request.body, record);
}

// The first `tabId` query value as a 64-bit decimal integer, else none.
std::optional<std::int64_t> parseTabID(const platform::HttpRequest& request);
// The first `count` query value when it is a 64-bit decimal integer above 0, else 20.
std::int64_t parseCount(const platform::HttpRequest& request);

// The instance a request aims at: the `instanceId` query parameter, else the
// "X-Instance-ID" header, else `bodyInstanceID` (the tab routes pass their
// body's instanceId), else empty (the hub then chooses).
std::string instanceIDFromRequest(const platform::HttpRequest& request, std::string_view bodyInstanceID = {});

class Handler : public std::enable_shared_from_this<Handler> {
 public:
  // The routes of one start over its hub and its task engine.
  Handler(std::shared_ptr<websocket::Server> ws, const task::Engine& tasks);

  // Registers every route on the multiplexer, in the route table's order.
  void Register(platform::ServeMux& mux);

  // The request/reply cycle for one message to `client`. `waitMs` of 0 or
  // less waits 5000 ms. `bodyInstanceID` is the tab routes' body instanceId.
  template <class P>
  void bridge(const Exchange& exchange, std::string_view client, const types::Message<P>& message,
              std::int64_t waitMs, std::string_view bodyInstanceID = {}) {
    bridgeFrame(exchange, client, message.ID, types::Encode(message), waitMs,
                instanceIDFromRequest(exchange->request(), bodyInstanceID), writeRawPayload);
  }

  // The cycle on an already encoded message: resolves the target (a failure
  // is logged and answered 503 with the hub's text), then runs the cycle.
  void bridgeFrame(const Exchange& exchange, std::string_view client, const std::string& messageID,
                   types::Result<std::string> frame, std::int64_t waitMs, const std::string& instanceID,
                   ReplyWriter writeReply);

  // The cycle on a resolved session: register the reply handler, queue the
  // frame (an encoding error or a failed send answers 500 "ws_send_failed")
  // and wait for the reply or the time-out.
  void awaitReply(const Exchange& exchange, const std::shared_ptr<websocket::ClientSession>& session,
                  const std::string& messageID, types::Result<std::string> frame, std::int64_t waitMs,
                  ReplyWriter writeReply);

  const std::shared_ptr<websocket::Server>& ws() const noexcept { return ws_; }
  const std::shared_ptr<task::Manager>& taskManager() const noexcept { return taskManager_; }
  const std::shared_ptr<task::DataStore>& dataStore() const noexcept { return dataStore_; }
  const std::shared_ptr<task::ResultStore>& resultStore() const noexcept { return resultStore_; }
  const std::shared_ptr<task::FileWork>& files() const noexcept { return files_; }

 private:
  // X site.
  void xStatus(const Exchange& exchange);
  void xBasicInfo(const Exchange& exchange);
  void timeline(const Exchange& exchange);
  void searchTimeline(const Exchange& exchange);
  void userProfile(const Exchange& exchange);
  void userTweets(const Exchange& exchange);
  void tweetsDispatch(const Exchange& exchange);
  void tweetResourceDispatch(const Exchange& exchange);
  void execAction(const Exchange& exchange, std::string_view action);
  // Tabs, plugins and instances.
  void instances(const Exchange& exchange);
  void pluginList(const Exchange& exchange);
  void pluginInvoke(const Exchange& exchange);
  void openTab(const Exchange& exchange);
  void closeTab(const Exchange& exchange);
  void navigateTab(const Exchange& exchange);
  // AI sites.
  void aiStatus(const Exchange& exchange);
  void sendMessage(const Exchange& exchange);
  void newConversation(const Exchange& exchange);
  void navigateToPlatform(const Exchange& exchange);
  // API description file.
  void apiDocs(const Exchange& exchange);

  std::shared_ptr<websocket::Server> ws_;
  std::shared_ptr<task::Manager> taskManager_;
  std::shared_ptr<task::DataStore> dataStore_;
  std::shared_ptr<task::ResultStore> resultStore_;
  std::shared_ptr<task::FileWork> files_;
};

}  // namespace restapi
