// The X-site routes over real sockets: what each route sends to a simulated
// Wrenfold instance, how the instance's reply comes back, and the answers of
// the routes that refuse their input.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "restapi/testing/service_fixture.hpp"
#include "testing/http_client.hpp"
#include "types/json.hpp"
#include "types/message.hpp"
#include "websocket/testing/extension_sim.hpp"

namespace restapi {
namespace {

using testing_support::HttpAnswer;
using testing_support::HttpClient;
using websocket::testing::ExtensionSim;
using websocket::testing::SimOptions;

// ---- what the extension sees -------------------------------------------------

// One request message as the extension received it; `payload` keeps its exact bytes.
struct SeenMessage {
  std::string id;
  std::string type;
  std::string source;
  std::string target;
  std::string payload;
  bool hasTimestamp = false;
};

// Only a member that is present and holds a JSON string gives its decoded text; a missing member,
// a number or a null all give the empty string, so callers cannot tell these cases apart.
std::string TextMember(std::string_view frame, std::string_view key) {
  const auto value = types::json::FindMember(frame, key);
  return value && types::json::KindOf(*value) == types::json::Kind::String ? types::json::DecodeString(*value)
                                                                           : std::string();
}

SeenMessage ReadSeen(const std::string& frame) {
  SeenMessage seen;
  seen.id = TextMember(frame, "id");
  seen.type = TextMember(frame, "type");
  seen.source = TextMember(frame, "source");
  seen.target = TextMember(frame, "target");
  const auto payload = types::json::FindMember(frame, "payload");
  // The payload is kept as the raw member bytes, not decoded, so spacing, key order and escapes in
  // what the route sent are compared exactly; a frame without a payload gives an empty string,
  // which matches no expected payload.
  seen.payload = payload ? std::string(*payload) : std::string();
  const auto timestamp = types::json::FindMember(frame, "timestamp");
  // A timestamp counts only when it parses as an integer above zero; a missing, non-numeric, zero
  // or negative value leaves the flag false.
  seen.hasTimestamp = timestamp && types::json::ParseInt64(*timestamp).value_or(0) > 0;
  return seen;
}

// Only frames whose type starts with "request." are counted, so any other frame the simulated
// instance receives is skipped and does not change the counts the tests check.
bool IsRequestFrame(const std::string& frame) { return TextMember(frame, "type").starts_with("request."); }

// The reply payload the simulated instance answers with: it names the request
// it answers and keeps odd spacing, so a byte-for-byte pass-through shows.
std::string ReplyPayloadFor(const std::string& requestID) {
  // For the id "http_search_0a1b2c3d" this gives `{ "answers" :  "http_search_0a1b2c3d" ,"items":[
  // 1,  2 ]` followed by a tab and `}`; a route that re-encoded the JSON would lose the double
  // spaces and the tab and fail the body check.
  return R"({ "answers" :  ")" + requestID + R"(" ,"items":[ 1,  2 ]	})";
}

// The reply reuses the request's id and embeds the marked payload for that id, so the body a route
// returns shows which request message it answered.
std::optional<std::string> AnswerWithMarkedPayload(const std::string& request) {
  const std::string id = TextMember(request, "id");
  return R"({"id":")" + id +
         R"(","type":"response.x","source":"wrenfold","target":"TarnlinkCore","timestamp":1,"payload":)" +
         ReplyPayloadFor(id) + "}";
}

// Returning nothing means the simulated instance never replies, which leaves each route waiting
// until its own timeout.
std::optional<std::string> NeverAnswer(const std::string&) { return std::nullopt; }

// The plain error body of a text.
std::string ErrorBody(const std::string& text) { return R"({"error":")" + text + R"("})"; }

// ---- fixture ---------------------------------------------------------------

// One answer and the request messages that reached the extension meanwhile.
struct RouteCall {
  HttpAnswer answer;
  std::vector<SeenMessage> sent;
};

