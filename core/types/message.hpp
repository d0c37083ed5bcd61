#pragma once
// The message envelope every hub frame carries, the payload records the hub
// itself reads and writes, and the catalogue of message type names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/error.hpp"
#include "types/json.hpp"

namespace types {

using MessageType = std::string;

// Sender names.
inline constexpr std::string_view SourceCore = "TarnlinkCore";
inline constexpr std::string_view SourceInvoke = "mirexa";

// Catalogue of message types.
inline constexpr std::string_view TypeClientHello = "client.hello";
inline constexpr std::string_view TypeServerHelloAck = "server.hello_ack";
inline constexpr std::string_view TypePing = "ping";
inline constexpr std::string_view TypePong = "pong";
inline constexpr std::string_view TypeTaskProgress = "event.task_progress";
inline constexpr std::string_view TypeTaskCompleted = "event.task_completed";
inline constexpr std::string_view TypeTaskFailed = "event.task_failed";
inline constexpr std::string_view TypeTaskCancelled = "event.task_cancelled";
inline constexpr std::string_view TypeQueryXTabsStatus = "request.query_x_tabs_status";
inline constexpr std::string_view TypeQueryXBasicInfo = "request.query_x_basic_info";
inline constexpr std::string_view TypeQueryHomeTimeline = "request.query_home_timeline";
inline constexpr std::string_view TypeQuerySearchTimeline = "request.query_search_timeline";
inline constexpr std::string_view TypeQueryUserProfile = "request.query_user_profile";
inline constexpr std::string_view TypeQueryUserTweets = "request.query_user_tweets";
inline constexpr std::string_view TypeQueryTweetDetail = "request.query_tweet_detail";
inline constexpr std::string_view TypeQueryTweetReplies = "request.query_tweet_replies";
inline constexpr std::string_view TypeExecAction = "request.exec_action";
inline constexpr std::string_view TypeOpenTab = "request.open_tab";
inline constexpr std::string_view TypeCloseTab = "request.close_tab";
inline constexpr std::string_view TypeNavigateTab = "request.navigate_tab";
inline constexpr std::string_view TypeQueryAITabsStatus = "request.query_ai_tabs_status";
inline constexpr std::string_view TypeExecuteTask = "request.execute_task";
inline constexpr std::string_view TypeNavigateToPlatform = "request.navigate_to_platform";
inline constexpr std::string_view TypeStartTask = "request.start_task";
inline constexpr std::string_view TypeCancelTask = "request.cancel_task";
inline constexpr std::string_view TypeResponseError = "response.error";

// Whether a frame of this type from an extension answers a request: every type
// but the hello, the ping and the four task events.
bool IsReplyType(std::string_view type);

// The envelope, generic over its payload record. All six keys are always
// written, in this order.
template <class P>
struct Message {
  std::string ID;
  MessageType Type;
  std::string Source;
  std::string Target;
  std::int64_t Timestamp = 0;
  P Payload{};
};

// First-pass reading of every incoming frame: id and type only.
struct PeekMessage {
  std::string ID;
  MessageType Type;
};

// An envelope whose payload is the caller's raw JSON text (empty: null).
struct RawMessage {
  std::string ID;
  MessageType Type;
  std::string Source;
  std::string Target;
  std::int64_t Timestamp = 0;
  std::string Payload;
};

struct EmptyPayload {};

struct ClientHelloPayload {
  std::string ProtocolName;
  std::string ProtocolVersion;
  std::string ClientName;
  std::string ClientVersion;
  std::string Browser;
  std::vector<std::string> Capabilities;
  std::string InstanceID;    // left out when empty
  std::string InstanceName;  // left out when empty
  std::optional<bool> Incognito;
};

struct ServerHelloAckPayload {
  std::string ProtocolName;
  std::string ProtocolVersion;
  std::string ServerName;
  std::string ServerVersion;
  std::int64_t HeartbeatIntervalMs = 0;
};

struct TaskProgressEvent {
  std::string TaskID;
  std::string State;
  std::string Phase;
  double Progress = 0;
};

struct TaskCompletedEvent {
  std::string TaskID;
  std::string State;
  std::string Phase;
  std::string ResultRef;
};

struct TaskFailedEvent {
  std::string TaskID;
  std::string State;
  std::string Phase;  // left out when empty
  std::string ErrorCode;
  std::string ErrorMessage;
};

struct TaskCancelledEvent {
  std::string TaskID;
  std::string State;
  std::string Phase;  // left out when empty
};

// Writing of each payload record, fields in declared order.
void WriteJSON(json::Writer& out, const EmptyPayload& payload);
void WriteJSON(json::Writer& out, const ClientHelloPayload& payload);
void WriteJSON(json::Writer& out, const ServerHelloAckPayload& payload);
void WriteJSON(json::Writer& out, const TaskProgressEvent& payload);
void WriteJSON(json::Writer& out, const TaskCompletedEvent& payload);
void WriteJSON(json::Writer& out, const TaskFailedEvent& payload);
void WriteJSON(json::Writer& out, const TaskCancelledEvent& payload);

// Reading of each payload record from a validated value.
Status ReadJSON(std::string_view value, EmptyPayload& payload);
Status ReadJSON(std::string_view value, ClientHelloPayload& payload);
Status ReadJSON(std::string_view value, ServerHelloAckPayload& payload);
Status ReadJSON(std::string_view value, TaskProgressEvent& payload);
Status ReadJSON(std::string_view value, TaskCompletedEvent& payload);
Status ReadJSON(std::string_view value, TaskFailedEvent& payload);
Status ReadJSON(std::string_view value, TaskCancelledEvent& payload);

// Binds the five envelope fields other than the payload.
void BindEnvelope(json::Fields& fields, std::string& id, std::string& type, std::string& source,
                  std::string& target, std::int64_t& timestamp);
void WriteEnvelopeHead(json::Writer& out, std::string_view id, std::string_view type,
                       std::string_view source, std::string_view target, std::int64_t timestamp);

// Encodes an envelope as one compact JSON object.
template <class P>
Result<std::string> Encode(const Message<P>& message) {
  json::Writer out;
  out.BeginObject();
  WriteEnvelopeHead(out, message.ID, message.Type, message.Source, message.Target, message.Timestamp);
  out.Key("payload");
  WriteJSON(out, message.Payload);
  out.EndObject();
  return std::move(out).Finish();
}

// The raw payload is validated and compacted; an invalid one fails the encoding.
Result<std::string> Encode(const RawMessage& message);

// Reads a frame into a full envelope: exactly one JSON value, the rules of
// json::Fields, the payload through its record's ReadJSON.
template <class P>
Result<Message<P>> DecodeMessage(std::string_view frame) {
  Message<P> message;
  json::Fields fields;
  BindEnvelope(fields, message.ID, message.Type, message.Source, message.Target, message.Timestamp);
  fields.Custom("payload", [&message](std::string_view value) { return ReadJSON(value, message.Payload); });
  if (Status failure = json::Decode(frame, fields)) return *failure;
  return message;
}

// First-pass read of a frame. A frame holding null reads as empty id and type.
Result<PeekMessage> Peek(std::string_view frame);

// The current time in milliseconds since the Unix epoch.
std::int64_t NowMillis();

}  // namespace types
