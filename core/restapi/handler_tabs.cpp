// Routes not tied to one site: the Wrenfold tab routes, the two instance
// lists and the generic invoke that carries any message type to any client.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "restapi/handler.hpp"
#include "types/message.hpp"
#include "types/requests.hpp"
#include "websocket/server.hpp"

namespace restapi {
namespace {

constexpr std::int64_t kTabWaitMs = 5000;
constexpr std::string_view kPluginsPrefix = "/api/v1/plugins/";
constexpr std::string_view kInvokeSegment = "invoke";
constexpr std::string_view kInvokePathError = "path must be /api/v1/plugins/{clientName}/invoke";

bool methodIs(const Exchange& exchange, std::string_view method) {
  return exchange->request().method == method;
}

// Answers 200 with the list as a JSON array and a line break.
void writeInstanceList(const Exchange& exchange, const std::vector<websocket::InstanceSnapshot>& list) {
  types::Result<std::string> encoded = websocket::EncodeInstances(list);
  if (!encoded) {
    // Snapshots hold only texts, times and flags; the writer has nothing to refuse.
    jsonErr(exchange, 500, encoded.error().Message());
    return;
  }
  exchange->SetHeader("Content-Type", "application/json");
  exchange->Respond(200, std::move(encoded).value() + "\n");
}

// The client name of an invoke path ("{clientName}/invoke", anything after
// "invoke" ignored), or nothing when the path has another form.
std::optional<std::string> invokeClientName(std::string_view path) {
  if (!path.starts_with(kPluginsPrefix)) return std::nullopt;
  path.remove_prefix(kPluginsPrefix.size());
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view second = path.substr(slash + 1);
  second = second.substr(0, second.find('/'));
  if (second != kInvokeSegment) return std::nullopt;
  return std::string(path.substr(0, slash));
}

// The tab routes: the body is the payload, sent on with the keys of its
// record; its instanceId is the last choice of target after the query and
// the header.
template <class Record>
void forwardTabRequest(Handler& handler, const Exchange& exchange, std::string_view type,
                       std::string_view idPrefix) {
  Record body{};
  if (types::Status failure = readJSON(exchange->request(), body)) {
    jsonErr(exchange, 400, failure->Message());
    return;
  }
  const std::string bodyInstanceID = body.InstanceID;
  const auto message = buildMsg(newID(idPrefix), type, ClientWrenfold, std::move(body));
  handler.bridge(exchange, ClientWrenfold, message, kTabWaitMs, bodyInstanceID);
}

}  // namespace

void Handler::openTab(const Exchange& exchange) {
  forwardTabRequest<types::OpenTabRequest>(*this, exchange, types::TypeOpenTab, "http_open_tab");
}

void Handler::closeTab(const Exchange& exchange) {
  forwardTabRequest<types::CloseTabRequest>(*this, exchange, types::TypeCloseTab, "http_close_tab");
}

void Handler::navigateTab(const Exchange& exchange) {
  forwardTabRequest<types::NavigateTabRequest>(*this, exchange, types::TypeNavigateTab, "http_nav_tab");
}

void Handler::pluginList(const Exchange& exchange) {
  if (!methodIs(exchange, "GET")) {
    jsonErr(exchange, 405, "method_not_allowed");
    return;
  }
  writeInstanceList(exchange, ws_->GetInstances());
}

void Handler::instances(const Exchange& exchange) {
  std::vector<websocket::InstanceSnapshot> list = ws_->GetInstances();
  std::erase_if(list, [](const websocket::InstanceSnapshot& snapshot) {
    return snapshot.ClientName != ClientWrenfold;
  });
  writeInstanceList(exchange, list);
}

// The generic invoke aims only at the body's instanceId (neither the query
// nor the header is read) and sends the caller's payload as it came, under
// source "mirexa".
void Handler::pluginInvoke(const Exchange& exchange) {
  if (!methodIs(exchange, "POST")) {
    jsonErr(exchange, 405, "method_not_allowed");
    return;
  }
  const std::optional<std::string> client = invokeClientName(exchange->request().path);
  if (!client) {
    jsonErr(exchange, 404, kInvokePathError);
    return;
  }
  types::PluginInvokeBody body{};
  if (types::Status failure = readJSON(exchange->request(), body)) {
    jsonErr(exchange, 400, failure->Message());
    return;
  }
  if (body.MessageType.empty()) {
    jsonErr(exchange, 400, "messageType is required");
    return;
  }
  // The invoke aims only at the body's instance, and a target the hub cannot
  // find is answered without the resolve log line of the other routes.
  auto session = ws_->ResolveConn(*client, body.InstanceID);
  if (!session) {
    jsonErr(exchange, 503, session.error().Message());
    return;
  }
  std::string messageID = newID("invoke");
  const types::RawMessage message{messageID,       body.MessageType,   std::string(types::SourceInvoke),
                                  *client,         types::NowMillis(), std::move(body.Payload.text)};
  awaitReply(exchange, *session, messageID, types::Encode(message), body.TimeoutMs, writeRawPayload);
}

}  // namespace restapi
