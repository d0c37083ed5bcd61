// The AI-site routes over real sockets with a simulated Cobaltfin instance.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "restapi/testing/service_fixture.hpp"
#include "restapi/testing/sim_frames.hpp"
#include "types/json.hpp"

namespace restapi {
namespace {

using testing::IsRouteID;
using testing::RawMember;
using testing::ReceivedRequest;
using testing::ServiceFixture;
using testing::TextMember;
using testing::WithoutTimestamp;
using websocket::testing::ExtensionSim;

// The body the tests expect back from the simulated instance's default answer to a request of the
// given type; the route forwards that payload untouched.
std::string EchoPayload(const std::string& type) { return R"({"ok":true,"requestType":")" + type + R"("})"; }

// The payload with the value of its taskId replaced by "<taskId>".
std::string WithTaskIDPlaceholder(const std::string& payload) {
  // Built once. It replaces any quoted taskId value, so frames with random task ids can be
  // compared against fixed text.
  static const std::regex taskID(R"("taskId":"[^"]*")");
  return std::regex_replace(payload, taskID, R"("taskId":"<taskId>")");
}

// Each test starts with one simulated Cobaltfin instance, "c1", connected to the service.
class AIRoutesTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    cobaltfin_ = ConnectInstance({.clientName = "cobaltfin", .instanceID = "c1"});
  }

  std::shared_ptr<ExtensionSim> cobaltfin_;
};

// Sends each case in turn on one client and checks the forwarded 200 answer. It then inspects the
// last frame the instance received: its id prefix, the task id prefix when there is one, and the
// whole envelope with the timestamp and task id masked.
TEST_F(AIRoutesTest, EachRouteSendsItsMessage) {
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    std::string type;
    std::string idPrefix;
    std::string taskPrefix;  // empty: the payload has no task id
    std::string payload;     // as the instance receives it, the task id as "<taskId>"
  };
  const Case cases[] = {
      {"GET", "/api/v1/ai/status", "", "request.query_ai_tabs_status", "http_ai_status", "", "{}"},
      {"POST", "/api/v1/ai/status", R"({"ignored":true})", "request.query_ai_tabs_status", "http_ai_status", "",
       "{}"},
      // Only a prompt: an empty platform, the default limit, null for the rest.
      {"POST", "/api/v1/ai/message", R"({"prompt":"hello"})", "request.execute_task", "http_msg", "task_api",
       R"({"taskId":"<taskId>","platform":"","action":"send_message",)"
       R"("payload":{"prompt":"hello","conversationId":null,"model":null},"timeout":210000})"},
      // No prompt is an empty text; any platform text; a limit above 1000 ms is taken.
      {"POST", "/api/v1/ai/message",
       R"({"platform":"ChatGPT","conversationId":"c-9","model":"gpt-x","timeoutMs":1001,"extra":1})",
       "request.execute_task", "http_msg", "task_api",
       R"({"taskId":"<taskId>","platform":"ChatGPT","action":"send_message",)"
       R"("payload":{"prompt":"","conversationId":"c-9","model":"gpt-x"},"timeout":1001})"},
      {"POST", "/api/v1/ai/message", R"({"platform":"grok","prompt":"a<b","timeoutMs":1000})",
       "request.execute_task", "http_msg", "task_api",
       R"({"taskId":"<taskId>","platform":"grok","action":"send_message",)"
       R"("payload":{"prompt":"a\u003cb","conversationId":null,"model":null},"timeout":210000})"},
      {"POST", "/api/v1/ai/new_conversation", R"({"platform":"gemini"})", "request.execute_task", "http_newconv",
       "task_api_newconv",
       R"({"taskId":"<taskId>","platform":"gemini","action":"new_conversation",)"
       R"("payload":{"prompt":null,"conversationId":null,"model":null},"timeout":30000})"},
      // A prompt or conversation id in the body is not read.
      {"POST", "/api/v1/ai/new_conversation",
       R"({"platform":"grok","model":"grok-3","prompt":"p","conversationId":"c","timeoutMs":45000})",
       "request.execute_task", "http_newconv", "task_api_newconv",
       R"({"taskId":"<taskId>","platform":"grok","action":"new_conversation",)"
       R"("payload":{"prompt":null,"conversationId":null,"model":"grok-3"},"timeout":45000})"},
      {"POST", "/api/v1/ai/new_conversation", R"({"platform":"x","timeoutMs":-5})", "request.execute_task",
       "http_newconv", "task_api_newconv",
       R"({"taskId":"<taskId>","platform":"x","action":"new_conversation",)"
       R"("payload":{"prompt":null,"conversationId":null,"model":null},"timeout":30000})"},
      {"POST", "/api/v1/ai/navigate", R"({"platform":"chatgpt"})", "request.navigate_to_platform", "http_navigate",
       "", R"({"platform":"chatgpt"})"},
      {"POST", "/api/v1/ai/navigate", R"({"PLATFORM":"grok"})", "request.navigate_to_platform", "http_navigate",
       "", R"({"platform":"grok"})"},
  };
  std::set<std::string> ids;
  auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    const auto answer = client.Request(c.method, c.path, c.body);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, EchoPayload(c.type));

    // Requests run one after another, so the newest received frame belongs to the current case.
    const std::string frame = cobaltfin_->Received().back();
    const std::string id = TextMember(frame, "id");
    EXPECT_TRUE(IsRouteID(id, c.idPrefix)) << id;
    ids.insert(id);
    const std::string payload = RawMember(frame, "payload");
    if (!c.taskPrefix.empty()) {
      const std::string taskID = TextMember(payload, "taskId");
      EXPECT_TRUE(IsRouteID(taskID, c.taskPrefix)) << taskID;
      // The message id and the task id come from two separate draws, so their eight-digit suffixes
      // differ.
      EXPECT_NE(taskID.substr(taskID.size() - 8), id.substr(id.size() - 8));
      ids.insert(taskID);
    }
    EXPECT_EQ(WithTaskIDPlaceholder(WithoutTimestamp(frame)),
              R"({"id":")" + id + R"(","type":")" + c.type +
                  R"(","source":"TarnlinkCore","target":"cobaltfin","timestamp":0,"payload":)" + c.payload + "}");
  }
  // Every message id and task id was drawn fresh.
  EXPECT_EQ(ids.size(), std::size(cases) + 6);
}

