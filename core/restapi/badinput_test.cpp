// Bad input at the REST API, as tables: task ids and result references that
// try to leave the tasks folder, part indexes at the 64-bit limits, bodies
// with wrong-typed fields, out-of-range numbers and deep nesting, oversized
// messages both ways, hostile instance names, replies from a foreign
// connection, and missing or repeated headers.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "restapi/testing/service_fixture.hpp"
#include "restapi/testing/sim_frames.hpp"
#include "tarnlink/logbuffer.hpp"
#include "types/format.hpp"
#include "types/json.hpp"
#include "testing/log_watch.hpp"

namespace restapi {
namespace {

namespace fs = std::filesystem;
using testing::ReceivedRequest;
using testing::ServiceFixture;
using testing::TextMember;
using testing_support::HttpAnswer;
using websocket::testing::ExtensionSim;
using Headers = std::map<std::string, std::string>;

// A member of a JSON answer, decoded when it is a text; empty when absent.
std::string Member(const std::string& body, std::string_view key) {
  // An answer that is not valid JSON, or not an object, gives an empty text, as an absent member
  // does; callers cannot tell either from an empty string member.
  const std::string_view object = types::json::Trim(body);
  if (types::json::Validate(object) || types::json::KindOf(object) != types::json::Kind::Object) return {};
  const auto value = types::json::FindMember(object, key);
  if (!value) return {};
  if (types::json::KindOf(*value) == types::json::Kind::String) return types::json::DecodeString(*value);
  // A member that is not a string comes back as its raw JSON text, so a number 200 gives "200".
  return std::string(*value);
}

// Sends `text` as it is on a new connection and reads one answer.
HttpAnswer RawExchange(unsigned short port, const std::string& text) {
  namespace http = boost::beast::http;
  // `ok` stays false unless a whole response is parsed; a failed connect, write or read fills only
  // `error`.
  HttpAnswer answer;
  // A private io_context used synchronously on this thread, so the raw exchange needs none of the
  // runtime's threads.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  // The shared error code carries the first failure: nothing is written unless the connect worked,
  // and nothing is read unless the write did.
  if (!ec) boost::asio::write(socket, boost::asio::buffer(text), ec);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Without a body limit, an answer of any size is read whole instead of failing the parse.
  parser.body_limit(boost::none);
  if (!ec) http::read(socket, buffer, parser, ec);
  if (ec) {
    answer.error = ec.message();
    return answer;
  }
  auto response = parser.release();
  answer.ok = true;
  answer.status = response.result_int();
  // Repeated header names collapse in the map, so the last value of a name is the one kept.
  for (const auto& field : response) answer.headers[std::string(field.name_string())] = std::string(field.value());
  answer.body = response.body();
  return answer;
}

// Every file below `root`, as paths relative to it.
std::set<std::string> FilesBelow(const fs::path& root) {
  std::set<std::string> files;
  std::error_code ec;
  // The error_code form ends the walk quietly on a missing root or an unreadable entry, and the
  // set keeps what was read up to then.
  for (fs::recursive_directory_iterator entry(root, ec), end; !ec && entry != end; entry.increment(ec)) {
    // Only non-directories are kept, so a new empty folder does not change the comparison.
    if (!entry->is_directory()) files.insert(fs::relative(entry->path(), root).string());
  }
  return files;
}

// A JSON array nested `depth` levels deep: Nested(3) is "[[[]]]".
std::string Nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class RestBadInputTest : public ServiceFixture {
 protected:
  HttpAnswer Call(const std::string& method, const std::string& target, const std::string& body = {},
                  const Headers& headers = {}) {
    return Client().Request(method, target, body, headers);
  }

  // Creates a task for `instance` and returns its taskId, which is empty when the answer has none;
  // a non-200 answer is recorded as a failure but does not stop the test.
  std::string CreateTask(const std::string& instance = "owner") {
    const HttpAnswer created = Call("POST", "/api/v1/tasks",
                                    R"({"clientName":"wrenfold","instanceId":")" + instance + R"(","taskKind":"k"})");
    EXPECT_EQ(created.status, 200u) << created.body;
    return Member(created.body, "taskId");
  }

  // The caller identity that the task routes in these tables compare with the task's owner.
  static Headers OwnerHeaders() { return {{"X-Client-Name", "wrenfold"}, {"X-Instance-ID", "owner"}}; }
};

// ---- paths that try to leave the tasks folder -----------------------------------------------

TEST_F(RestBadInputTest, TaskIdsThatTryToLeaveTheTasksFolderTouchNothingOutsideIt) {
  ConnectInstance({.instanceID = "owner"});
  // Something outside the tasks folder that a path escape would reach.
  fs::create_directories(TasksDir());
  // The file name matches the part path, and the file sits one level above the tasks folder, where
  // an escape through ".." in a task id would land.
  std::ofstream(TasksDir().parent_path() / "input") << "outside";
  // The snapshot is compared after all cases, so a case that adds, removes or renames any file
  // below tasksRoot_ fails the test.
  const std::set<std::string> before = FilesBelow(tasksRoot_);

  struct Case {
    std::string method;
    std::string idText;  // as written in the path
    std::string tail;    // after the id
    unsigned status;
    std::string code;    // empty: not a task answer (the multiplexer's 301 or 404)
    std::string detail;
  };
  // Built with an explicit length so that the NUL stays inside the text; a plain literal would end
  // at it.
  const std::string nul("a\0b", 3);
  // Each id is written percent-encoded in the target, so the server decodes it before the
  // multiplexer cleans the path and a route parses it.
  const Case cases[] = {
      // ".." in any spelling is cleaned away by the multiplexer before a route runs.
      {"PUT", "..", "/input/0", 301, "", ""},
      {"PUT", "%2e%2e", "/input/0", 301, "", ""},
      {"POST", "%2E%2E", "/seal", 301, "", ""},
      {"GET", "..%2F..%2Fetc", "/result", 301, "", ""},
      // An encoded slash becomes a real one: another path, no task operation.
      {"PUT", "a%2Fb", "/input/0", 404, "NOT_FOUND", "Endpoint not implemented"},
      {"POST", "a%2Fb", "/seal", 404, "NOT_FOUND", "Endpoint not implemented"},
      // A backslash or NUL is one path piece: refused as an id, never a file name.
      {"POST", "a%5Cb", "/seal", 500, "SEAL_FAILED", R"(invalid task id "a\\b")"},
      {"POST", "a%00b", "/seal", 500, "SEAL_FAILED", R"(invalid task id "a\x00b")"},
      {"PUT", "a%5Cb", "/input/0", 409, "INVALID_STATE", "task a\\b not found"},
      {"PUT", "a%00b", "/input/0", 409, "INVALID_STATE", "task " + nul + " not found"},
      {"GET", "a%5Cb", "/input/0", 404, "NOT_FOUND", "task a\\b not found"},
      {"POST", "a%5Cb", "/result", 404, "NOT_FOUND", "task a\\b not found"},
      {"GET", "a%00b", "/result", 404, "NOT_FOUND", "task " + nul + " not found"},
      {"POST", "a%5Cb", "/start", 404, "TASK_NOT_FOUND", "task a\\b not found"},
      {"GET", "a%5Cb", "", 404, "NOT_FOUND", "task a\\b not found"},
  };
  for (const Case& c : cases) {
    const std::string target = "/api/v1/tasks/" + c.idText + c.tail;
    // POST routes are sent a JSON body and the others raw bytes.
    const HttpAnswer answer = Call(c.method, target, c.method == "POST" ? "{}" : "bytes", OwnerHeaders());
    // A transport failure stops the test here, because the status checks after it would mean
    // nothing.
    ASSERT_TRUE(answer.ok) << target << ": " << answer.error;
    EXPECT_EQ(answer.status, c.status) << c.method << " " << target << ": " << answer.body;
    // Cases with an empty code are answered by the multiplexer, whose plain-text 301 and 404
    // bodies carry no code member.
    if (!c.code.empty()) {
      EXPECT_EQ(Member(answer.body, "code"), c.code) << target;
      EXPECT_EQ(Member(answer.body, "detail"), c.detail) << target;
    }
  }
  EXPECT_EQ(FilesBelow(tasksRoot_), before);
}

TEST_F(RestBadInputTest, ResultReferencesThatTryToLeaveTheResultFolderAreRefused) {
  auto owner = ConnectInstance({.instanceID = "owner"});
  fs::create_directories(TasksDir());
  // A file beside the tasks folder that an escaping result reference would read; its text
  // "outside" must never appear in an answer.
  std::ofstream(TasksDir().parent_path() / "secret") << "outside";

  struct Case {
    std::string reference;  // JSON text inside the quotes; %s: the task id
    std::string detail;     // %s: the task id
  };
  // Sprintf puts the task id in place of each %s, and "%%" becomes "%", so "%%2e%%2e" is sent as
  // the literal "%2e%2e".
  const Case cases[] = {
      {"task-result://%s/../../secret", "invalid result reference format: task-result://%s/../../secret"},
      {"task-result://%s/..", R"(invalid result file name ".." in reference task-result://%s/..)"},
      {"task-result://../secret", "resultRef mismatch: task %s vs associated ref .."},
      {R"(task-result://%s/a\\b)", R"(invalid result file name "a\\b" in reference task-result://%s/a\b)"},
      {R"(task-result://%s/a\u0000b)", std::string(R"(invalid result file name "a\x00b" in reference task-result://%s/a)") +
                                           std::string(1, '\0') + "b"},
      {"task-result://%s/%%2e%%2e", "result reference task-result://%s/%%2e%%2e is missing from disk"},
      {"file:///etc/passwd", "invalid result reference prefix: file:///etc/passwd"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh task, taken through input, seal and start so that a completion event
    // is accepted for it.
    const std::string id = CreateTask();
    ASSERT_EQ(Call("PUT", "/api/v1/tasks/" + id + "/input/0", "x").status, 200u);
    ASSERT_EQ(Call("POST", "/api/v1/tasks/" + id + "/seal", R"({"totalParts":1})").status, 200u);
    ASSERT_EQ(Call("POST", "/api/v1/tasks/" + id + "/start").status, 200u);
    // The reference is pasted into raw JSON text, so its backslash escapes are decoded by the
    // hub's JSON reader.
    owner->SendEnvelope("event.task_completed",
                        types::Sprintf(R"({"taskId":"%s","resultRef":")", id) + types::Sprintf(c.reference, id) + "\"}");
    // The ping's reply shows that the hub has handled the completion event sent before it on the
    // same connection.
    ASSERT_TRUE(owner->WaitForID(owner->SendPing()));
    // The bad reference does not stop completion; it is refused only when the result is read.
    ASSERT_EQ(Member(Call("GET", "/api/v1/tasks/" + id).body, "state"), "completed") << c.reference;

    const HttpAnswer answer = Call("GET", "/api/v1/tasks/" + id + "/result");
    EXPECT_EQ(answer.status, 500u) << c.reference;
    EXPECT_EQ(Member(answer.body, "code"), "READ_FAILED") << c.reference;
    EXPECT_EQ(Member(answer.body, "detail"), types::Sprintf(c.detail, id)) << c.reference;
    EXPECT_EQ(answer.body.find("outside"), std::string::npos);
  }
}

// ---- part indexes ---------------------------------------------------------------------------

TEST_F(RestBadInputTest, PartIndexesAtTheSixtyFourBitLimits) {
  // One task serves all cases, so the accepted parts pile up in its input folder.
  const std::string id = CreateTask();
  struct Case {
    std::string index;
    bool accepted;           // stored as a part, or refused with INVALID_PART_INDEX
    std::string fileName;    // the part file when accepted
  };
  // 9223372036854775807 and -9223372036854775808 are the int64 limits and pass, while one past
  // either is refused; so are exponents, hex, spaces, doubled or lone signs, an empty index and a
  // non-ASCII digit.
  const Case cases[] = {
      {"9223372036854775807", true, "part_9223372036854775807"},
      {"+9223372036854775807", true, "part_9223372036854775807"},
      {"-9223372036854775808", true, "part_-9223372036854775808"},
      {"9223372036854775808", false, ""},
      {"-9223372036854775809", false, ""},
      {"18446744073709551616", false, ""},
      {"99999999999999999999999999999999", false, ""},
      {"1e3", false, ""},
      {"0x10", false, ""},
      {"%201", false, ""},
      {"1%20", false, ""},
      {"--1", false, ""},
      {"+-1", false, ""},
      {"-", false, ""},
      {"", false, ""},
      {"%EF%BC%91", false, ""},  // a full-width digit one
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = Call("PUT", "/api/v1/tasks/" + id + "/input/" + c.index, "bytes of " + c.index);
    ASSERT_TRUE(answer.ok) << answer.error;
    if (c.accepted) {
      EXPECT_EQ(answer.status, 200u) << c.index << ": " << answer.body;
      // The file name comes from the parsed value, so "+9223372036854775807" writes the same part
      // file as the plain form.
      EXPECT_TRUE(fs::exists(TasksDir() / id / "input" / c.fileName)) << c.index;
    } else {
      EXPECT_EQ(answer.status, 400u) << c.index << ": " << answer.body;
      EXPECT_EQ(Member(answer.body, "code"), "INVALID_PART_INDEX") << c.index;
      EXPECT_EQ(Member(answer.body, "detail"), "partIndex must be an integer") << c.index;
    }
  }

  // Read back after sealing two parts: the limits are out of bounds, one
  // beyond them is not a number at all.
  ConnectInstance({.instanceID = "owner"});
  ASSERT_EQ(Call("POST", "/api/v1/tasks/" + id + "/seal", R"({"totalParts":2})").status, 200u);
  const std::string outOfBounds = "task " + id + " partIndex %s is out of bounds (total parts expected 2)";
  // Indexes that parse as int64 reach the bounds check against the two sealed parts and get 500;
  // those one past the limits fail parsing and get 400.
  for (const std::string index : {"9223372036854775807", "-9223372036854775808"}) {
    const HttpAnswer answer = Call("GET", "/api/v1/tasks/" + id + "/input/" + index, "", OwnerHeaders());
    EXPECT_EQ(answer.status, 500u) << index;
    EXPECT_EQ(Member(answer.body, "detail"), types::Sprintf(outOfBounds, index)) << index;
  }
  for (const std::string index : {"9223372036854775808", "-9223372036854775809"}) {
    const HttpAnswer answer = Call("GET", "/api/v1/tasks/" + id + "/input/" + index, "", OwnerHeaders());
    EXPECT_EQ(answer.status, 400u) << index;
    EXPECT_EQ(Member(answer.body, "code"), "INVALID_PART_INDEX") << index;
  }
}

// ---- bodies -----------------------------------------------------------------------------------

TEST_F(RestBadInputTest, WrongTypedFieldsAndOutOfRangeNumbersAreRefusedBeforeAnythingIsSent) {
  // Two connected extensions, so any request passed on by mistake would show up in one of them.
  auto cobaltfin = ConnectInstance({.clientName = "cobaltfin", .instanceID = "c"});
  auto wrenfold = ConnectInstance({.instanceID = "w"});
  struct Case {
    std::string target;
    std::string body;
    std::string mentions;  // the error text names this
  };
  // An empty `mentions` matches any error: find("") returns 0, so those cases only need some error
  // text.
  const Case cases[] = {
      {"/api/v1/ai/message", R"({"platform":5,"prompt":"p"})", "platform"},
      {"/api/v1/ai/message", R"({"platform":"chatgpt","prompt":["p"]})", "prompt"},
      {"/api/v1/ai/message", R"({"platform":"chatgpt","timeoutMs":"5000"})", "timeoutMs"},
      {"/api/v1/ai/message", R"({"platform":"chatgpt","timeoutMs":9223372036854775808})", "timeoutMs"},
      {"/api/v1/ai/message", R"({"platform":"chatgpt","timeoutMs":1e400})", ""},
      {"/api/v1/ai/message", R"({"platform":"chatgpt","timeoutMs":1.5})", "timeoutMs"},
      {"/api/v1/ai/new_conversation", R"({"platform":{}})", "platform"},
      {"/api/v1/plugins/wrenfold/invoke", R"({"messageType":["request.x"]})", "messageType"},
      {"/api/v1/plugins/wrenfold/invoke", R"({"messageType":"request.x","instanceId":7})", "instanceId"},
      {"/api/v1/plugins/wrenfold/invoke", R"({"messageType":"request.x","timeoutMs":-1e999})", ""},
      {"/api/v1/plugins/wrenfold/invoke", R"({"messageType":"request.x","timeoutMs":1e300})", ""},
      {"/wrenfold/open-tab", R"({"path":true})", "path"},
      {"/wrenfold/close-tab", R"({"tabId":"7"})", "tabId"},
      {"/wrenfold/close-tab", R"({"tabId":99999999999999999999})", "tabId"},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = Call("POST", c.target, c.body);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, 400u) << c.target << " " << c.body << ": " << answer.body;
    const std::string error = Member(answer.body, "error");
    EXPECT_FALSE(error.empty()) << answer.body;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
  const struct {
    std::string target;
    std::string body;
  } taskCases[] = {
      {"/api/v1/tasks", R"({"clientName":["wrenfold"]})"},
      {"/api/v1/tasks", R"({"params":[1,2]})"},
      {"/api/v1/tasks", R"({"instanceId":1e999})"},
  };
  // The task routes report bad bodies with a code member, INVALID_JSON, instead of an error text.
  for (const auto& c : taskCases) {
    const HttpAnswer answer = Call("POST", c.target, c.body);
    EXPECT_EQ(answer.status, 400u) << c.body << ": " << answer.body;
    EXPECT_EQ(Member(answer.body, "code"), "INVALID_JSON") << c.body;
  }
  const std::string id = CreateTask();
  ASSERT_EQ(Call("PUT", "/api/v1/tasks/" + id + "/input/0", "x").status, 200u);
  // totalParts one past the int64 maximum, a fractional count and wrong-typed totalBytes and
  // contentType are all refused at parsing.
  for (const std::string seal : {R"({"totalParts":9223372036854775808})", R"({"totalParts":1.5})",
                                 R"({"totalBytes":"1"})", R"({"contentType":0})"}) {
    const HttpAnswer answer = Call("POST", "/api/v1/tasks/" + id + "/seal", seal);
    EXPECT_EQ(answer.status, 400u) << seal << ": " << answer.body;
    EXPECT_EQ(Member(answer.body, "code"), "INVALID_JSON") << seal;
  }
  // Nothing went to either extension beyond the hello acknowledgements.
  ExpectNothingSentSince(*cobaltfin, 1);
  // Only the first frame, the hello acknowledgement, was received by each extension; the refused
  // bodies reached neither.
  ExpectNothingSentSince(*wrenfold, 1);
}

TEST_F(RestBadInputTest, DeepNestingPassesUpToTheLimitAndIsRefusedBeyondItWithoutACrash) {
  auto sim = ConnectInstance({.instanceID = "deep"});
  // 10,000 bytes: 5,000 opening brackets followed by 5,000 closing ones.
  const std::string deep = Nested(5000);
  const std::string tooDeep = Nested(100000);
  // "too-deep" is looked for first because it also contains "deep"; any other request is answered
  // with an empty object.
  sim->SetResponder([&](const std::string& request) -> std::optional<std::string> {
    const std::string id = TextMember(request, "id");
    const std::string payload = request.find("too-deep") != std::string::npos ? tooDeep
                                : request.find("deep") != std::string::npos   ? deep
                                                                             : std::string("{}");
    return R"({"id":")" + id + R"(","type":"response.x","payload":)" + payload + "}";
  });
  // timeoutMs goes through %d, so each call sets its own wait in milliseconds.
  const auto invoke = [&](const std::string& payload, int timeoutMs) {
    return Call("POST", "/api/v1/plugins/wrenfold/invoke",
                types::Sprintf(R"({"messageType":"request.x","instanceId":"deep","payload":%s,"timeoutMs":%d})", payload,
                               timeoutMs));
  };

  // 5,000 levels in a reply payload pass through byte for byte.
  const HttpAnswer passed = invoke(R"({"want":"deep"})", 10000);
  EXPECT_EQ(passed.status, 200u);
  EXPECT_EQ(passed.body, deep);

  // 100,000 levels: the hub drops the reply as malformed and the request
  // runs into its own time-out; the session serves on.
  const HttpAnswer dropped = invoke(R"({"want":"too-deep"})", 1500);
  // The 1,500 ms wait runs out; the expected text gives it in whole seconds as "1s".
  EXPECT_EQ(dropped.status, 504u);
  EXPECT_EQ(dropped.body, R"({"error":"timeout after 1s"})");
  // A later request on the same instance is still answered, so dropping the malformed reply left
  // the session working.
  const HttpAnswer after = invoke("{}", 10000);
  EXPECT_EQ(after.status, 200u);
  EXPECT_EQ(after.body, "{}");

  // The same depths in a request body: 5,000 levels are carried to the
  // extension, 100,000 are refused with the reader's text.
  const HttpAnswer carried = invoke(R"({"marker":"carried","deep":)" + deep + "}", 10000);
  EXPECT_EQ(carried.status, 200u);
  const auto request = ReceivedRequest(*sim, "request.x", "carried");
  ASSERT_TRUE(request);
  EXPECT_NE(request->find(deep), std::string::npos);
  // A body of 100,000 levels is refused by the REST reader with 400.
  const HttpAnswer refused = invoke(tooDeep, 10000);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_NE(Member(refused.body, "error").find("invalid JSON"), std::string::npos) << refused.body;
  // The service still answers after the refused depth.
  EXPECT_EQ(Call("GET", "/api/v1/x/status").status, 200u);
}

// The large reply is asked for through the generic invoke with a wait of
// its own: how long 20 MiB take through the extension, the hub and the
// answer depends on the machine (about 1.5 s under AddressSanitizer alone,
// past the status route's fixed 5 s beside other sanitizer builds), and the
// test waits for the reply itself, not for a route's time-out. Only that
// request gets the large reply; the status route's own wait is met by the
// small replies after it.
TEST_F(RestBadInputTest, TwentyMebibyteReplyFrameIsAcceptedAndRouted) {
  auto sim = ConnectInstance({.instanceID = "big"});
  auto other = ConnectInstance({.instanceID = "other"});
  // 20 MiB of 'z' in quotes: 20,971,522 bytes, a JSON string.
  const std::string large = "\"" + std::string(20 * 1024 * 1024, 'z') + "\"";
  sim->SetResponder([&](const std::string& request) -> std::optional<std::string> {
    const std::string payload =
        request.find(R"("want":"large")") != std::string::npos ? R"({"echo":)" + large + "}" : std::string("{}");
    return R"({"id":")" + TextMember(request, "id") + R"(","type":"response.x","payload":)" + payload + "}";
  });
  const HttpAnswer answer =
      Call("POST", "/api/v1/plugins/wrenfold/invoke",
           R"({"messageType":"request.x","instanceId":"big","payload":{"want":"large"},"timeoutMs":600000})");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.status, 200u);
  // The answer adds 9 bytes to the string: 8 for {"echo": and 1 for the closing brace.
  EXPECT_EQ(answer.body.size(), large.size() + 9);
  // Compared through EXPECT_TRUE so that a mismatch does not print two 20 MiB values.
  EXPECT_TRUE(answer.body == R"({"echo":)" + large + "}");
  // The reply went to its own request only; the hub serves on.
  EXPECT_EQ(Call("GET", "/api/v1/x/status?instanceId=other").status, 200u);
  EXPECT_EQ(Call("GET", "/api/v1/x/status?instanceId=big").status, 200u);
}

// ---- hostile names ------------------------------------------------------------------------------

TEST_F(RestBadInputTest, HostileInstanceNamesStayInsideValidJsonAndQuotedLogValues) {
  const std::string hostile = "line\nbreak \"quoted\" ../..\\path </script><script>alert(1)</script>";
  ConnectInstance({.instanceID = hostile, .instanceName = hostile, .clientVersion = hostile});
  for (const std::string target : {"/api/v1/plugins", "/api/v1/x/instances"}) {
    const HttpAnswer list = Call("GET", target);
    ASSERT_EQ(list.status, 200u);
    ASSERT_FALSE(types::json::Validate(list.body)) << list.body;
    EXPECT_EQ(list.body.find("</script>"), std::string::npos);
    // The only raw line break is the answer's last byte, so the name's own line break is escaped
    // inside the JSON.
    EXPECT_EQ(list.body.find('\n'), list.body.size() - 1) << "only the closing line break is raw";
    const auto elements = types::json::Elements(types::json::Trim(list.body));
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(TextMember(std::string(elements[0]), "instanceId"), hostile);
    EXPECT_EQ(TextMember(std::string(elements[0]), "instanceName"), hostile);
    EXPECT_EQ(TextMember(std::string(elements[0]), "clientVersion"), hostile);
  }

  // A target that is not connected: answered with the hub's text in valid
  // JSON, and logged as one entry with the id quoted and escaped.
  const std::string asked = "other\r\ninjected</script>";
  // %0D%0A decodes to CR LF and %3C%2F to "</", which gives `asked`.
  const HttpAnswer missing = Call("GET", "/api/v1/x/status?instanceId=other%0D%0Ainjected%3C%2Fscript%3E");
  EXPECT_EQ(missing.status, 503u);
  ASSERT_FALSE(types::json::Validate(missing.body)) << missing.body;
  EXPECT_EQ(Member(missing.body, "error"), "wrenfold instance " + asked + " not found");
  std::vector<std::string> entries;
  // Log lines holding both pieces of the id; had the CR LF split the entry, the two pieces would
  // fall on separate lines.
  for (const std::string& line : tarnlink::CopyLogLines()) {
    if (line.find("other") != std::string::npos && line.find("injected") != std::string::npos) entries.push_back(line);
  }
  ASSERT_EQ(entries.size(), 1u) << "the name must not split its log entry";
  // The log quotes the id and escapes its CR LF as \r\n, so the entry stays on one line.
  EXPECT_NE(entries[0].find(R"(path=/api/v1/x/status instanceId="other\r\ninjected</script>" err=wrenfold instance )" +
                            asked + " not found"),
            std::string::npos)
      << entries[0];
}

// Outside values of any length leave log lines of a bounded size: each value
// is cut to its first KiB and marked with its whole length.
TEST_F(RestBadInputTest, LongIdsAndNamesAreCutInLogLines) {
  const std::string mark = "\xE2\x80\xA6";
  testing_support::LogWindow log;
  const std::string longName(200'000, 'n');
  ConnectInstance({.instanceID = "long-named", .instanceName = longName});
  const std::string longID(100'000, 'i');
  EXPECT_EQ(Call("GET", "/api/v1/x/status?instanceId=" + longID).status, 503u);

  const std::vector<std::string> hello = log.Starting("[WS] hello: ");
  ASSERT_EQ(hello.size(), 1u);
  // The name is cut to its first 1,024 bytes, then the mark, then its full length in parentheses.
  EXPECT_NE(hello[0].find("instance=long-named instanceName=" + std::string(1024, 'n') + mark + "(200000 bytes) "),
            std::string::npos)
      << hello[0].substr(0, 200);
  const std::vector<std::string> resolve = log.Starting("[REST] bridge resolve failed ");
  ASSERT_EQ(resolve.size(), 1u);
  // The error text is cut as well: "wrenfold instance " is 18 bytes and " not found" 10, so the
  // error is 100,028 bytes and keeps its first 1,024.
  const std::string error = "wrenfold instance " + longID + " not found";
  EXPECT_NE(resolve[0].find("path=/api/v1/x/status instanceId=\"" + std::string(1024, 'i') + mark +
                            "(100000 bytes)\" err=" + error.substr(0, 1024) + mark + "(" +
                            std::to_string(error.size()) + " bytes)"),
            std::string::npos)
      << resolve[0].substr(0, 200);
  // Inputs of 100,000 and 200,000 bytes still leave every message under 4 KiB.
  for (const std::string& message : log.Messages()) EXPECT_LT(message.size(), 4096u) << message.substr(0, 200);
}

// ---- replies from a foreign connection ---------------------------------------------------------

TEST_F(RestBadInputTest, OnlyTheTargetInstanceCanAnswerItsRequest) {
  // With answerRequests false, neither extension replies on its own, so the test decides who
  // answers and when.
  auto target = ConnectInstance({.instanceID = "target", .answerRequests = false});
  auto other = ConnectInstance({.instanceID = "other", .answerRequests = false});
  auto bare = websocket::testing::ExtensionSim::Create(platform::IoContext().get_executor(), {});
  // Connect gives no error; this extension is connected but is not the target instance.
  ASSERT_FALSE(bare->Connect(HubEndpoint()));
  sims_.push_back(bare);

  auto client = Client();
  std::thread caller;
  HttpAnswer answer;
  // Request blocks until the answer comes, so it runs on its own thread while the test plays the
  // extensions.
  caller = std::thread([&] { answer = client.Request("GET", "/api/v1/x/status?instanceId=target"); });
  // Waiting until the target has the request makes its id known for the forged replies.
  const auto request = ReceivedRequest(*target, "request.query_x_tabs_status");
  ASSERT_TRUE(request);
  const std::string id = TextMember(*request, "id");
  other->Send(R"({"id":")" + id + R"(","type":"response.x","payload":{"from":"other"}})");
  bare->Send(R"({"id":")" + id + R"(","type":"response.x","payload":{"from":"bare"}})");
  // The ping's reply shows that the hub has handled the forged reply from `other` before the
  // target answers.
  ASSERT_TRUE(other->WaitForID(other->SendPing()));
  target->Send(R"({"id":")" + id + R"(","type":"response.x","payload":{"from":"target"}})");
  // The thread is joined before `answer` is read, since the thread writes it.
  caller.join();
  EXPECT_EQ(answer.status, 200u);
  // The target's payload shows that neither forged reply was routed to the waiting request.
  EXPECT_EQ(answer.body, R"({"from":"target"})");
}

// ---- headers -----------------------------------------------------------------------------------

TEST_F(RestBadInputTest, MissingAndRepeatedHeaders) {
  auto first = ConnectInstance({.instanceID = "first"});
  auto second = ConnectInstance({.instanceID = "second"});
  // The frames `second` already held, so the last check counts only what came after.
  const std::size_t secondBefore = second->Received().size();
  const std::string statusPath = "GET /api/v1/x/status HTTP/1.1\r\n";
  struct Case {
    const char* name;
    std::string request;
    unsigned status;
    std::string body;
  };
  // The body expected when the first instance serves the status request in these cases.
  const std::string echo = R"({"ok":true,"requestType":"request.query_x_tabs_status"})";
  const Case cases[] = {
      {"two X-Instance-ID headers: the first counts",
       statusPath + "Host: 127.0.0.1\r\nX-Instance-ID: first\r\nX-Instance-ID: second\r\n\r\n", 200, echo},
      {"an allowed Origin before a foreign one: the first counts",
       statusPath + "Host: 127.0.0.1\r\nOrigin: https://x.com\r\nOrigin: https://evil.example\r\n"
                    "X-Instance-ID: first\r\n\r\n",
       200, echo},
      {"a foreign Origin before an allowed one is refused",
       statusPath + "Host: 127.0.0.1\r\nOrigin: https://evil.example\r\nOrigin: https://x.com\r\n"
                    "X-Instance-ID: first\r\n\r\n",
       403, R"({"error":"origin_not_allowed"})"},
      {"no Host on HTTP/1.1", statusPath + "X-Instance-ID: first\r\n\r\n", 400, "400 Bad Request"},
      {"two Host headers", statusPath + "Host: 127.0.0.1\r\nHost: evil.example\r\nX-Instance-ID: first\r\n\r\n", 400,
       "400 Bad Request"},
      {"no Host on HTTP/1.0", "GET /api/v1/x/status HTTP/1.0\r\nX-Instance-ID: first\r\n\r\n", 200, echo},
      {"two different Content-Length headers",
       "POST /api/v1/x/status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400,
       "400 Bad Request"},
      {"a header line without a colon", statusPath + "Host: 127.0.0.1\r\nnot a header\r\n\r\n", 400,
       "400 Bad Request"},
  };
  for (const Case& c : cases) {
    // Each request goes out byte for byte, keeping the repeated or missing headers a client would
    // not send.
    const HttpAnswer answer = RawExchange(RestPort(), c.request);
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.error;
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.body, c.body) << c.name;
  }
  // The repeated X-Instance-ID went to the first instance only.
  ExpectNothingSentSince(*second, secondBefore);
}

}  // namespace
}  // namespace restapi
