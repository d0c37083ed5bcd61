/*
 * Tests the request records in both directions. It checks the exact bytes each WriteJSON produces
 * for full and default records, the envelopes around them, and REST bodies read through DecodeBody
 * and written back as they would be sent. The helpers Written, Resent and ReadFailure turn each
 * check into a string or a Status, so the cases fit in tables whose loops name the failing case.
 * Read failures must quote the offending key in the record's own spelling. The invoke cases check
 * that a raw payload moves from body to envelope with its digits intact.
 */
#include "types/requests.hpp"

#include <gtest/gtest.h>

namespace types {
namespace {

template <class R>
std::string Written(const R& record) {
  json::Writer out;
  WriteJSON(out, record);
  auto text = std::move(out).Finish();
  return text.ok() ? std::move(text).value() : "error: " + text.error().Message();
}

// A body read as the route reads it and written back as the payload it sends.
template <class R>
std::string Resent(std::string_view body) {
  // The body goes through DecodeBody, so a malformed whole body fails here before any field is
  // read.
  auto record = DecodeBody<R>(body);
  return record.ok() ? Written(*record) : "error: " + record.error().Message();
}

template <class R>
Status ReadFailure(std::string_view body) {
  auto record = DecodeBody<R>(body);
  // A successful read returns an empty Status, which the table loop then reports as a missing
  // failure.
  if (record.ok()) return std::nullopt;
  return record.error();
}

TEST(RequestPayloads, WrittenBytesOfFullAndEmptyRecords) {
  struct Case {
    std::string_view name;
    std::string written;
    std::string_view expected;
  };
  const Case cases[] = {
      {"search, every field", Written(QuerySearchTimelineRequest{7, "from:a <b>", "c1", 20}),
       R"({"tabId":7,"query":"from:a \u003cb\u003e","cursor":"c1","count":20})"},
      {"search without parameters", Written(QuerySearchTimelineRequest{std::nullopt, "", "", 20}), R"({"count":20})"},
      {"timeline with tab 0", Written(QuerySearchTimelineRequest{0, "", "", 0}), R"({"tabId":0})"},
      {"search, empty", Written(QuerySearchTimelineRequest{}), "{}"},

      {"user profile", Written(QueryUserProfileRequest{"a", -3}), R"({"screenName":"a","tabId":-3})"},
      {"user profile, empty", Written(QueryUserProfileRequest{}), R"({"screenName":"","tabId":null})"},

      {"user tweets", Written(QueryUserTweetsRequest{"44196397", 2, "c", 5000}),
       R"({"userId":"44196397","tabId":2,"cursor":"c","count":5000})"},
      {"user tweets, empty", Written(QueryUserTweetsRequest{}), R"({"userId":""})"},

      {"tweet detail", Written(QueryTweetDetailRequest{"123", 1}), R"({"tweetId":"123","tabId":1})"},
      {"tweet detail, empty", Written(QueryTweetDetailRequest{}), R"({"tweetId":"","tabId":null})"},

      {"tweet replies", Written(QueryTweetRepliesRequest{"123", 1, "cur"}),
       R"({"tweetId":"123","tabId":1,"cursor":"cur"})"},
      {"tweet replies, empty", Written(QueryTweetRepliesRequest{}), R"({"tweetId":"","tabId":null})"},

      {"exec action, every field",
       Written(ExecActionRequest{"quote_tweet", "1", "2", 3, "hi", {"m1", "m2"}, "https://x.com/a/status/1"}),
       R"({"action":"quote_tweet","tweetId":"1","userId":"2","tabId":3,"text":"hi","media_ids":["m1","m2"],)"
       R"("attachmentUrl":"https://x.com/a/status/1"})"},
      {"exec action, empty attachment url present",
       Written(ExecActionRequest{"post_tweet", std::nullopt, std::nullopt, std::nullopt, "hi", {}, ""}),
       R"({"action":"post_tweet","tweetId":null,"userId":null,"tabId":null,"text":"hi","attachmentUrl":""})"},
      {"exec action, empty", Written(ExecActionRequest{}),
       R"({"action":"","tweetId":null,"userId":null,"tabId":null,"text":null})"},

      {"open tab", Written(OpenTabRequest{"/home", "B"}), R"({"path":"/home","instanceId":"B"})"},
      {"open tab, empty", Written(OpenTabRequest{}), R"({"path":""})"},
      {"close tab", Written(CloseTabRequest{9, "B"}), R"({"tabId":9,"instanceId":"B"})"},
      {"close tab, empty", Written(CloseTabRequest{}), R"({"tabId":0})"},
      {"navigate tab", Written(NavigateTabRequest{4, "/explore", "B"}),
       R"({"tabId":4,"path":"/explore","instanceId":"B"})"},
      {"navigate tab, empty", Written(NavigateTabRequest{}), R"({"tabId":null,"path":""})"},

      {"execute task, prompt",
       Written(ExecuteTaskRequestPayload{"task_api_0a1b2c3d", "chatgpt", "send_message", {"hi", "c1", "gpt-4o"}, 210000}),
       R"({"taskId":"task_api_0a1b2c3d","platform":"chatgpt","action":"send_message",)"
       R"("payload":{"prompt":"hi","conversationId":"c1","model":"gpt-4o"},"timeout":210000})"},
      {"execute task, prompt only",
       Written(ExecuteTaskRequestPayload{"task_api_1", "", "send_message", {"", std::nullopt, std::nullopt}, 210000}),
       R"({"taskId":"task_api_1","platform":"","action":"send_message",)"
       R"("payload":{"prompt":"","conversationId":null,"model":null},"timeout":210000})"},
      {"execute task, new conversation",
       Written(ExecuteTaskRequestPayload{
           "task_api_newconv_2", "grok", "new_conversation", {std::nullopt, std::nullopt, "grok-3"}, 30000}),
       R"({"taskId":"task_api_newconv_2","platform":"grok","action":"new_conversation",)"
       R"("payload":{"prompt":null,"conversationId":null,"model":"grok-3"},"timeout":30000})"},
      {"execute task, empty", Written(ExecuteTaskRequestPayload{}),
       R"({"taskId":"","platform":"","action":"",)"
       R"("payload":{"prompt":null,"conversationId":null,"model":null},"timeout":null})"},

      {"navigate to platform", Written(NavigateToPlatformPayload{"gemini"}), R"({"platform":"gemini"})"},
      {"navigate to platform, empty", Written(NavigateToPlatformPayload{}), R"({"platform":""})"},
  };
  // Each written string was produced when the array was built, so the loop only compares.
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

TEST(RequestPayloads, EnvelopeEncodesThePayloadRecord) {
  // The {} for the tab id leaves the optional absent, so the envelope carries tabId null.
  const Message<QueryUserProfileRequest> profile{"http_user_profile_0a1b2c3d", std::string(TypeQueryUserProfile),
                                                 std::string(SourceCore), "wrenfold", 1700000000123, {"a", {}}};
  EXPECT_EQ(Encode(profile).value(),
            R"({"id":"http_user_profile_0a1b2c3d","type":"request.query_user_profile","source":"TarnlinkCore",)"
            R"("target":"wrenfold","timestamp":1700000000123,"payload":{"screenName":"a","tabId":null}})");

  const Message<NavigateToPlatformPayload> navigate{"http_navigate_1", std::string(TypeNavigateToPlatform),
                                                    std::string(SourceCore), "cobaltfin", 5, {"grok"}};
  EXPECT_EQ(Encode(navigate).value(),
            R"({"id":"http_navigate_1","type":"request.navigate_to_platform","source":"TarnlinkCore",)"
            R"("target":"cobaltfin","timestamp":5,"payload":{"platform":"grok"}})");
}

TEST(RequestBodies, ReadAndSentOnWithTheRecordsKeys) {
  struct Case {
    // Each case holds a pointer to its own instantiation of Resent, so one table can mix record
    // types.
    std::string (*resend)(std::string_view body);
    std::string_view body;
    std::string_view sent;
  };
  // Keys arrive in any letter case and leave in the record's spelling. Unknown keys are dropped:
  // mediaIds, extra, and tabId on the open-tab body. A null optional or list leaves it absent or
  // empty, and a body of plain null reads as a default record. The close and navigate cases carry
  // the int64 minimum and maximum through unchanged, and an explicit tab id of 0 survives as 0
  // while the empty instanceId is dropped.
  const Case cases[] = {
      {Resent<ExecActionRequest>,
       R"({"ACTION":"like","TweetId":"1","USERID":"2","TabID":3,"Text":"hi","Media_IDs":["m1","m2"],"AttachmentURL":"u"})",
       R"({"action":"like","tweetId":"1","userId":"2","tabId":3,"text":"hi","media_ids":["m1","m2"],"attachmentUrl":"u"})"},
      // media_ids is matched in snake case only: mediaIds is an unknown key.
      {Resent<ExecActionRequest>, R"({"mediaIds":["m1"],"text":"t"})",
       R"({"action":"","tweetId":null,"userId":null,"tabId":null,"text":"t"})"},
      {Resent<ExecActionRequest>,
       R"({"tweetId":null,"tabId":null,"media_ids":null,"attachmentUrl":null,"extra":{"a":[1,"x"]}})",
       R"({"action":"","tweetId":null,"userId":null,"tabId":null,"text":null})"},
      {Resent<ExecActionRequest>, R"({"text":"t","attachmentUrl":"","media_ids":[]})",
       R"({"action":"","tweetId":null,"userId":null,"tabId":null,"text":"t","attachmentUrl":""})"},
      {Resent<ExecActionRequest>, " null ", R"({"action":"","tweetId":null,"userId":null,"tabId":null,"text":null})"},

      {Resent<OpenTabRequest>, R"({"PATH":"/home","instanceID":"B","tabId":5})", R"({"path":"/home","instanceId":"B"})"},
      {Resent<OpenTabRequest>, "{}", R"({"path":""})"},
      {Resent<CloseTabRequest>, R"({"instanceId":"B"})", R"({"tabId":0,"instanceId":"B"})"},
      {Resent<CloseTabRequest>, R"({"TabId":-9223372036854775808})", R"({"tabId":-9223372036854775808})"},
      {Resent<NavigateTabRequest>, R"({"path":"/x"})", R"({"tabId":null,"path":"/x"})"},
      {Resent<NavigateTabRequest>, R"({"tabid":0,"Path":"","instanceId":""})", R"({"tabId":0,"path":""})"},
      {Resent<NavigateTabRequest>, R"({"tabId":9223372036854775807})",
       R"({"tabId":9223372036854775807,"path":""})"},

      {Resent<NavigateToPlatformBody>, R"({"Platform":"Gemini","model":"x"})", R"({"platform":"Gemini"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.resend(c.body), c.sent) << c.body;
}

TEST(RequestBodies, WrongTypesAndMalformedBodiesFail) {
  struct Case {
    Status (*read)(std::string_view body);
    std::string_view body;
    std::string_view named;  // the quoted key the error names, when a field is at fault
  };
  // The error quotes the key in the record's spelling even when the body used another case, as
  // TabId gives "tabId". Integer fields reject strings, booleans, fractions, exponent forms such
  // as 1e3, and 9223372036854775808, one past the int64 maximum. String fields reject numbers,
  // booleans, arrays and objects. A media list must be an array of strings.
  const Case cases[] = {
      {ReadFailure<ExecActionRequest>, R"({"action":5})", R"("action")"},
      {ReadFailure<ExecActionRequest>, R"({"tweetId":1})", R"("tweetId")"},
      {ReadFailure<ExecActionRequest>, R"({"TabId":"3"})", R"("tabId")"},
      {ReadFailure<ExecActionRequest>, R"({"tabId":1.5})", R"("tabId")"},
      {ReadFailure<ExecActionRequest>, R"({"text":true})", R"("text")"},
      {ReadFailure<ExecActionRequest>, R"({"media_ids":"m1"})", R"("media_ids")"},
      {ReadFailure<ExecActionRequest>, R"({"media_ids":[1]})", R"("media_ids")"},
      {ReadFailure<ExecActionRequest>, R"({"attachmentUrl":{}})", R"("attachmentUrl")"},
      {ReadFailure<OpenTabRequest>, R"({"path":["/"]})", R"("path")"},
      {ReadFailure<OpenTabRequest>, R"({"instanceId":1})", R"("instanceId")"},
      {ReadFailure<CloseTabRequest>, R"({"tabId":"1"})", R"("tabId")"},
      {ReadFailure<CloseTabRequest>, R"({"tabId":9223372036854775808})", R"("tabId")"},
      {ReadFailure<NavigateTabRequest>, R"({"tabId":true})", R"("tabId")"},
      {ReadFailure<PluginInvokeBody>, R"({"messageType":1})", R"("messageType")"},
      {ReadFailure<PluginInvokeBody>, R"({"instanceId":false})", R"("instanceId")"},
      {ReadFailure<PluginInvokeBody>, R"({"timeoutMs":"500"})", R"("timeoutMs")"},
      {ReadFailure<PluginInvokeBody>, R"({"timeoutMs":1e3})", R"("timeoutMs")"},
      {ReadFailure<SendMessageBody>, R"({"prompt":5})", R"("prompt")"},
      {ReadFailure<SendMessageBody>, R"({"conversationId":[]})", R"("conversationId")"},
      {ReadFailure<SendMessageBody>, R"({"Model":1})", R"("model")"},
      {ReadFailure<SendMessageBody>, R"({"timeoutMs":"1000"})", R"("timeoutMs")"},
      {ReadFailure<NewConversationBody>, R"({"platform":7})", R"("platform")"},
      {ReadFailure<NewConversationBody>, R"({"timeoutMs":1.5})", R"("timeoutMs")"},
      {ReadFailure<NavigateToPlatformBody>, R"({"platform":1})", R"("platform")"},

      {ReadFailure<OpenTabRequest>, "", ""},
      {ReadFailure<ExecActionRequest>, "not json", ""},
      {ReadFailure<CloseTabRequest>, R"({"tabId":1} {"tabId":2})", ""},
      {ReadFailure<PluginInvokeBody>, R"([{"messageType":"x"}])", ""},
      {ReadFailure<SendMessageBody>, R"("hello")", ""},
      {ReadFailure<NavigateToPlatformBody>, R"({"platform":"grok")", ""},
  };
  for (const Case& c : cases) {
    const Status failure = c.read(c.body);
    ASSERT_TRUE(failure) << c.body;
    // For the malformed bodies the named text is empty, and find of an empty string returns 0, so
    // those cases only check that a failure occurred.
    EXPECT_NE(failure->Message().find(c.named), std::string::npos) << c.body << ": " << failure->Message();
  }
}

TEST(RequestBodies, AIMessageBodies) {
  // Keys in any case fill the fields, and the unknown action key is ignored despite holding a
  // number. The empty Model string is kept as a present value, not treated as absent.
  auto full = DecodeBody<SendMessageBody>(
      R"({"Platform":"gemini","PROMPT":"hi","conversationID":"c1","Model":"","TimeoutMs":1001,"action":7})");
  ASSERT_TRUE(full.ok()) << full.error().Message();
  EXPECT_EQ(*full, (SendMessageBody{"gemini", "hi", "c1", "", 1001}));

  // A null conversationId leaves ConvID absent, the same as a missing key.
  auto prompt_only = DecodeBody<SendMessageBody>(R"({"prompt":"only","conversationId":null})");
  ASSERT_TRUE(prompt_only.ok()) << prompt_only.error().Message();
  EXPECT_EQ(*prompt_only, (SendMessageBody{"", "only", std::nullopt, std::nullopt, std::nullopt}));

  // A prompt is no key of the new-conversation body, so its type does not matter.
  auto new_conversation = DecodeBody<NewConversationBody>(R"({"platform":"grok","prompt":5,"model":"m","timeoutMs":0})");
  ASSERT_TRUE(new_conversation.ok()) << new_conversation.error().Message();
  EXPECT_EQ(*new_conversation, (NewConversationBody{"grok", "m", 0}));

  auto empty = DecodeBody<NewConversationBody>("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, NewConversationBody{});
  // A missing timeoutMs stays absent rather than becoming 0, unlike the explicit 0 read in the
  // previous case.
  EXPECT_FALSE(empty->TimeoutMs);
}

TEST(RequestBodies, InvokeFieldsAndDefaults) {
  // All three keys match without regard to case, and the -1 timeout is stored as read; no default
  // wait is applied while reading.
  auto body = DecodeBody<PluginInvokeBody>(R"({"MessageType":"custom.thing","instanceid":"i-2","timeoutMS":-1})");
  ASSERT_TRUE(body.ok()) << body.error().Message();
  EXPECT_EQ(*body, (PluginInvokeBody{"custom.thing", "i-2", {}, -1}));

  // With no payload key, Payload stays a default RawValue, and the defaulted == compares the whole
  // record field by field.
  auto empty = DecodeBody<PluginInvokeBody>("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, PluginInvokeBody{});
}

TEST(RequestBodies, InvokePayloadPassesThroughByteForByte) {
  struct Case {
    std::string_view payload_member;  // as the caller writes it inside the body
    std::string_view sent;            // the envelope's payload
  };
  // The payload passes from body to envelope as compact text. Whitespace is removed, values that
  // overflow int64 or double (1e400, the 23-digit integer) and -0.0E-5 keep their exact spelling,
  // and < and > are escaped. An explicit null and a missing payload key both go out as null.
  const Case cases[] = {
      {R"("payload": { "id" : 1234567890123456789 , "big": 1e400, "html": "<b>" } ,)",
       R"({"id":1234567890123456789,"big":1e400,"html":"\u003cb\u003e"})"},
      {R"("payload":12345678901234567890123,)", "12345678901234567890123"},
      {R"("payload":-0.0E-5,)", "-0.0E-5"},
      {R"("payload":[ 1e400 , "x" ],)", R"([1e400,"x"])"},
      {R"("payload":false,)", "false"},
      {R"("payload":null,)", "null"},
      {"", "null"},
  };
  for (const Case& c : cases) {
    // Each payload member is spliced between messageType and timeoutMs, so the empty case produces
    // a body with no payload key at all.
    const std::string text =
        std::string(R"({"messageType":"custom.thing",)") + std::string(c.payload_member) + R"("timeoutMs":500})";
    auto body = DecodeBody<PluginInvokeBody>(text);
    ASSERT_TRUE(body.ok()) << text << ": " << body.error().Message();
    // Feeding the read Payload.text into a RawMessage checks the whole trip from request body to
    // outgoing frame in one assertion.
    const RawMessage invoke{"invoke_0a1b2c3d", body->MessageType, std::string(SourceInvoke), "cobaltfin", 9,
                            body->Payload.text};
    EXPECT_EQ(Encode(invoke).value(),
              R"({"id":"invoke_0a1b2c3d","type":"custom.thing","source":"mirexa","target":"cobaltfin",)"
              R"("timestamp":9,"payload":)" + std::string(c.sent) + "}")
        << text;
  }
}

TEST(TaskCommandPayloads, WrittenBytes) {
  // raw builds a params value from literal text, and .value() assumes that text is valid JSON.
  const auto raw = [](std::string_view text) { return json::RawValue::FromText(text).value(); };
  struct Case {
    std::string_view name;
    std::string written;
    std::string_view expected;
  };
  // The params keys are inserted out of order but written in ascending byte order, so the
  // capitalized Zeta precedes the lowercase keys. Each raw value loses its whitespace, keeps its
  // digits (2.50, the 19-digit seed) and has < and & escaped. An empty InputRef drops inputRef,
  // while empty Params still writes {}.
  const Case cases[] = {
      {"start, params written in byte order whatever the insertion order",
       Written(StartTaskRequest{"task_1",
                                "video.<cut>",
                                "task-store://task_1",
                                {{"totalParts", raw("3")},
                                 {"Zeta", raw("null")},
                                 {"seed", raw("1234567890123456789")},
                                 {"contentType", raw(R"("a&b")")},
                                 {"nested", raw(R"({ "z" : [1, 2.50] , "a" : "<" })")}}}),
       R"({"taskId":"task_1","taskKind":"video.\u003ccut\u003e","inputRef":"task-store://task_1",)"
       R"("params":{"Zeta":null,"contentType":"a\u0026b","nested":{"z":[1,2.50],"a":"\u003c"},)"
       R"("seed":1234567890123456789,"totalParts":3}})"},
      {"start without an input reference", Written(StartTaskRequest{"task_2", "k", "", {{"x", raw("1")}}}),
       R"({"taskId":"task_2","taskKind":"k","params":{"x":1}})"},
      {"start, empty", Written(StartTaskRequest{}), R"({"taskId":"","taskKind":"","params":{}})"},
      {"cancel", Written(CancelTaskRequest{"task_3"}), R"({"taskId":"task_3"})"},
      {"cancel, empty", Written(CancelTaskRequest{}), R"({"taskId":""})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

TEST(TaskCommandPayloads, EnvelopesOfTheTwoCommands) {
  // The empty params map is still written as {} inside the envelope.
  const Message<StartTaskRequest> start{"cmd-task_1", std::string(TypeStartTask), std::string(SourceCore),
                                        "wrenfold", 1700000000123, {"task_1", "k", "task-store://task_1", {}}};
  EXPECT_EQ(Encode(start).value(),
            R"({"id":"cmd-task_1","type":"request.start_task","source":"TarnlinkCore","target":"wrenfold",)"
            R"("timestamp":1700000000123,"payload":{"taskId":"task_1","taskKind":"k","inputRef":"task-store://task_1",)"
            R"("params":{}}})");

  const Message<CancelTaskRequest> cancel{"cmd-cancel-task_1", std::string(TypeCancelTask), std::string(SourceCore),
                                          "cobaltfin", 7, {"task_1"}};
  EXPECT_EQ(Encode(cancel).value(),
            R"({"id":"cmd-cancel-task_1","type":"request.cancel_task","source":"TarnlinkCore","target":"cobaltfin",)"
            R"("timestamp":7,"payload":{"taskId":"task_1"}})");
}

}  // namespace
}  // namespace types