// Each refused request must answer with JSON, and none may reach the instance.
TEST_F(AIRoutesTest, RefusalsSendNothing) {
  const std::string methodNotAllowed = R"({"error":"method_not_allowed"})";
  const std::string badPlatform = R"({"error":"platform must be chatgpt, gemini, or grok"})";
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    unsigned status;
    std::string answer;  // empty: any reader error text
  };
  // Frames already received are counted first, so only later ones are checked.
  const std::size_t before = cobaltfin_->Received().size();
  // Wrong methods fail before the body is read. An empty body, a quoted or fractional timeoutMs, a
  // numeric model and truncated JSON are reader errors. A valid body with an unlisted platform,
  // including a missing one, gets the platform message.
  const Case cases[] = {
      {"GET", "/api/v1/ai/message", R"({"prompt":"x"})", 405, methodNotAllowed},
      {"PUT", "/api/v1/ai/new_conversation", R"({"platform":"gemini"})", 405, methodNotAllowed},
      {"GET", "/api/v1/ai/navigate", R"({"platform":"grok"})", 405, methodNotAllowed},
      {"POST", "/api/v1/ai/message", "", 400, ""},
      {"POST", "/api/v1/ai/message", R"({"prompt":"x","timeoutMs":"5000"})", 400, ""},
      {"POST", "/api/v1/ai/new_conversation", R"({"platform":"gemini","timeoutMs":1.5e3})", 400, ""},
      {"POST", "/api/v1/ai/new_conversation", R"({"model":7})", 400, ""},
      {"POST", "/api/v1/ai/navigate", "{", 400, ""},
      {"POST", "/api/v1/ai/navigate", R"({"platform":"Gemini"})", 400, badPlatform},
      {"POST", "/api/v1/ai/navigate", R"({"platform":" grok"})", 400, badPlatform},
      {"POST", "/api/v1/ai/navigate", "{}", 400, badPlatform},
  };
  auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    const auto answer = client.Request(c.method, c.path, c.body);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.Header("Content-Type"), "application/json");
    // An empty expected answer accepts any non-empty reader error except the platform message,
    // which shows that the failure came from decoding.
    if (c.answer.empty()) {
      const std::string error = TextMember(answer.body, "error");
      EXPECT_FALSE(error.empty()) << answer.body;
      EXPECT_NE(answer.body, badPlatform);
    } else {
      EXPECT_EQ(answer.body, c.answer);
    }
  }
  ExpectNothingSentSince(*cobaltfin_, before);
}

