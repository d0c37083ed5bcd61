// The X-site routes: each reads its input, builds one message for the
// Wrenfold extension and runs the request/reply cycle. Beyond reading and the
// few checks below they add nothing; the extension decides everything else.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/paths.hpp"
#include "restapi/handler.hpp"

namespace restapi {
namespace {

// How long each kind of route waits for the extension's reply.
constexpr std::int64_t kTabStatusWaitMs = 5000;
constexpr std::int64_t kQueryWaitMs = 8000;
constexpr std::int64_t kActionWaitMs = 15000;

constexpr std::string_view kTweetsSubtree = "/api/v1/x/tweets/";
constexpr std::string_view kRepliesSegment = "replies";

constexpr std::string_view kPostTweet = "post_tweet";
constexpr std::string_view kQuoteTweet = "quote_tweet";

// Builds the message for the Wrenfold extension under a fresh id and runs the cycle.
template <class P>
void askWrenfold(Handler& handler, const Exchange& exchange, std::string_view idPrefix, std::string_view type,
                 P payload, std::int64_t waitMs) {
  handler.bridge(exchange, ClientWrenfold, buildMsg(newID(idPrefix), type, ClientWrenfold, std::move(payload)),
                 waitMs);
}

// The part of a path under the tweets subtree, without "/" at either end,
// split at every "/". An empty rest gives one empty segment.
std::vector<std::string_view> tweetPathSegments(std::string_view path) {
  std::string_view rest = path.starts_with(kTweetsSubtree) ? path.substr(kTweetsSubtree.size()) : std::string_view{};
  while (rest.starts_with('/')) rest.remove_prefix(1);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  return platform::SplitAtSlashes(rest);
}

// A posting body with a non-empty attachment URL quotes that tweet.
std::string_view postingAction(const types::ExecActionRequest& body) {
  return body.AttachmentURL && !body.AttachmentURL->empty() ? kQuoteTweet : kPostTweet;
}

}  // namespace

void Handler::xStatus(const Exchange& exchange) {
  askWrenfold(*this, exchange, "http_x_status", types::TypeQueryXTabsStatus, types::EmptyPayload{},
              kTabStatusWaitMs);
}

void Handler::xBasicInfo(const Exchange& exchange) {
  askWrenfold(*this, exchange, "http_x_basic", types::TypeQueryXBasicInfo, types::EmptyPayload{},
              kTabStatusWaitMs);
}

void Handler::timeline(const Exchange& exchange) {
  types::QuerySearchTimelineRequest payload;
  payload.TabID = parseTabID(exchange->request());
  askWrenfold(*this, exchange, "http_timeline", types::TypeQueryHomeTimeline, std::move(payload), kQueryWaitMs);
}

void Handler::searchTimeline(const Exchange& exchange) {
  const platform::HttpRequest& request = exchange->request();
  types::QuerySearchTimelineRequest payload;
  payload.TabID = parseTabID(request);
  payload.Query = request.QueryValue("query");
  payload.Cursor = request.QueryValue("cursor");
  payload.Count = parseCount(request);
  askWrenfold(*this, exchange, "http_search", types::TypeQuerySearchTimeline, std::move(payload), kQueryWaitMs);
}

void Handler::userProfile(const Exchange& exchange) {
  const platform::HttpRequest& request = exchange->request();
  types::QueryUserProfileRequest payload;
  payload.ScreenName = request.QueryValue("screenName");
  payload.TabID = parseTabID(request);
  askWrenfold(*this, exchange, "http_user_profile", types::TypeQueryUserProfile, std::move(payload),
              kQueryWaitMs);
}

void Handler::userTweets(const Exchange& exchange) {
  const platform::HttpRequest& request = exchange->request();
  types::QueryUserTweetsRequest payload;
  payload.UserID = request.QueryValue("userId");
  if (payload.UserID.empty()) {
    jsonErr(exchange, 400, "userId is required");
    return;
  }
  payload.TabID = parseTabID(request);
  payload.Cursor = request.QueryValue("cursor");
  payload.Count = parseCount(request);
  askWrenfold(*this, exchange, "http_user_tweets", types::TypeQueryUserTweets, std::move(payload), kQueryWaitMs);
}

// POST posts or quotes a tweet; every other method reads one.
void Handler::tweetsDispatch(const Exchange& exchange) {
  const platform::HttpRequest& request = exchange->request();
  if (request.method == "POST") {
    types::ExecActionRequest body;
    if (types::Status failure = readJSON(request, body)) {
      jsonErr(exchange, 400, failure->Message());
      return;
    }
    body.Action = std::string(postingAction(body));
    askWrenfold(*this, exchange, "http_exec", types::TypeExecAction, std::move(body), kQueryWaitMs);
    return;
  }

  types::QueryTweetDetailRequest payload;
  payload.TweetID = request.QueryValue("tweetId");
  payload.TabID = parseTabID(request);
  askWrenfold(*this, exchange, "http_tweet_detail", types::TypeQueryTweetDetail, std::move(payload),
              kQueryWaitMs);
}

// "/api/v1/x/tweets/{id}" reads a tweet, "/api/v1/x/tweets/{id}/replies" its replies.
void Handler::tweetResourceDispatch(const Exchange& exchange) {
  const platform::HttpRequest& request = exchange->request();
  if (request.method != "GET") {
    jsonErr(exchange, 405, "method_not_allowed");
    return;
  }

  const std::vector<std::string_view> segments = tweetPathSegments(request.path);
  if (segments.front().empty()) {
    jsonErr(exchange, 404, "not_found");
    return;
  }

  if (segments.size() == 1) {
    types::QueryTweetDetailRequest payload;
    payload.TweetID = std::string(segments[0]);
    payload.TabID = parseTabID(request);
    askWrenfold(*this, exchange, "http_tweet", types::TypeQueryTweetDetail, std::move(payload), kQueryWaitMs);
    return;
  }

  if (segments.size() == 2 && segments[1] == kRepliesSegment) {
    types::QueryTweetRepliesRequest payload;
    payload.TweetID = std::string(segments[0]);
    payload.TabID = parseTabID(request);
    payload.Cursor = request.QueryValue("cursor");
    askWrenfold(*this, exchange, "http_tweet_replies", types::TypeQueryTweetReplies, std::move(payload),
                kQueryWaitMs);
    return;
  }

  jsonErr(exchange, 404, "not_found");
}

// The like, retweet, bookmark, follow, reply and delete routes. The body is
// optional and only read when its length is declared; a body that cannot be
// read leaves the fields empty, and nothing is validated.
void Handler::execAction(const Exchange& exchange, std::string_view action) {
  const platform::HttpRequest& request = exchange->request();
  types::ExecActionRequest body;
  if (request.has_content_length && request.ContentLength() > 0) {
    (void)readJSON(request, body);
  }
  body.Action = std::string(action);
  askWrenfold(*this, exchange, "http_exec", types::TypeExecAction, std::move(body), kActionWaitMs);
}

}  // namespace restapi
