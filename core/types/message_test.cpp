/*
 * Tests how envelopes are encoded, how Peek reads a frame on the first pass, how hello and
 * task-event payloads decode, and which types count as replies. The encoding checks compare whole
 * output strings, so they fix both the key order and the escaping the JSON writer produces. The
 * decoding checks go through DecodeMessage and Peek, which both follow the json::Fields rules:
 * exact or case-insensitive key matching, and null or a missing key leaving a field empty. Each
 * test builds its own values and shares no state with the others.
 */
#include "types/message.hpp"

#include <gtest/gtest.h>

namespace types {
namespace {

// The keys come out as id, type, source, target, timestamp, payload, in the order the struct
// declares them, and an EmptyPayload is written as {} rather than null.
TEST(Envelope, PongHasTheSixKeysInOrder) {
  Message<EmptyPayload> pong{"p1", std::string(TypePong), std::string(SourceCore), "wrenfold", 1700000000123, {}};
  EXPECT_EQ(Encode(pong).value(),
            R"({"id":"p1","type":"pong","source":"TarnlinkCore","target":"wrenfold","timestamp":1700000000123,"payload":{}})");
}

// A default envelope still writes every key, strings as "" and the timestamp as 0, so a receiver
// never meets a frame with fewer than six keys.
TEST(Envelope, EmptyFieldsAreStillWritten) {
  EXPECT_EQ(Encode(Message<EmptyPayload>{}).value(),
            R"({"id":"","type":"","source":"","target":"","timestamp":0,"payload":{}})");
}

// The five ack fields are given by position in declared order, and the expected text shows them
// written in that same order under camel-case keys.
TEST(Envelope, HelloAckPayload) {
  Message<ServerHelloAckPayload> ack{"h1", std::string(TypeServerHelloAck), std::string(SourceCore), "cobaltfin", 5,
                                     {"mirexa-tarnlink", "v1", "TarnlinkCore", "0.1.0", 20000}};
  EXPECT_EQ(Encode(ack).value(),
            R"({"id":"h1","type":"server.hello_ack","source":"TarnlinkCore","target":"cobaltfin","timestamp":5,)"
            R"("payload":{"protocolName":"mirexa-tarnlink","protocolVersion":"v1","serverName":"TarnlinkCore",)"
            R"("serverVersion":"0.1.0","heartbeatIntervalMs":20000}})");
}

// A default hello leaves out the empty instanceId but still writes capabilities as an empty array.
// Once InstanceID and Incognito are set, both appear, with the still-empty instanceName dropped
// between them and a false incognito written rather than skipped. The failed event's empty Phase
// is dropped, so state runs straight into errorCode.
TEST(Envelope, OptionalPayloadKeysAreLeftOutWhenEmpty) {
  Message<ClientHelloPayload> hello;
  EXPECT_EQ(Encode(hello).value().find("instanceId"), std::string::npos);
  EXPECT_NE(Encode(hello).value().find(R"("capabilities":[])"), std::string::npos);
  hello.Payload.InstanceID = "i1";
  hello.Payload.Incognito = false;
  EXPECT_NE(Encode(hello).value().find(R"("instanceId":"i1","incognito":false})"), std::string::npos);

  Message<TaskFailedEvent> failed;
  failed.Payload = {"t", "failed", "", "E", "m"};
  EXPECT_NE(Encode(failed).value().find(R"({"taskId":"t","state":"failed","errorCode":"E","errorMessage":"m"})"),
            std::string::npos);
}

TEST(Envelope, RawMessagePassesTheCallersValue) {
  RawMessage invoke{"invoke_1", "custom.thing", std::string(SourceInvoke), "cobaltfin", 9,
                    " { \"id\" : 1234567890123456789 , \"html\": \"<b>\" } "};
  EXPECT_EQ(Encode(invoke).value(),
            R"({"id":"invoke_1","type":"custom.thing","source":"mirexa","target":"cobaltfin","timestamp":9,)"
            R"("payload":{"id":1234567890123456789,"html":"\u003cb\u003e"}})");
  invoke.Payload.clear();
  EXPECT_NE(Encode(invoke).value().find(R"("payload":null})"), std::string::npos);
  invoke.Payload = "{not json";
  EXPECT_FALSE(Encode(invoke).ok());
}

TEST(Peek, ReadsIdAndTypeOnly) {
  struct Case {
    std::string_view frame;
    bool ok;
    std::string_view id;
    std::string_view type;
  };
  // Peek binds only id and type. Their keys match in any letter case, and a null frame or null id
  // gives empty strings. Keys it does not bind, such as the numeric source, are never
  // type-checked. Two values in a row, an array, a numeric id, empty text or non-JSON all fail.
  const Case cases[] = {
      {R"({"id":"p1","type":"ping","payload":{"x":[1,2]}})", true, "p1", "ping"},
      {R"({"ID":"x","TYPE":"ping"})", true, "x", "ping"},
      {"null", true, "", ""},
      {R"({"id":null})", true, "", ""},
      {R"({"type":"reply","id":"r","source":5})", true, "r", "reply"},  // other keys are not read
      {R"({"id":"a"} {"id":"b"})", false, "", ""},
      {R"([{"id":"a"}])", false, "", ""},
      {R"({"id":7})", false, "", ""},
      {"", false, "", ""},
      {"not json", false, "", ""},
  };
  for (const Case& c : cases) {
    const auto peek = Peek(c.frame);
    ASSERT_EQ(peek.ok(), c.ok) << c.frame;
    // A failing case has no id or type to compare, so only ok() is checked for it.
    if (!c.ok) continue;
    EXPECT_EQ(peek->ID, c.id);
    EXPECT_EQ(peek->Type, c.type);
  }
}

TEST(Hello, CapabilitiesRules) {
  auto missing = DecodeMessage<ClientHelloPayload>(R"({"id":"h","type":"client.hello","payload":{"clientName":"w"}})");
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->Payload.Capabilities.empty());
  EXPECT_EQ(missing->Payload.ClientName, "w");
  // This asserts that the optional is empty when the key is missing, not that it holds false.
  EXPECT_FALSE(missing->Payload.Incognito);