class XRoutesTest : public testing::ServiceFixture {
 protected:
  // The base fixture starts the service; every member used by the tests is set here, before any
  // request is made.
  void SetUp() override {
    ServiceFixture::SetUp();
    // If the service did not start, connecting an instance or a client would fail in confusing
    // ways, so setup stops here.
    if (HasFatalFailure()) return;
    wrenfold_ = ConnectInstance();
    // The responder is installed before any request, so every request message gets a reply unless
    // a test replaces it.
    wrenfold_->SetResponder(AnswerWithMarkedPayload);
    // The client is created only now because the REST port is known only after the base setup.
    client_.emplace("127.0.0.1", RestPort());
  }

  RouteCall Call(const std::string& method, const std::string& target, const std::string& body = {},
                 const std::map<std::string, std::string>& headers = {}) {
    // Frames received before the call are counted first, so only the messages caused by this call
    // are returned.
    const std::size_t before = wrenfold_->Received().size();
    RouteCall call{client_->Request(method, target, body, headers), {}};
    // A transport failure is recorded without stopping the test, so the status and body checks
    // that follow still report what went wrong.
    EXPECT_TRUE(call.answer.ok) << call.answer.error;
    // With the default responder the answer comes back only after the instance has replied, so the
    // request message is already recorded when the frames are read.
    call.sent = RequestsSince(before);
    return call;
  }

  // A call whose route must answer without sending: a status request made
  // right after it travels the same session queue, so the first request
  // message the extension sees from then on must be that status request.
  HttpAnswer CallExpectingNothingSent(const std::string& method, const std::string& target,
                                      const std::string& body = {}) {
    const std::size_t before = wrenfold_->Received().size();
    HttpAnswer answer = client_->Request(method, target, body);
    EXPECT_TRUE(answer.ok) << answer.error;
    // The fence request needs the default responder to get its 200; it also waits for the round
    // trip, so any message the route sent earlier is recorded before the frames are read.
    const HttpAnswer fence = client_->Request("GET", "/api/v1/x/status");
    EXPECT_EQ(fence.status, 200u);
    const std::vector<SeenMessage> sent = RequestsSince(before);
    // Exactly one message means only the fence was sent; a second one would come from the route
    // under test.
    EXPECT_EQ(sent.size(), 1u);
    // Guarding against an empty list keeps front() from being called on an empty vector after the
    // failed count check.
    if (!sent.empty()) {
      EXPECT_EQ(sent.front().type, "request.query_x_tabs_status");
    }
    return answer;
  }

  // Request messages received after the first `count` frames.
  std::vector<SeenMessage> RequestsSince(std::size_t count) const {
    std::vector<SeenMessage> seen;
    // The frames are copied into a local vector once, so the indices stay valid even if the
    // instance receives more frames during the loop.
    const std::vector<std::string> frames = wrenfold_->Received();
    // When `count` is not below the number of frames, the loop does not run and the result is
    // empty.
    for (std::size_t i = count; i < frames.size(); ++i) {
      if (IsRequestFrame(frames[i])) seen.push_back(ReadSeen(frames[i]));
    }
    return seen;
  }

  // Checks that the call sent exactly one message of `type` under an id of
  // `idPrefix`, with exactly `payload`, and answered with the reply's payload.
  void ExpectRelayed(const RouteCall& call, const std::string& type, const std::string& idPrefix,
                     const std::string& payload) {
    // The check stops unless exactly one message was sent, because front() below needs one; the
    // answer body is printed to show an error the route may have returned.
    ASSERT_EQ(call.sent.size(), 1u) << call.answer.body;
    const SeenMessage& seen = call.sent.front();
    EXPECT_EQ(seen.type, type);
    // MatchesRegex has to match the whole id: for the prefix "http_search" an id such as
    // "http_search_0a1b2c3d" passes, while uppercase hex digits or a different number of digits
    // fail.
    EXPECT_THAT(seen.id, ::testing::MatchesRegex(idPrefix + "_[0-9a-f]{8}"));
    EXPECT_EQ(seen.source, "TarnlinkCore");
    EXPECT_EQ(seen.target, "wrenfold");
    EXPECT_TRUE(seen.hasTimestamp);
    // The payload is compared byte for byte, so field order, fields written as null and fields
    // left out all have to match.
    EXPECT_EQ(seen.payload, payload);
    EXPECT_EQ(call.answer.status, 200u);
    EXPECT_EQ(call.answer.Header("Content-Type"), "application/json");
    // The body has to be the instance's reply payload exactly, odd spacing included, which shows
    // the route passes it through without re-encoding it.
    EXPECT_EQ(call.answer.body, ReplyPayloadFor(seen.id));
  }

