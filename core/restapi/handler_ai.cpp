// AI-site routes: each builds one message for the Cobaltfin extension and
// answers with its reply. A prompt may take minutes, so the message route
// waits long and tells the extension the same limit.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "restapi/handler.hpp"
#include "types/message.hpp"
#include "types/requests.hpp"

namespace restapi {
namespace {

constexpr std::int64_t kStatusWaitMs = 5000;
// 210000 ms is three and a half minutes. It is used for the HTTP wait and is also sent as the
// task's timeout.
constexpr std::int64_t kMessageWaitMs = 210000;
constexpr std::int64_t kNewConversationWaitMs = 30000;
constexpr std::int64_t kNavigateWaitMs = 5000;
// A caller's timeoutMs counts only above this.
constexpr std::int64_t kSmallestCallerLimitMs = 1000;

constexpr std::string_view kActionSendMessage = "send_message";
constexpr std::string_view kActionNewConversation = "new_conversation";

// Matched exactly and case-sensitively, so "Gemini" or " grok" is refused.
constexpr std::array<std::string_view, 3> kNavigablePlatforms = {"chatgpt", "gemini", "grok"};

// The caller's limit when it is above the smallest one allowed, else the route's.
std::int64_t waitLimit(const std::optional<std::int64_t>& requested, std::int64_t routeDefault) {
  // A timeoutMs of 1001 is taken as it is; 1000, -5 or an absent value gives routeDefault.
  return requested && *requested > kSmallestCallerLimitMs ? *requested : routeDefault;
}

bool isNavigablePlatform(std::string_view platform) {
  for (std::string_view known : kNavigablePlatforms) {
    if (platform == known) return true;
  }
  return false;
}

// The body of a POST-only route; answers 405 or 400 itself and gives nothing then.
template <class Body>
std::optional<Body> readPostBody(const Exchange& exchange) {
  // The method is checked before the body is read, so a GET with a valid body still gets 405 and
  // nothing is decoded.
  if (exchange->request().method != "POST") {
    jsonErr(exchange, 405, "method_not_allowed");
    return std::nullopt;
  }
  Body body{};
  // readJSON's status is true on failure, and its message becomes the 400 body.
  if (types::Status failure = readJSON(exchange->request(), body)) {
    jsonErr(exchange, 400, failure->Message());
    return std::nullopt;
  }
  return body;
}

}  // namespace

// Any method reaches this route, and its body is never read.
void Handler::aiStatus(const Exchange& exchange) {
  const auto message =
      buildMsg(newID("http_ai_status"), types::TypeQueryAITabsStatus, ClientCobaltfin, types::EmptyPayload{});
  bridge(exchange, ClientCobaltfin, message, kStatusWaitMs);
}

void Handler::sendMessage(const Exchange& exchange) {
  std::optional<types::SendMessageBody> body = readPostBody<types::SendMessageBody>(exchange);
  if (!body) return;
  // The same limit goes into the task payload and into the HTTP wait, so a timeoutMs of 45000
  // makes both 45000.
  const std::int64_t limit = waitLimit(body->TimeoutMs, kMessageWaitMs);
  types::ExecuteTaskRequestPayload payload{
      newID("task_api"),
      std::move(body->Platform),
      std::string(kActionSendMessage),
      types::SendMessagePromptPayload{std::move(body->Prompt), std::move(body->ConvID), std::move(body->Model)},
      limit,
  };
  const auto message = buildMsg(newID("http_msg"), types::TypeExecuteTask, ClientCobaltfin, std::move(payload));
  bridge(exchange, ClientCobaltfin, message, limit);
}

// Only the platform, model and limit come from the body; the prompt and the conversation id are
// always sent as null.
void Handler::newConversation(const Exchange& exchange) {
  std::optional<types::NewConversationBody> body = readPostBody<types::NewConversationBody>(exchange);
  if (!body) return;
  const std::int64_t limit = waitLimit(body->TimeoutMs, kNewConversationWaitMs);
  types::ExecuteTaskRequestPayload payload{
      newID("task_api_newconv"),
      std::move(body->Platform),
      std::string(kActionNewConversation),
      types::SendMessagePromptPayload{std::nullopt, std::nullopt, std::move(body->Model)},
      limit,
  };
  const auto message =
      buildMsg(newID("http_newconv"), types::TypeExecuteTask, ClientCobaltfin, std::move(payload));
  bridge(exchange, ClientCobaltfin, message, limit);
}

void Handler::navigateToPlatform(const Exchange& exchange) {
  std::optional<types::NavigateToPlatformBody> body = readPostBody<types::NavigateToPlatformBody>(exchange);
  if (!body) return;
  // The platform is checked before any message is built, so a refusal sends nothing to the
  // extension.
  if (!isNavigablePlatform(body->Platform)) {
    jsonErr(exchange, 400, "platform must be chatgpt, gemini, or grok");
    return;
  }
  const auto message = buildMsg(newID("http_navigate"), types::TypeNavigateToPlatform, ClientCobaltfin,
                                types::NavigateToPlatformPayload{std::move(body->Platform)});
  bridge(exchange, ClientCobaltfin, message, kNavigateWaitMs);
}

}  // namespace restapi
