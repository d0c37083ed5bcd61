/*
 * Provides the REST layer's shared helpers (fresh ids, JSON error bodies, query parsing, choice of
 * target instance), the route table, and the cycle that carries one HTTP request to an extension
 * connection and back. bridgeFrame resolves the session and hands over to awaitReply. awaitReply
 * registers a reply callback under the message id, sends the frame, then arms a timer. A
 * PendingRequest shared by the callback, the send-failure path and the timer lets only the first
 * of them to claim it write the HTTP answer; the others return without touching the exchange.
 */
#include "restapi/handler.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <atomic>
#include <charconv>

#include "platform/clamped_wait.hpp"
#include "platform/log.hpp"
#include "restapi/task_handler.hpp"
#include "task/engine.hpp"
#include "types/json.hpp"
#include "websocket/server.hpp"

namespace restapi {
namespace {

namespace net = boost::asio;

// Used by awaitReply whenever the caller's wait is 0 or negative.
constexpr std::int64_t kDefaultWaitMs = 5000;
// Returned by parseCount for a missing, unparsable or non-positive count.
constexpr std::int64_t kDefaultCount = 20;

// Accepts an optional leading '+', which std::from_chars rejects on its own, and then requires the
// decimal number to fill the rest of the text: "+12" gives 12, "-5" gives -5, "12a" stops early
// and gives none, and a value beyond the int64 range gives none through the errc check.
std::optional<std::int64_t> ParseDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  std::int64_t value = 0;
  const char* begin = digits.data();
  const char* end = digits.data() + digits.size();
  // A text that was only "+" or only "-" carries no digits and yields none here.
  if (digits.empty() || (digits.front() == '-' && digits.size() == 1)) return std::nullopt;
  const auto [stop, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

// One waiting request: claimed once, by the reply or by the timer. The timer
// runs where the request's connection runs, so arming it costs no hand-off.
struct PendingRequest {
  // The timer is bound to the given executor, so its arming, expiry and cancellation are all
  // queued there.
  explicit PendingRequest(const net::any_io_executor& executor) : timer(executor) {}

  // exchange returns the previous flag, so only the first caller among the reply callback, the
  // send-failure path and the timer's handler gets true.
  bool Claim() { return !claimed.exchange(true); }

  // Atomic because the reply callback claims it from the connection's side while the timer and the
  // send path claim it from the request's side.
  std::atomic<bool> claimed{false};
  net::steady_timer timer;
};

}  // namespace

// Each thread keeps its own generator, so no lock is needed. The first eight characters of the
// canonical UUID text come before its first hyphen, so all of them are hexadecimal digits.
std::string shortID() {
  thread_local boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator()).substr(0, 8);
}

// newID("http_msg") gives "http_msg_" followed by eight hex digits, and each call draws a fresh
// suffix.
std::string newID(std::string_view prefix) { return std::string(prefix) + "_" + shortID(); }

// HTML escaping is switched off, so characters such as '<' in the error text appear as they are;
// the body is a single-member object.
void jsonErr(const Exchange& exchange, unsigned status, std::string_view text) {
  types::json::Writer out({.html = types::json::HtmlEscape::Off});
  out.BeginObject().Member("error", text).EndObject();
  exchange->SetHeader("Content-Type", "application/json");
  exchange->Respond(status, out.text());
}

void writeRawPayload(const Exchange& exchange, std::string_view frame) {
  // Validate yields a status that is true on failure, like the other Status checks here. A frame
  // that is not valid JSON, or is valid but not an object, is answered 500 "decode_failed".
  if (types::json::Validate(frame) || types::json::KindOf(frame) != types::json::Kind::Object) {
    return jsonErr(exchange, 500, "decode_failed");
  }
  // FindMember yields the member's raw text, so the payload is forwarded byte for byte without
  // re-encoding. With no payload member the answer is 200 with an empty body.
  const std::optional<std::string_view> payload = types::json::FindMember(frame, "payload");
  exchange->SetHeader("Content-Type", "application/json");
  exchange->Respond(200, payload ? std::string(*payload) : std::string());
}

// An absent or empty tabId reaches ParseDecimal as empty text and gives none.
std::optional<std::int64_t> parseTabID(const platform::HttpRequest& request) {
  return ParseDecimal(request.QueryValue("tabId"));
}

// count=7 or count=+7 gives 7; count=0, -3, abc or a missing value gives 20.
std::int64_t parseCount(const platform::HttpRequest& request) {
  const std::optional<std::int64_t> count = ParseDecimal(request.QueryValue("count"));
  return count && *count > 0 ? *count : kDefaultCount;
}

// Each source is used only when non-empty, so an empty instanceId query parameter falls through to
// the header. When all three are empty the result is empty.
std::string instanceIDFromRequest(const platform::HttpRequest& request, std::string_view bodyInstanceID) {
  if (std::string fromQuery = request.QueryValue("instanceId"); !fromQuery.empty()) return fromQuery;
  if (std::string fromHeader = request.Header("X-Instance-ID"); !fromHeader.empty()) return fromHeader;
  return std::string(bodyInstanceID);
}

// ---- Handler ---------------------------------------------------------------

Handler::Handler(std::shared_ptr<websocket::Server> ws, const task::Engine& tasks)
    : ws_(std::move(ws)),
      taskManager_(tasks.manager),
      dataStore_(tasks.dataStore),
      resultStore_(tasks.resultStore),
      files_(tasks.files) {}

// route turns a member function into a mux handler holding a shared_ptr to this Handler, which
// keeps it alive while the mux keeps the handler. shared_from_this requires the Handler to already
// be owned by a shared_ptr when Register is called. action does the same for routes fixed to one
// action name for execAction.
void Handler::Register(platform::ServeMux& mux) {
  const auto route = [this](void (Handler::*method)(const Exchange&)) {
    return [self = shared_from_this(), method](const Exchange& exchange) { ((*self).*method)(exchange); };
  };
  const auto action = [this](std::string_view name) {
    return [self = shared_from_this(), name](const Exchange& exchange) { self->execAction(exchange, name); };
  };
  // One TaskHandler is created per Register call and shared by the two task routes through their
  // captures.
  const std::shared_ptr<TaskHandler> tasks = NewTaskHandler(ws_, taskManager_, dataStore_, resultStore_, files_);
  // The routes whose GET (and HEAD) only read, as the description files list
  // them: a browser's request without an Origin may reach only these
  // (platform/request_gate.hpp). Every other route changes something.
  constexpr platform::RouteKind reads = platform::RouteKind::Reads;
  // Routes registered without the reads kind count as routes that change something for the request
  // gate.
  mux.Handle("/api/v1/tasks", [tasks](const Exchange& exchange) { tasks->CreateTask(exchange); });
  mux.Handle("/api/v1/tasks/", [tasks](const Exchange& exchange) { tasks->TaskDispatch(exchange); }, reads);
  mux.Handle("/api/v1/plugins", route(&Handler::pluginList), reads);
  mux.Handle("/api/v1/plugins/", route(&Handler::pluginInvoke));
  mux.Handle("/api/v1/x/status", route(&Handler::xStatus), reads);
  mux.Handle("/api/v1/x/basic_info", route(&Handler::xBasicInfo), reads);
  mux.Handle("/api/v1/x/instances", route(&Handler::instances), reads);
  mux.Handle("/api/v1/x/timeline", route(&Handler::timeline), reads);
  mux.Handle("/api/v1/x/search", route(&Handler::searchTimeline), reads);
  mux.Handle("/api/v1/x/users", route(&Handler::userProfile), reads);
  mux.Handle("/api/v1/x/user_tweets", route(&Handler::userTweets), reads);
  mux.Handle("/api/v1/x/tweets", route(&Handler::tweetsDispatch), reads);  // its POST posts: not a GET
  mux.Handle("/api/v1/x/tweets/", route(&Handler::tweetResourceDispatch), reads);
  // These routes differ only in the action name that execAction receives.
  mux.Handle("/api/v1/x/likes", action("like"));
  mux.Handle("/api/v1/x/unlikes", action("unlike"));
  mux.Handle("/api/v1/x/retweets", action("retweet"));
  mux.Handle("/api/v1/x/unretweets", action("unretweet"));
  mux.Handle("/api/v1/x/bookmarks", action("bookmark"));
  mux.Handle("/api/v1/x/unbookmarks", action("unbookmark"));
  mux.Handle("/api/v1/x/follows", action("follow"));
  mux.Handle("/api/v1/x/unfollows", action("unfollow"));
  mux.Handle("/api/v1/x/replies", action("reply_tweet"));
  mux.Handle("/api/v1/x/mytweets", action("delete_tweet"));
  mux.Handle("/wrenfold/open-tab", route(&Handler::openTab));
  mux.Handle("/wrenfold/close-tab", route(&Handler::closeTab));
  mux.Handle("/wrenfold/navigate-tab", route(&Handler::navigateTab));
  mux.Handle("/api/v1/ai/status", route(&Handler::aiStatus), reads);
  mux.Handle("/api/v1/ai/message", route(&Handler::sendMessage));
  mux.Handle("/api/v1/ai/new_conversation", route(&Handler::newConversation));
  mux.Handle("/api/v1/ai/navigate", route(&Handler::navigateToPlatform));
  mux.Handle("/api/v1/x/docs", route(&Handler::apiDocs), reads);
}

void Handler::bridgeFrame(const Exchange& exchange, std::string_view client, const std::string& messageID,
                          types::Result<std::string> frame, std::int64_t waitMs, const std::string& instanceID,
                          ReplyWriter writeReply) {
  // The hub picks a session from the client name and the instance id. An empty instance id leaves
  // the choice to the hub.
  auto session = ws_->ResolveConn(client, instanceID);
  if (!session) {
    platform::Logf("[REST] bridge resolve failed client=%s msgID=%s path=%s instanceId=%q err=%v", client,
                   messageID, types::CutForLog(exchange->request().path), types::CutForLog(instanceID),
                   types::CutForLog(session.error().Message()));
    // On failure the path, instance id and error text are cut for the log, and the caller gets 503
    // with the hub's message.
    return jsonErr(exchange, 503, session.error().Message());
  }
  // An encoding error still held in frame is not looked at here; awaitReply treats it as a failed
  // send.
  awaitReply(exchange, *session, messageID, std::move(frame), waitMs, std::move(writeReply));
}

void Handler::awaitReply(const Exchange& exchange, const std::shared_ptr<websocket::ClientSession>& session,
                         const std::string& messageID, types::Result<std::string> frame, std::int64_t waitMs,
                         ReplyWriter writeReply) {
  // Shared by the reply callback, the send-failure branch and the timer handler. Each of them
  // holds it alive, and whichever claims it first answers.
  auto pending = std::make_shared<PendingRequest>(exchange->executor());
  // The reply is taken on the instance's connection. When no other reply is
  // awaited there, the instance's thread has nothing else to do and answers
  // right after its reader's turn, sparing the hand-off to the request's
  // thread (which only cancels the timer); the answer runs apart from the
  // reader, so that a failure to make it never ends the instance's
  // connection. A busy instance's replies are answered on the
  // requests' own connections, with their timers, in one hand-off, so that
  // its thread stays free for its frames.
  ws_->RegisterCallback(messageID, session,
                        [exchange, pending, session, writeReply = std::move(writeReply)](std::string_view reply) {
                          // A lost claim means the timer or the send failure already answered, so
                          // the late reply is dropped.
                          if (!pending->Claim()) return;
                          if (session->AwaitedReplies() == 0) {
                            // Cancelling makes a pending async_wait complete with an error, which
                            // the timer handler returns on. If the timer already fired, its own
                            // Claim fails instead.
                            net::post(pending->timer.get_executor(), [pending] { pending->timer.cancel(); });
                            // The reply is copied into a std::string because the view is only
                            // known to be valid during this callback, while the writer runs later
                            // on the session's executor.
                            net::post(session->Executor(), [exchange, writeReply, frame = std::string(reply)] {
                              writeReply(exchange, frame);
                            });
                            return;
                          }
                          // dispatch runs the lambda inline when already on the timer's executor
                          // and queues it otherwise, so the cancel and the write run together
                          // there.
                          net::dispatch(pending->timer.get_executor(),
                                        [exchange, pending, writeReply, frame = std::string(reply)] {
                                          pending->timer.cancel();
                                          writeReply(exchange, frame);
                                        });
                        });

  // A Status is true on failure: an encoding error from frame stands for a failed send, and
  // otherwise Send's own status is used. The callback was registered first, so a reply that comes
  // back at once already finds its handler.
  const types::Status sent = frame.ok() ? session->Send(std::move(frame).value()) : types::Status(frame.error());
  if (sent) {
    // The callback is removed first so that no later reply can reach it. Claim then skips the 500
    // if a reply already got in and answered.
    ws_->RemoveCallback(messageID);
    if (pending->Claim()) jsonErr(exchange, 500, "ws_send_failed");
    return;
  }

  // waitMs of 0 gives 5000 ms; 210000 stays 210000.
  const std::int64_t wait = waitMs > 0 ? waitMs : kDefaultWaitMs;
  // The timer is armed on its own executor, the same one the reply path sends its cancel to.
  net::dispatch(pending->timer.get_executor(), [pending, exchange, ws = ws_, messageID, wait] {
    // If the reply claimed the request before this runs, no timer is armed at all.
    if (pending->claimed) return;
    pending->timer.expires_after(platform::ClampedWait(wait));
    pending->timer.async_wait([pending, exchange, ws, messageID, wait](const boost::system::error_code& ec) {
      // A cancelled wait carries an error and returns. A wait that expires after a reply has
      // already claimed the request also returns.
      if (ec || !pending->Claim()) return;
      // The callback is dropped so that a reply arriving after the time-out finds no handler.
      ws->RemoveCallback(messageID);
      // The seconds come from integer division: a wait of 2999 ms reads "timeout after 2s" and
      // 1001 ms reads "timeout after 1s".
      jsonErr(exchange, 504, types::Sprintf("timeout after %ds", wait / 1000));
    });
  });
}

}  // namespace restapi