  std::shared_ptr<ExtensionSim> wrenfold_;
  std::optional<HttpClient> client_;
};

// ---- the reading routes ------------------------------------------------------

struct RouteCase {
  std::string method;
  std::string target;
  std::string type;
  std::string idPrefix;
  std::string payload;
};

TEST_F(XRoutesTest, ReadingRoutesSendTheirMessageAndAnswerWithTheReplyPayload) {
  const std::vector<RouteCase> cases = {
      {"GET", "/api/v1/x/status", "request.query_x_tabs_status", "http_x_status", "{}"},
      {"PUT", "/api/v1/x/status?tabId=3&instanceId=", "request.query_x_tabs_status", "http_x_status", "{}"},
      {"GET", "/api/v1/x/basic_info", "request.query_x_basic_info", "http_x_basic", "{}"},
      {"POST", "/api/v1/x/basic_info?tabId=3", "request.query_x_basic_info", "http_x_basic", "{}"},
      {"GET", "/api/v1/x/timeline", "request.query_home_timeline", "http_timeline", "{}"},
      {"GET", "/api/v1/x/timeline?tabId=7", "request.query_home_timeline", "http_timeline", R"({"tabId":7})"},
      {"DELETE", "/api/v1/x/timeline?tabId=7&query=q&cursor=c&count=3", "request.query_home_timeline",
       "http_timeline", R"({"tabId":7})"},
      {"GET", "/api/v1/x/search", "request.query_search_timeline", "http_search", R"({"count":20})"},
      {"POST", "/api/v1/x/search?query=from%3Aa+b%26c&cursor=c1&count=50&tabId=2",
       "request.query_search_timeline", "http_search",
       R"({"tabId":2,"query":"from:a b\u0026c","cursor":"c1","count":50})"},
      {"GET", "/api/v1/x/search?query=a&query=b&count=7&count=9", "request.query_search_timeline", "http_search",
       R"({"query":"a","count":7})"},
      {"GET", "/api/v1/x/users?screenName=a", "request.query_user_profile", "http_user_profile",
       R"({"screenName":"a","tabId":null})"},
      {"GET", "/api/v1/x/users", "request.query_user_profile", "http_user_profile",
       R"({"screenName":"","tabId":null})"},
      {"GET", "/api/v1/x/users?screenName=jack&tabId=-1", "request.query_user_profile", "http_user_profile",
       R"({"screenName":"jack","tabId":-1})"},
      {"GET", "/api/v1/x/user_tweets?userId=42", "request.query_user_tweets", "http_user_tweets",
       R"({"userId":"42","count":20})"},
      {"PUT", "/api/v1/x/user_tweets?userId=42&cursor=c&count=5&tabId=1", "request.query_user_tweets",
       "http_user_tweets", R"({"userId":"42","tabId":1,"cursor":"c","count":5})"},
      {"GET", "/api/v1/x/tweets?tweetId=9&tabId=4", "request.query_tweet_detail", "http_tweet_detail",
       R"({"tweetId":"9","tabId":4})"},
      {"DELETE", "/api/v1/x/tweets?tweetId=1", "request.query_tweet_detail", "http_tweet_detail",
       R"({"tweetId":"1","tabId":null})"},
      {"GET", "/api/v1/x/tweets", "request.query_tweet_detail", "http_tweet_detail",
       R"({"tweetId":"","tabId":null})"},
      {"post", "/api/v1/x/tweets?tweetId=2", "request.query_tweet_detail", "http_tweet_detail",
       R"({"tweetId":"2","tabId":null})"},
  };
  // SCOPED_TRACE tags each failure with the method and target that caused it, so one failing case
  // can be found among many.
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    ExpectRelayed(Call(c.method, c.target), c.type, c.idPrefix, c.payload);
  }
}

