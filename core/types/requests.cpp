/*
 * Writes the outgoing request payload records as JSON and reads REST request bodies into the body
 * records. Each WriteJSON opens an object and writes its keys in a fixed order. Per-field helpers
 * choose how a missing value is handled: written as null, left out when absent, left out when
 * empty, or left out when zero. The key order is what the byte-exact tests fix. Each ReadJSON
 * binds record fields into a json::Fields and calls ReadFrom on a value that is already validated,
 * so the type checks and case-insensitive matching come from json::Fields.
 */
#include "types/requests.hpp"

namespace types {
namespace {

// A key that is always written: the value, or null when absent.
void WriteNullable(json::Writer& out, std::string_view key, const std::optional<std::string>& text) {
  // The key is written before the branch, so it is present either way, and an absent string
  // becomes null, never "".
  out.Key(key);
  if (text) {
    out.String(*text);
  } else {
    out.Null();
  }
}

// Integer form of the same rule: an absent tab id becomes null, while a present 0 or a negative
// value is written as the number.
void WriteNullable(json::Writer& out, std::string_view key, const std::optional<std::int64_t>& number) {
  out.Key(key);
  if (number) {
    out.Int(*number);
  } else {
    out.Null();
  }
}

// Keys that are left out when their value is absent, empty or 0.
void WriteIfPresent(json::Writer& out, std::string_view key, const std::optional<std::int64_t>& number) {
  // Unlike WriteIfNotZero, a present 0 is still written, so a tab id of 0 gives {"tabId":0}.
  if (number) out.Member(key, *number);
}

void WriteIfPresent(json::Writer& out, std::string_view key, const std::optional<std::string>& text) {
  // An optional holding "" is written, which is how attachmentUrl can go out as an empty string.
  if (text) out.Member(key, *text);
}

void WriteIfNotEmpty(json::Writer& out, std::string_view key, std::string_view text) {
  // Here "" means absent, so a string field set to empty is never sent.
  if (!text.empty()) out.Member(key, text);
}

void WriteIfNotEmpty(json::Writer& out, std::string_view key, const std::vector<std::string>& texts) {
  // An empty vector writes nothing rather than [], so media_ids never appears as an empty list.
  if (!texts.empty()) out.Member(key, texts);
}

void WriteIfNotZero(json::Writer& out, std::string_view key, std::int64_t number) {
  // Only an exact 0 is skipped; negative counts are written.
  if (number != 0) out.Member(key, number);
}

}  // namespace

// ---- writing ---------------------------------------------------------------------

void WriteJSON(json::Writer& out, const QuerySearchTimelineRequest& p) {
  // Every key of this record can be left out, so a default record writes {}.
  out.BeginObject();
  WriteIfPresent(out, "tabId", p.TabID);
  WriteIfNotEmpty(out, "query", p.Query);
  WriteIfNotEmpty(out, "cursor", p.Cursor);
  WriteIfNotZero(out, "count", p.Count);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const QueryUserProfileRequest& p) {
  out.BeginObject();
  // screenName is written even when empty, and tabId follows as the number or null.
  out.Member("screenName", p.ScreenName);
  WriteNullable(out, "tabId", p.TabID);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const QueryUserTweetsRequest& p) {
  out.BeginObject();
  out.Member("userId", p.UserID);
  WriteIfPresent(out, "tabId", p.TabID);
  WriteIfNotEmpty(out, "cursor", p.Cursor);
  WriteIfNotZero(out, "count", p.Count);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const QueryTweetDetailRequest& p) {
  out.BeginObject();
  out.Member("tweetId", p.TweetID);
  WriteNullable(out, "tabId", p.TabID);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const QueryTweetRepliesRequest& p) {
  out.BeginObject();
  out.Member("tweetId", p.TweetID);
  WriteNullable(out, "tabId", p.TabID);
  WriteIfNotEmpty(out, "cursor", p.Cursor);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const ExecActionRequest& p) {
  out.BeginObject();
  // The first five keys are always present, with the optionals as null. media_ids follows only
  // when non-empty, and attachmentUrl only when the optional is set.
  out.Member("action", p.Action);
  WriteNullable(out, "tweetId", p.TweetID);
  WriteNullable(out, "userId", p.UserID);
  WriteNullable(out, "tabId", p.TabID);
  WriteNullable(out, "text", p.Text);
  WriteIfNotEmpty(out, "media_ids", p.MediaIDs);
  WriteIfPresent(out, "attachmentUrl", p.AttachmentURL);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const OpenTabRequest& p) {
  out.BeginObject();
  out.Member("path", p.Path);
  WriteIfNotEmpty(out, "instanceId", p.InstanceID);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const CloseTabRequest& p) {
  out.BeginObject();
  // TabID is a plain int64 here, so a default record sends tabId 0 rather than null.
  out.Member("tabId", p.TabID);
  WriteIfNotEmpty(out, "instanceId", p.InstanceID);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const NavigateTabRequest& p) {
  out.BeginObject();
  // Unlike open tab, tabId comes before path here, and the written bytes follow this order.
  WriteNullable(out, "tabId", p.TabID);
  out.Member("path", p.Path);
  WriteIfNotEmpty(out, "instanceId", p.InstanceID);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const SendMessagePromptPayload& p) {
  out.BeginObject();
  // All three keys are always written, so the receiver sees an unused prompt, conversation or
  // model as null rather than a missing key.
  WriteNullable(out, "prompt", p.Prompt);
  WriteNullable(out, "conversationId", p.ConversationID);
  WriteNullable(out, "model", p.Model);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const ExecuteTaskRequestPayload& p) {
  out.BeginObject();
  // Member returns the writer, so the three always-written strings can be chained. The nested
  // payload then goes through Key and the record's own WriteJSON before timeout is written.
  out.Member("taskId", p.TaskID).Member("platform", p.Platform).Member("action", p.Action);
  out.Key("payload");
  WriteJSON(out, p.Payload);
  WriteNullable(out, "timeout", p.Timeout);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const NavigateToPlatformPayload& p) {
  out.BeginObject();
  out.Member("platform", p.Platform);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const StartTaskRequest& p) {
  out.BeginObject();
  out.Member("taskId", p.TaskID).Member("taskKind", p.TaskKind);
  WriteIfNotEmpty(out, "inputRef", p.InputRef);
  // params is always written, as {} when empty. A std::map iterates in ascending key order, so the
  // keys come out sorted by bytes whatever order they were inserted in.
  out.Key("params").Map(p.Params);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const CancelTaskRequest& p) {
  out.BeginObject();
  out.Member("taskId", p.TaskID);
  out.EndObject();
}

// ---- reading ---------------------------------------------------------------------

Status ReadJSON(std::string_view value, ExecActionRequest& p) {
  json::Fields fields;
  // Text binds plain and optional strings alike; for the optionals, a missing or null key leaves
  // them absent.
  fields.Text("action", p.Action).Text("tweetId", p.TweetID).Text("userId", p.UserID);
  // media_ids is bound under its snake-case name only, so a camel-case mediaIds in a body is an
  // unknown key and is ignored.
  fields.Int("tabId", p.TabID).Text("text", p.Text).Texts("media_ids", p.MediaIDs);
  fields.Text("attachmentUrl", p.AttachmentURL);
  return fields.ReadFrom(value);
}

Status ReadJSON(std::string_view value, OpenTabRequest& p) {
  json::Fields fields;
  fields.Text("path", p.Path).Text("instanceId", p.InstanceID);
  return fields.ReadFrom(value);
}

Status ReadJSON(std::string_view value, CloseTabRequest& p) {
  json::Fields fields;
  // TabID is a plain int64, so a missing tabId reads as 0, the same as an explicit 0.
  fields.Int("tabId", p.TabID).Text("instanceId", p.InstanceID);
  return fields.ReadFrom(value);
}

Status ReadJSON(std::string_view value, NavigateTabRequest& p) {
  json::Fields fields;
  fields.Int("tabId", p.TabID).Text("path", p.Path).Text("instanceId", p.InstanceID);
  return fields.ReadFrom(value);
}

Status ReadJSON(std::string_view value, PluginInvokeBody& p) {
  json::Fields fields;
  fields.Text("messageType", p.MessageType).Text("instanceId", p.InstanceID);
  // Raw keeps the payload's own text instead of reading it into a record, so numbers beyond int64
  // or double range keep their digits.
  fields.Raw("payload", p.Payload).Int("timeoutMs", p.TimeoutMs);
  return fields.ReadFrom(value);
}

Status ReadJSON(std::string_view value, SendMessageBody& p) {
  json::Fields fields;
  // The body key conversationId fills the member ConvID; the two names differ.
  fields.Text("platform", p.Platform).Text("prompt", p.Prompt).Text("conversationId", p.ConvID);
  fields.Text("model", p.Model).Int("timeoutMs", p.TimeoutMs);
  return fields.ReadFrom(value);
}

Status ReadJSON(std::string_view value, NewConversationBody& p) {
  json::Fields fields;
  fields.Text("platform", p.Platform).Text("model", p.Model).Int("timeoutMs", p.TimeoutMs);
  return fields.ReadFrom(value);
}

Status ReadJSON(std::string_view value, NavigateToPlatformPayload& p) {
  json::Fields fields;
  // Only platform is bound, so any other key, such as model, is ignored.
  fields.Text("platform", p.Platform);
  return fields.ReadFrom(value);
}

}  // namespace types
