#pragma once
// Payload records of the REST requests, and the JSON bodies the REST routes
// read. Every integer is 64-bit signed. A key marked "always" is written even
// when its value is missing (null for the optional fields); a key marked
// "left out" is then not written at all.
//
// Bodies are read with the rules of json::Fields: keys match exactly, else
// without regard to letter case; unknown keys are ignored; a missing key or
// null leaves the field empty (absent for the optional fields); a value of
// the wrong JSON type fails the read.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/error.hpp"
#include "types/json.hpp"
#include "types/message.hpp"

namespace types {

// ---- X site ------------------------------------------------------------------

// Payload of "request.query_home_timeline" (tabId only) and
// "request.query_search_timeline".
struct QuerySearchTimelineRequest {
  std::optional<std::int64_t> TabID;  // left out when absent
  std::string Query;                  // left out when empty
  std::string Cursor;                 // left out when empty
  std::int64_t Count = 0;             // left out when 0
};

// Payload of "request.query_user_profile".
struct QueryUserProfileRequest {
  std::string ScreenName;             // always
  std::optional<std::int64_t> TabID;  // always
};

// Payload of "request.query_user_tweets".
struct QueryUserTweetsRequest {
  std::string UserID;                 // always
  std::optional<std::int64_t> TabID;  // left out when absent
  std::string Cursor;                 // left out when empty
  std::int64_t Count = 0;             // left out when 0
};

// Payload of "request.query_tweet_detail".
struct QueryTweetDetailRequest {
  std::string TweetID;                // always
  std::optional<std::int64_t> TabID;  // always
};

// Payload of "request.query_tweet_replies".
struct QueryTweetRepliesRequest {
  std::string TweetID;                // always
  std::optional<std::int64_t> TabID;  // always
  std::string Cursor;                 // left out when empty
};

// Payload of "request.exec_action", and the body of the posting and action
// routes under the same keys. The route sets Action; an `action` in the body
// is read and then replaced.
struct ExecActionRequest {
  std::string Action;                        // always
  std::optional<std::string> TweetID;        // always
  std::optional<std::string> UserID;         // always
  std::optional<std::int64_t> TabID;         // always
  std::optional<std::string> Text;           // always
  std::vector<std::string> MediaIDs;         // `media_ids`, left out when empty
  std::optional<std::string> AttachmentURL;  // left out when absent, written even when empty
};

// ---- tabs ----------------------------------------------------------------------

// The tab routes' bodies, sent on unchanged as the payloads of
// "request.open_tab", "request.close_tab" and "request.navigate_tab".
struct OpenTabRequest {
  std::string Path;        // always
  std::string InstanceID;  // left out when empty
};

struct CloseTabRequest {
  std::int64_t TabID = 0;  // always
  std::string InstanceID;  // left out when empty
};

struct NavigateTabRequest {
  std::optional<std::int64_t> TabID;  // always
  std::string Path;                   // always
  std::string InstanceID;             // left out when empty
};

// ---- generic invoke ------------------------------------------------------------

// Body of "/api/v1/plugins/{clientName}/invoke". Payload keeps the caller's
// value as compact text with its numbers' exact digits; absent goes out as null.
struct PluginInvokeBody {
  std::string MessageType;
  std::string InstanceID;
  json::RawValue Payload;
  std::int64_t TimeoutMs = 0;  // 0 or negative: the route's default wait

  bool operator==(const PluginInvokeBody&) const = default;
};

// ---- AI sites --------------------------------------------------------------------

// Body of "/api/v1/ai/message".
struct SendMessageBody {
  std::string Platform;
  std::string Prompt;
  std::optional<std::string> ConvID;  // `conversationId`
  std::optional<std::string> Model;
  std::optional<std::int64_t> TimeoutMs;

  bool operator==(const SendMessageBody&) const = default;
};

// Body of "/api/v1/ai/new_conversation".
struct NewConversationBody {
  std::string Platform;
  std::optional<std::string> Model;
  std::optional<std::int64_t> TimeoutMs;

  bool operator==(const NewConversationBody&) const = default;
};

// The `payload` of types::ExecuteTaskRequestPayload: every key always written.
struct SendMessagePromptPayload {
  std::optional<std::string> Prompt;
  std::optional<std::string> ConversationID;
  std::optional<std::string> Model;
};

// Payload of "request.execute_task".
struct ExecuteTaskRequestPayload {
  std::string TaskID;
  std::string Platform;
  std::string Action;
  SendMessagePromptPayload Payload;
  std::optional<std::int64_t> Timeout;  // always
};

// Payload of "request.navigate_to_platform"; the navigate route's body has
// the same single key.
struct NavigateToPlatformPayload {
  std::string Platform;  // always
};
using NavigateToPlatformBody = NavigateToPlatformPayload;

// ---- task commands ---------------------------------------------------------------

// Payload of "request.start_task".
struct StartTaskRequest {
  std::string TaskID;                            // `taskId`, always
  std::string TaskKind;                          // `taskKind`, always
  std::string InputRef;                          // `inputRef`, left out when empty
  std::map<std::string, json::RawValue> Params;  // `params`, always; keys in ascending byte order
};

// Payload of "request.cancel_task".
struct CancelTaskRequest {
  std::string TaskID;  // `taskId`, always
};

// ---- writing ---------------------------------------------------------------------

void WriteJSON(json::Writer& out, const QuerySearchTimelineRequest& payload);
void WriteJSON(json::Writer& out, const QueryUserProfileRequest& payload);
void WriteJSON(json::Writer& out, const QueryUserTweetsRequest& payload);
void WriteJSON(json::Writer& out, const QueryTweetDetailRequest& payload);
void WriteJSON(json::Writer& out, const QueryTweetRepliesRequest& payload);
void WriteJSON(json::Writer& out, const ExecActionRequest& payload);
void WriteJSON(json::Writer& out, const OpenTabRequest& payload);
void WriteJSON(json::Writer& out, const CloseTabRequest& payload);
void WriteJSON(json::Writer& out, const NavigateTabRequest& payload);
void WriteJSON(json::Writer& out, const SendMessagePromptPayload& payload);
void WriteJSON(json::Writer& out, const ExecuteTaskRequestPayload& payload);
void WriteJSON(json::Writer& out, const NavigateToPlatformPayload& payload);
void WriteJSON(json::Writer& out, const StartTaskRequest& payload);
void WriteJSON(json::Writer& out, const CancelTaskRequest& payload);

// ---- reading (request bodies, from a validated value) ----------------------------

Status ReadJSON(std::string_view value, ExecActionRequest& body);
Status ReadJSON(std::string_view value, OpenTabRequest& body);
Status ReadJSON(std::string_view value, CloseTabRequest& body);
Status ReadJSON(std::string_view value, NavigateTabRequest& body);
Status ReadJSON(std::string_view value, PluginInvokeBody& body);
Status ReadJSON(std::string_view value, SendMessageBody& body);
Status ReadJSON(std::string_view value, NewConversationBody& body);
Status ReadJSON(std::string_view value, NavigateToPlatformPayload& body);

// Reads a whole request body over a record: exactly one JSON value (an empty
// body, invalid JSON or anything after the value is an error), then the
// record's ReadJSON; fields read before a failing one keep their values.
template <class R>
Status DecodeBodyInto(std::string_view body, R& record) {
  if (Status invalid = json::Validate(body)) return invalid;
  return ReadJSON(body, record);
}

// The same into a fresh record.
template <class R>
Result<R> DecodeBody(std::string_view body) {
  R record{};
  if (Status failure = DecodeBodyInto(body, record)) return *failure;
  return record;
}

}  // namespace types