TEST_F(XRoutesTest, TweetResourcePathsAskForTheDetailOrTheReplies) {
  // A trailing slash is trimmed and %20 is decoded before the path is split. A lone "replies"
  // segment is read as a tweet id, and the detail path ignores the cursor.
  const std::vector<RouteCase> cases = {
      {"GET", "/api/v1/x/tweets/123", "request.query_tweet_detail", "http_tweet",
       R"({"tweetId":"123","tabId":null})"},
      {"GET", "/api/v1/x/tweets/123/?tabId=5&cursor=c", "request.query_tweet_detail", "http_tweet",
       R"({"tweetId":"123","tabId":5})"},
      {"GET", "/api/v1/x/tweets/a%20b", "request.query_tweet_detail", "http_tweet",
       R"({"tweetId":"a b","tabId":null})"},
      {"GET", "/api/v1/x/tweets/replies", "request.query_tweet_detail", "http_tweet",
       R"({"tweetId":"replies","tabId":null})"},
      {"GET", "/api/v1/x/tweets/123/replies", "request.query_tweet_replies", "http_tweet_replies",
       R"({"tweetId":"123","tabId":null})"},
      {"GET", "/api/v1/x/tweets/123/replies/?cursor=next&tabId=8", "request.query_tweet_replies",
       "http_tweet_replies", R"({"tweetId":"123","tabId":8,"cursor":"next"})"},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    ExpectRelayed(Call(c.method, c.target), c.type, c.idPrefix, c.payload);
  }
}

// A tab id must be a whole number that fits in int64: text, empty values, decimals and
// 9223372036854775808 leave it out, while zero and negatives are kept. A count must be positive
// and fit, or it falls back to 20; there is no upper limit, so 5000 passes.
TEST_F(XRoutesTest, TabIdAndCountFollowTheQueryRules) {
  struct Case {
    std::string query;
    std::string payload;
  };
  // The search route reads both parameters and leaves an absent tab id out.
  const std::vector<Case> search = {
      {"tabId=abc", R"({"count":20})"},
      {"tabId=-3", R"({"tabId":-3,"count":20})"},
      {"tabId=0", R"({"tabId":0,"count":20})"},
      {"tabId=", R"({"count":20})"},
      {"tabId=1.5", R"({"count":20})"},
      {"tabId=9223372036854775807", R"({"tabId":9223372036854775807,"count":20})"},
      {"tabId=9223372036854775808", R"({"count":20})"},
      {"tabId=4&tabId=6", R"({"tabId":4,"count":20})"},
      {"count=0", R"({"count":20})"},
      {"count=-5", R"({"count":20})"},
      {"count=ten", R"({"count":20})"},
      {"count=", R"({"count":20})"},
      {"", R"({"count":20})"},
      {"count=5000", R"({"count":5000})"},
      {"count=1", R"({"count":1})"},
      {"count=99999999999999999999", R"({"count":20})"},
  };
  for (const Case& c : search) {
    SCOPED_TRACE(c.query);
    ExpectRelayed(Call("GET", "/api/v1/x/search?" + c.query), "request.query_search_timeline", "http_search",
                  c.payload);
  }
  // The profile route always writes its tab id, null when there is none.
  const std::vector<Case> profile = {
      {"tabId=abc", R"({"screenName":"","tabId":null})"},
      {"tabId=-3", R"({"screenName":"","tabId":-3})"},
      {"tabId=0", R"({"screenName":"","tabId":0})"},
  };
  for (const Case& c : profile) {
    SCOPED_TRACE("users " + c.query);
    ExpectRelayed(Call("GET", "/api/v1/x/users?" + c.query), "request.query_user_profile", "http_user_profile",
                  c.payload);
  }
}