// With no answer from the instance every request times out, and the message text shows which limit
// applied: 5000 ms for status and navigate, 1001 ms rounding down to 1 s, and 2999 ms to 2 s.
TEST_F(AIRoutesTest, LimitsDecideTheWait) {
  // Returning no reply makes the simulated instance stay silent.
  cobaltfin_->SetResponder([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/v1/ai/status", "", R"({"error":"timeout after 5s"})"},
      {"POST", "/api/v1/ai/navigate", R"({"platform":"gemini"})", R"({"error":"timeout after 5s"})"},
      {"POST", "/api/v1/ai/message", R"({"prompt":"slow","timeoutMs":1001})", R"({"error":"timeout after 1s"})"},
      {"POST", "/api/v1/ai/new_conversation", R"({"platform":"grok","timeoutMs":2999})",
       R"({"error":"timeout after 2s"})"},
  };
  // The waits overlap: one caller per case.
  std::vector<testing_support::HttpAnswer> answers(cases.size());
  // Each request runs on its own thread, so the test takes about as long as its longest wait
  // rather than the sum of all waits.
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    callers.emplace_back([this, &cases, &answers, i] {
      auto client = Client();
      answers[i] = client.Request(cases[i].method, cases[i].path, cases[i].body);
    });
  }
  for (auto& caller : callers) caller.join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path + " " + cases[i].body);
    ASSERT_TRUE(answers[i].ok) << answers[i].error;
    EXPECT_EQ(answers[i].status, 504u);
    EXPECT_EQ(answers[i].body, cases[i].answer);
  }
}

// The prompt routes wait beyond the 5 s of the other routes by default: a
// reply that comes after 6 s still reaches the caller.
TEST_F(AIRoutesTest, PromptRoutesOutwaitTheShortDefault) {
  // The instance never answers on its own; the test sends the replies by hand later.
  cobaltfin_->SetResponder([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  const std::vector<std::string> paths = {"/api/v1/ai/message", "/api/v1/ai/new_conversation"};
  std::vector<testing_support::HttpAnswer> answers(paths.size());
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    callers.emplace_back([this, &paths, &answers, i] {
      auto client = Client();
      answers[i] = client.Request("POST", paths[i], R"({"platform":"chatgpt","prompt":"long"})");
    });
  }
  std::vector<std::string> requestIDs;
  // The two request ids are taken from the frames the instance received, one per action, so the
  // replies can be addressed to them.
  for (const std::string action : {"send_message", "new_conversation"}) {
    const auto frame = ReceivedRequest(*cobaltfin_, "request.execute_task", R"("action":")" + action + R"(")");
    ASSERT_TRUE(frame) << action;
    requestIDs.push_back(TextMember(*frame, "id"));
  }
  // Six seconds is past the 5000 ms default but well inside the 210000 ms and 30000 ms limits of
  // these routes, whose bodies give no timeoutMs.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  // Each reply carries its request's id, the key under which the core registered the waiting
  // callback.
  for (const std::string& id : requestIDs) cobaltfin_->SendEnvelope("response.execute_task", R"({"late":true})", id);
  for (auto& caller : callers) caller.join();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    ASSERT_TRUE(answers[i].ok) << answers[i].error;
    EXPECT_EQ(answers[i].status, 200u);
    // The late reply's payload comes back as the body unchanged.
    EXPECT_EQ(answers[i].body, R"({"late":true})");
  }
}

}  // namespace
}  // namespace restapi