  // A string where an array is expected fails the read, and the error message names the offending
  // key.
  auto text = DecodeMessage<ClientHelloPayload>(R"({"id":"h","type":"client.hello","payload":{"capabilities":"all"}})");
  ASSERT_FALSE(text.ok());
  EXPECT_NE(text.error().Message().find("capabilities"), std::string::npos);

  // The mixed-case InstanceId still fills InstanceID, because a key with no exact match is matched
  // without regard to letter case.
  auto full = DecodeMessage<ClientHelloPayload>(
      R"({"id":"h","type":"client.hello","timestamp":1,"payload":{"clientName":"cobaltfin","InstanceId":"i-1",)"
      R"("instanceName":"Work","capabilities":["a","b"],"incognito":true}})");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->Payload.InstanceID, "i-1");
  EXPECT_EQ(full->Payload.InstanceName, "Work");
  EXPECT_EQ(full->Payload.Capabilities, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(full->Payload.Incognito, true);
}

TEST(TaskEvents, PhaseMayBeMissingAndStateHoldsAnything) {
  auto failed = DecodeMessage<TaskFailedEvent>(
      R"({"type":"event.task_failed","payload":{"taskId":"task_1","state":"whatever","errorCode":"X","errorMessage":"m"}})");
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(failed->Payload.Phase, "");
  EXPECT_EQ(failed->Payload.State, "whatever");

  // A frame holding only a payload key still decodes, and the envelope fields stay empty.
  auto progress = DecodeMessage<TaskProgressEvent>(R"({"payload":{"taskId":"t","progress":0.75}})");
  ASSERT_TRUE(progress.ok());
  EXPECT_EQ(progress->Payload.Progress, 0.75);
  // A string progress fails, and so does the fractional timestamp, because Timestamp is an int64
  // and 1.5 is not an integer.
  EXPECT_FALSE(DecodeMessage<TaskProgressEvent>(R"({"payload":{"progress":"half"}})").ok());
  EXPECT_FALSE(DecodeMessage<TaskProgressEvent>(R"({"timestamp":1.5})").ok());
}

TEST(Catalogue, RepliesAreEveryOtherType) {
  for (std::string_view type : {TypeClientHello, TypePing, TypeTaskProgress, TypeTaskCompleted, TypeTaskFailed,
                                TypeTaskCancelled}) {
    EXPECT_FALSE(IsReplyType(type)) << type;
  }
  // IsReplyType compares exactly. A different letter case or the empty string matches none of the
  // six excluded types, so each of these counts as a reply.
  for (std::string_view type : {"request.query_home_timeline", "response.error", "PING", "Client.Hello", ""}) {
    EXPECT_TRUE(IsReplyType(type)) << type;
  }
}

}  // namespace
}  // namespace types