TEST_F(XRoutesTest, UserTweetsWithoutUserIdAnswers400AndSendsNothing) {
  // The parameter name is case-sensitive, so "userid=42" counts as missing, and an empty "userId="
  // is refused the same way as an absent one.
  for (const std::string target : {"/api/v1/x/user_tweets?cursor=c", "/api/v1/x/user_tweets",
                                   "/api/v1/x/user_tweets?userId=&count=5", "/api/v1/x/user_tweets?userid=42"}) {
    SCOPED_TRACE(target);
    const HttpAnswer answer = CallExpectingNothingSent("GET", target);
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(answer.Header("Content-Type"), "application/json");
    EXPECT_EQ(answer.body, ErrorBody("userId is required"));
  }
}

// ---- the tweet resource's refusals ---------------------------------------------

TEST_F(XRoutesTest, TweetResourceRefusesEveryMethodButGet) {
  // The method is checked before the path, so "POST /tweets/" answers 405 rather than 404. The
  // comparison is exact, so lowercase "get" is refused too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"POST", "/api/v1/x/tweets/123"},         {"PUT", "/api/v1/x/tweets/123"},
      {"DELETE", "/api/v1/x/tweets/123"},       {"PATCH", "/api/v1/x/tweets/123/replies"},
      {"get", "/api/v1/x/tweets/123"},          {"POST", "/api/v1/x/tweets/"},
      {"POST", "/api/v1/x/tweets/123/replies/x"},
  };
  for (const auto& [method, target] : cases) {
    SCOPED_TRACE(method + " " + target);
    // POST cases carry a valid body, so the 405 cannot come from a body that failed to parse.
    const HttpAnswer answer = CallExpectingNothingSent(method, target, method == "POST" ? R"({"text":"a"})" : "");
    EXPECT_EQ(answer.status, 405u);
    EXPECT_EQ(answer.Header("Content-Type"), "application/json");
    EXPECT_EQ(answer.body, ErrorBody("method_not_allowed"));
  }
}

TEST_F(XRoutesTest, TweetResourceOfAnotherShapeAnswers404) {
  // The cases cover an empty id segment, three segments, a second segment other than "replies", a
  // wrong case of "Replies", and a trailing slash with a query that still leaves three segments.
  for (const std::string target :
       {"/api/v1/x/tweets/", "/api/v1/x/tweets/123/replies/x", "/api/v1/x/tweets/123/likes",
        "/api/v1/x/tweets/123/Replies", "/api/v1/x/tweets/123/replies/x/?tabId=1"}) {
    SCOPED_TRACE(target);
    const HttpAnswer answer = CallExpectingNothingSent("GET", target);
    EXPECT_EQ(answer.status, 404u);
    EXPECT_EQ(answer.Header("Content-Type"), "application/json");
    EXPECT_EQ(answer.body, ErrorBody("not_found"));
  }
}

// ---- posting ---------------------------------------------------------------

TEST_F(XRoutesTest, PostingATweetPostsOrQuotes) {
  struct Case {
    std::string body;
    std::string payload;
  };
  // The expected payloads show that the body's own action is replaced, an empty attachment still
  // posts, a non-empty one quotes, the tweetId query parameter is ignored, and keys match
  // regardless of case. A null attachment, unknown members and an empty media list are left out,
  // while the four id and text fields are always written.
  const std::vector<Case> cases = {
      {R"({"text":"hi"})", R"({"action":"post_tweet","tweetId":null,"userId":null,"tabId":null,"text":"hi"})"},
      {R"({"text":"hi","attachmentUrl":""})",
       R"({"action":"post_tweet","tweetId":null,"userId":null,"tabId":null,"text":"hi","attachmentUrl":""})"},
      {R"({"text":"look","attachmentUrl":"https://x.com/a/status/1"})",
       R"({"action":"quote_tweet","tweetId":null,"userId":null,"tabId":null,"text":"look",)"
       R"("attachmentUrl":"https://x.com/a/status/1"})"},
      {R"({"action":"delete_tweet","text":"mine","tabId":4,"media_ids":["m1","m2"]})",
       R"({"action":"post_tweet","tweetId":null,"userId":null,"tabId":4,"text":"mine","media_ids":["m1","m2"]})"},
      {R"({"action":"like","tweetId":"9","attachmentUrl":"u","media_ids":[]})",
       R"({"action":"quote_tweet","tweetId":"9","userId":null,"tabId":null,"text":null,"attachmentUrl":"u"})"},
      {R"({"Text":"case","ATTACHMENTURL":null,"extra":{"a":1}})",
       R"({"action":"post_tweet","tweetId":null,"userId":null,"tabId":null,"text":"case"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ExpectRelayed(Call("POST", "/api/v1/x/tweets?tweetId=5", c.body), "request.exec_action", "http_exec",
                  c.payload);
  }
}

TEST_F(XRoutesTest, PostingATweetWithAnUnreadableBodyAnswers400AndSendsNothing) {
  // These cover an empty body, non-JSON text, wrong value types, trailing data after the object
  // and a top-level array.
  for (const std::string body : {"", "not json", R"({"text":5})", R"({"text":"a"} {})", "[]",
                                 R"({"media_ids":"m1"})", R"({"tabId":"3"})"}) {
    SCOPED_TRACE(body);
    const HttpAnswer answer = CallExpectingNothingSent("POST", "/api/v1/x/tweets", body);
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(answer.Header("Content-Type"), "application/json");
    // The error answer must itself be valid JSON with exactly one member, "error", holding
    // non-empty text. The wording is not pinned because it comes from the JSON reader.
    ASSERT_FALSE(types::json::Validate(answer.body)) << answer.body;
    const std::vector<types::json::Member> members = types::json::Members(answer.body);
    ASSERT_EQ(members.size(), 1u) << answer.body;
    EXPECT_EQ(members[0].key, "error");
    EXPECT_FALSE(TextMember(answer.body, "error").empty()) << answer.body;
  }
}

// ---- the action routes -----------------------------------------------------

struct ActionRoute {
  std::string path;
  std::string action;
};

const std::vector<ActionRoute>& ActionRoutes() {
  // The table is built on first use and shared by every action test. The action names are the
  // strings the routes must send.
  static const std::vector<ActionRoute> routes = {
      {"/api/v1/x/likes", "like"},           {"/api/v1/x/unlikes", "unlike"},
      {"/api/v1/x/retweets", "retweet"},     {"/api/v1/x/unretweets", "unretweet"},
      {"/api/v1/x/bookmarks", "bookmark"},   {"/api/v1/x/unbookmarks", "unbookmark"},
      {"/api/v1/x/follows", "follow"},       {"/api/v1/x/unfollows", "unfollow"},
      {"/api/v1/x/replies", "reply_tweet"},  {"/api/v1/x/mytweets", "delete_tweet"},
  };
  return routes;
}

// This is the payload sent when no body was read: the four core fields are always written, as null
// when empty, and media_ids and attachmentUrl are left out.
std::string NullFieldsPayload(const std::string& action) {
  return R"({"action":")" + action + R"(","tweetId":null,"userId":null,"tabId":null,"text":null})";
}

TEST_F(XRoutesTest, ActionRoutesSendTheirActionWithTheBodyFields) {
  // The action in the body is always replaced by the route's own. An empty attachmentUrl is passed
  // through unchanged because these routes do not choose between posting and quoting.
  const std::string body =
      R"({"action":"other","tweetId":"1","userId":"u2","tabId":3,"text":"hi","media_ids":["m1"],"attachmentUrl":""})";
  for (const ActionRoute& route : ActionRoutes()) {
    SCOPED_TRACE(route.path);
    const std::string payload = R"({"action":")" + route.action +
                                R"(","tweetId":"1","userId":"u2","tabId":3,"text":"hi","media_ids":["m1"],)"
                                R"("attachmentUrl":""})";
    ExpectRelayed(Call("POST", route.path, body), "request.exec_action", "http_exec", payload);
  }
}

TEST_F(XRoutesTest, ActionRoutesSendTheirActionWithoutAReadableBody) {
  struct Case {
    std::string method;
    std::string body;
  };
  // POST without a body declares a length of 0; GET and DELETE declare none.
  const std::vector<Case> cases = {
      {"POST", "not json"}, {"POST", ""},          {"GET", ""},          {"DELETE", ""},
      {"PUT", "{"},         {"POST", "[1,2]"},     {"POST", R"({"tweetId":"1"} x)"},
  };
  for (const ActionRoute& route : ActionRoutes()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.method + " " + route.path + " body: " + c.body);
      ExpectRelayed(Call(c.method, route.path + "?tweetId=5&tabId=6", c.body), "request.exec_action", "http_exec",
                    NullFieldsPayload(route.action));
    }
  }
}

TEST_F(XRoutesTest, ActionRoutesReadTheBodyWhateverTheMethod) {
  // GET and DELETE with a body declare its length, so the body is read just as for POST.
  ExpectRelayed(Call("GET", "/api/v1/x/mytweets", R"({"tweetId":"77"})"), "request.exec_action", "http_exec",
                R"({"action":"delete_tweet","tweetId":"77","userId":null,"tabId":null,"text":null})");
  ExpectRelayed(Call("DELETE", "/api/v1/x/follows", R"({"userId":"u9","tabId":null})"), "request.exec_action",
                "http_exec", R"({"action":"follow","tweetId":null,"userId":"u9","tabId":null,"text":null})");
}

// ---- targets and waits -------------------------------------------------------

TEST_F(XRoutesTest, WithOnlyCobaltfinConnectedRoutesAnswer503AndSendNothing) {
  // Closing the wrenfold instance and waiting for the close leaves only cobaltfin connected once
  // the hub catches up.
  wrenfold_->Close();
  ASSERT_TRUE(wrenfold_->WaitClosed());
  auto cobaltfin = ConnectInstance({.clientName = "cobaltfin", .instanceID = "c1"});
  cobaltfin->SetResponder(AnswerWithMarkedPayload);
  const std::size_t before = cobaltfin->Received().size();

  // The hub may not have dropped the closed session yet: ask until it has.
  HttpAnswer answer;
  // The loop polls up to 200 times at 10 ms, about two seconds, and stops at the first 503.
  for (int attempt = 0; attempt < 200; ++attempt) {
    answer = client_->Request("GET", "/api/v1/x/status?instanceId=");
    if (answer.status == 503u) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(answer.status, 503u);
  EXPECT_EQ(answer.body, ErrorBody("wrenfold extension is not connected or installed"));
  // Naming cobaltfin's instance id still gives 503, because the X routes only ever target
  // wrenfold.
  EXPECT_EQ(client_->Request("GET", "/api/v1/x/likes?instanceId=c1").status, 503u);

  // Nothing reached cobaltfin, so a missing wrenfold is never replaced by another connected
  // client.
  ExpectNothingSentSince(*cobaltfin, before);
}

TEST_F(XRoutesTest, EachRouteWaitsItsOwnTime) {
  wrenfold_->SetResponder(NeverAnswer);
  struct Case {
    std::string method;
    std::string target;
    std::string body;
    std::string timeout;
  };
  // The expected waits are 5 s for the status routes, 8 s for queries and posting, and 15 s for
  // the action routes added below.
  std::vector<Case> cases = {
      {"GET", "/api/v1/x/status", "", "timeout after 5s"},
      {"GET", "/api/v1/x/basic_info", "", "timeout after 5s"},
      {"GET", "/api/v1/x/timeline", "", "timeout after 8s"},
      {"GET", "/api/v1/x/search", "", "timeout after 8s"},
      {"GET", "/api/v1/x/users", "", "timeout after 8s"},
      {"GET", "/api/v1/x/user_tweets?userId=1", "", "timeout after 8s"},
      {"GET", "/api/v1/x/tweets", "", "timeout after 8s"},
      {"POST", "/api/v1/x/tweets", R"({"text":"a"})", "timeout after 8s"},
      {"GET", "/api/v1/x/tweets/1", "", "timeout after 8s"},
      {"GET", "/api/v1/x/tweets/1/replies", "", "timeout after 8s"},
  };
  for (const ActionRoute& route : ActionRoutes()) cases.push_back({"POST", route.path, "", "timeout after 15s"});

  // All at once, each on its own connection, so the whole table takes one longest wait.
  std::vector<HttpAnswer> answers(cases.size());
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The lambda captures by reference, but each thread writes only its own element, and join()
    // finishes before any element is read.
    callers.emplace_back([&, i] {
      HttpClient client("127.0.0.1", RestPort());
      answers[i] = client.Request(cases[i].method, cases[i].target, cases[i].body);
    });
  }
  for (std::thread& caller : callers) caller.join();

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].method + " " + cases[i].target);
    // A failed transport stops checks on that case, since its status and body would be
    // meaningless.
    ASSERT_TRUE(answers[i].ok) << answers[i].error;
    EXPECT_EQ(answers[i].status, 504u);
    EXPECT_EQ(answers[i].body, ErrorBody(cases[i].timeout));
  }
}

// ---- with curl -----------------------------------------------------------------

// Runs curl and returns its output: the body, a line break and the status code.
std::string Curl(const std::string& arguments) {
  // -s silences progress output, and -w appends a line break and the numeric status, so one string
  // holds both body and status.
  const std::string command = "/usr/bin/curl -s -w '\\n%{http_code}' " + arguments;
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  // If the pipe cannot be opened, the empty output fails the caller's comparison rather than
  // crashing.
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

TEST_F(XRoutesTest, CurlChunkedActionBodyIsNotReadButAPostingBodyIs) {
  // The single quotes make the shell pass the JSON to curl unchanged.
  const std::string body = R"('{"tweetId":"7","text":"t"}')";
  struct Case {
    std::string arguments;
    std::string payload;
  };
  // A chunked upload declares no Content-Length, so the action route skips the body and sends null
  // fields. Without chunking curl declares the length and the fields are read. The posting route
  // reads the chunked body either way.
  const std::vector<Case> cases = {
      {"-X POST -H 'Transfer-Encoding: chunked' --data-binary " + body + " '" + RestURL("/api/v1/x/likes") + "'",
       NullFieldsPayload("like")},
      {"-X POST --data-binary " + body + " '" + RestURL("/api/v1/x/likes") + "'",
       R"({"action":"like","tweetId":"7","userId":null,"tabId":null,"text":"t"})"},
      {"-X POST -H 'Transfer-Encoding: chunked' --data-binary " + body + " '" + RestURL("/api/v1/x/tweets") + "'",
       R"({"action":"post_tweet","tweetId":"7","userId":null,"tabId":null,"text":"t"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::size_t before = wrenfold_->Received().size();
    const std::string output = Curl(c.arguments);
    const std::vector<SeenMessage> sent = RequestsSince(before);
    ASSERT_EQ(sent.size(), 1u) << output;
    EXPECT_EQ(sent.front().type, "request.exec_action");
    EXPECT_EQ(sent.front().payload, c.payload);
    EXPECT_EQ(output, ReplyPayloadFor(sent.front().id) + "\n200");
  }
}

TEST_F(XRoutesTest, CurlReadsRepliesOfATweet) {
  const std::size_t before = wrenfold_->Received().size();
  // %2B decodes to a literal '+', not a space, as the expected cursor "a+b" shows.
  const std::string output = Curl("'" + RestURL("/api/v1/x/tweets/55/replies?cursor=a%2Bb") + "'");
  const std::vector<SeenMessage> sent = RequestsSince(before);
  ASSERT_EQ(sent.size(), 1u) << output;
  EXPECT_EQ(sent.front().type, "request.query_tweet_replies");
  EXPECT_EQ(sent.front().payload, R"({"tweetId":"55","tabId":null,"cursor":"a+b"})");
  EXPECT_EQ(output, ReplyPayloadFor(sent.front().id) + "\n200");
}

}  // namespace
}  // namespace restapi
