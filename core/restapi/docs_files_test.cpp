// The two API description files that ship in the application's resources
// ("api_docs.json" for Wrenfold, "cobaltfin_api_docs.json" for Cobaltfin),
// checked against the REST server they describe:
// - both files keep the description-record format the consoles read;
// - every described method and path reaches a route of the running server,
//   and every route of the server's table is described;
// - every curl example is one plain shell command whose method and path are
//   the entry's, and the request it makes is accepted as written;
// - the bundle's copy of "api_docs.json" is what the description route serves.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/http_server.hpp"
#include "platform/servemux.hpp"
#include "restapi/testing/command.hpp"
#include "restapi/testing/service_fixture.hpp"
#include "types/error.hpp"
#include "types/format.hpp"

namespace restapi {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testing::RunCommand;
using testing::ServiceFixture;
using testing::ShellQuote;

// ---- the files and their format ---------------------------------------------------

// Where every curl example is aimed: the REST API of a default installation.
constexpr std::string_view kDefaultAPI = "http://127.0.0.1:10088";

struct KeyRule {
  std::string_view key;
  bool required;
};

// The keys a file's records are read with; every value read is a JSON string.
struct FileFormat {
  std::string_view fileName;
  std::vector<KeyRule> keys;
};

const FileFormat kWrenfoldFormat{
    "api_docs.json",
    {{"id", true}, {"name", true}, {"name_zh", false}, {"summary", true}, {"summary_zh", false},
     {"method", true}, {"path", true}, {"description", true}, {"description_zh", false}, {"curl", true},
     {"response", true}, {"request_body", false}, {"request_body_zh", false}},
};

const FileFormat kCobaltfinFormat{
    "cobaltfin_api_docs.json",
    {{"id", true}, {"name", true}, {"name_zh", false}, {"method", true}, {"path", true}, {"summary", true},
     {"summary_zh", false}, {"description", true}, {"description_zh", false}, {"curl", true},
     {"response", false}, {"request_body", false}},
};

const std::vector<const FileFormat*> kShippedFiles = {&kWrenfoldFormat, &kCobaltfinFormat};

fs::path ShippedResources() {
  const char* source = std::getenv("TARNLINK_SOURCE_DIR");
  return fs::path(source == nullptr ? "" : source) / "desktop" / "resources";
}

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Text(const json::object& record, std::string_view key) {
  const json::value* value = record.if_contains(key);
  return value != nullptr && value->is_string() ? std::string(value->get_string()) : std::string();
}

bool HasText(const json::object& record, std::string_view key) {
  const json::value* value = record.if_contains(key);
  return value != nullptr && value->is_string() && !value->get_string().empty();
}

// The problems of a file's text against its format, one line each; none for
// a usable file. Beyond what the consoles require, our own files also name
// no key outside the format (a misspelt key would silently be ignored), hold
// no empty required text, have their three Chinese texts, and in the
// Wrenfold file a Chinese request body exactly where there is a request body.
std::vector<std::string> FormatProblems(std::string_view text, const FileFormat& format) {
  std::vector<std::string> problems;
  json::error_code ec;
  const json::value top = json::parse(text, ec);
  if (ec) return {"not JSON: " + ec.message()};
  if (!top.is_array()) return {"the top level is not an array"};

  const bool wrenfold = &format == &kWrenfoldFormat;
  for (std::size_t index = 0; index < top.as_array().size(); ++index) {
    const std::string at = "element " + std::to_string(index) + ": ";
    const json::value& element = top.as_array()[index];
    if (!element.is_object()) {
      problems.push_back(at + "not an object");
      continue;
    }
    const json::object& record = element.as_object();
    for (const KeyRule& rule : format.keys) {
      const json::value* value = record.if_contains(rule.key);
      const std::string key = std::string(rule.key);
      if (value == nullptr || value->is_null()) {
        if (rule.required) problems.push_back(at + "required \"" + key + "\" is missing or null");
      } else if (!value->is_string()) {
        problems.push_back(at + "\"" + key + "\" is not a string");
      } else if (rule.required && value->get_string().empty()) {
        problems.push_back(at + "\"" + key + "\" is empty");
      }
    }
    for (const auto& member : record) {
      bool known = false;
      for (const KeyRule& rule : format.keys) known = known || member.key() == rule.key;
      if (!known) problems.push_back(at + "unknown key \"" + std::string(member.key()) + "\"");
    }
    for (std::string_view chinese : {"name_zh", "summary_zh", "description_zh"}) {
      if (!HasText(record, chinese)) problems.push_back(at + "no \"" + std::string(chinese) + "\" text");
    }
    if (wrenfold && HasText(record, "request_body") != HasText(record, "request_body_zh")) {
      problems.push_back(at + "\"request_body\" and \"request_body_zh\" must come together");
    }
  }
  return problems;
}

// One described route, with the file it comes from.
struct Entry {
  std::string file;
  std::string id;
  std::string method;
  std::string path;
  std::string curl;

  std::string Name() const { return file + " " + id + " (" + method + " " + path + ")"; }
};

std::vector<Entry> ShippedEntries() {
  std::vector<Entry> entries;
  for (const FileFormat* format : kShippedFiles) {
    json::error_code ec;
    const json::value top = json::parse(ReadWhole(ShippedResources() / format->fileName), ec);
    if (ec || !top.is_array()) continue;  // reported by the format test
    for (const json::value& element : top.as_array()) {
      if (!element.is_object()) continue;
      const json::object& record = element.as_object();
      entries.push_back(Entry{std::string(format->fileName), Text(record, "id"), Text(record, "method"),
                              Text(record, "path"), Text(record, "curl")});
    }
  }
  return entries;
}

// ---- paths ------------------------------------------------------------------------------

std::vector<std::string> Segments(std::string_view path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    segments.emplace_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return segments;
    start = slash + 1;
  }
}

bool IsPlaceholder(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// Sample values for the placeholders of the described paths.
const std::map<std::string, std::string, std::less<>> kPlaceholderSamples = {
    {"{clientName}", "wrenfold"},
    {"{partIndex}", "0"},
    {"{taskId}", "task_00000000-0000-4000-8000-000000000000"},
    {"{tweetId}", "20"},
};

// The described path with every placeholder replaced by its sample value.
types::Result<std::string> FillPath(std::string_view pattern) {
  std::string filled;
  for (const std::string& segment : Segments(pattern)) {
    if (!filled.empty() || !segment.empty()) filled += '/';
    if (!IsPlaceholder(segment)) {
      filled += segment;
      continue;
    }
    const auto sample = kPlaceholderSamples.find(segment);
    if (sample == kPlaceholderSamples.end()) return types::Errorf("no sample value for %s", segment);
    filled += sample->second;
  }
  return filled;
}

// Whether a concrete path has the shape of a described one: the same
// segments, a placeholder standing for any one non-empty segment.
bool PathFitsPattern(std::string_view path, std::string_view pattern) {
  const std::vector<std::string> actual = Segments(path);
  const std::vector<std::string> wanted = Segments(pattern);
  if (actual.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (IsPlaceholder(wanted[i]) ? actual[i].empty() : actual[i] != wanted[i]) return false;
  }
  return true;
}

// ---- shell words and curl ------------------------------------------------------------------

// Splits a command line into words the way a POSIX shell does, for plain
// command lines: blanks and tabs separate words; '...' keeps everything as
// it is; "..." keeps everything except that a backslash before $ ` " \ or a
// line break escapes that character; outside quotes a backslash keeps the
// next character and a backslash before a line break joins the two lines.
// Anything that would make the line more than one plain command, or let a
// shell change a word, is refused: an unquoted line break, an operator
// (| & ; < > ( )), an expansion ($ ` and ! of interactive shells), a glob
// (* ? [ ]), a brace or tilde expansion, a comment.
types::Result<std::vector<std::string>> ShellWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\\') {
      if (i + 1 == line.size()) return types::Errorf("a backslash ends the line");
      if (line[++i] != '\n') {
        word += line[i];
        inWord = true;
      }
    } else if (c == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return types::Errorf("unterminated single quote");
      word += line.substr(i + 1, close - i - 1);
      inWord = true;
      i = close;
    } else if (c == '"') {
      inWord = true;
      for (++i;; ++i) {
        if (i == line.size()) return types::Errorf("unterminated double quote");
        const char q = line[i];
        if (q == '"') break;
        if (q == '$' || q == '`' || q == '!') return types::Errorf("%q in double quotes expands", std::string(1, q));
        if (q == '\\' && i + 1 < line.size() && std::string_view("$`\"\\\n").find(line[i + 1]) != std::string_view::npos) {
          if (line[++i] != '\n') word += line[i];
          continue;
        }
        word += q;
      }
    } else if (c == '\n' || std::string_view("|&;<>()$`!*?[]{}~").find(c) != std::string_view::npos ||
               (c == '#' && !inWord)) {
      return types::Errorf("unquoted %q", std::string(1, c));
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// The request a curl command makes, for the options the examples use.
struct CurlCall {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

// Reads "curl" followed by -X/--request, -H/--header, -d/--data/--data-raw/
// --data-binary (a POST unless -X says otherwise; data from a file is
// refused, an example must be complete), -s/--silent, -i/--include and
// exactly one URL. Any other option is refused, so every example stays
// within what this reading understands.
types::Result<CurlCall> ParseCurl(const std::vector<std::string>& words) {
  if (words.empty() || words.front() != "curl") return types::Errorf("not a curl command");
  CurlCall call;
  std::optional<std::string> explicitMethod;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    const auto argument = [&]() -> std::optional<std::string> {
      if (i + 1 == words.size()) return std::nullopt;
      return words[++i];
    };
    if (word == "-s" || word == "--silent" || word == "-i" || word == "--include") continue;
    if (word == "-X" || word == "--request" || word == "-H" || word == "--header" || word == "-d" ||
        word == "--data" || word == "--data-raw" || word == "--data-binary") {
      const std::optional<std::string> value = argument();
      if (!value) return types::Errorf("%s without its value", word);
      if (word == "-X" || word == "--request") {
        explicitMethod = *value;
      } else if (word == "-H" || word == "--header") {
        const std::size_t colon = value->find(':');
        if (colon == std::string::npos) return types::Errorf("header %q has no colon", *value);
        const std::size_t start = value->find_first_not_of(' ', colon + 1);
        call.headers.emplace_back(value->substr(0, colon),
                                  start == std::string::npos ? std::string() : value->substr(start));
      } else {
        if (call.body) return types::Errorf("a second request body");
        if (word != "--data-raw" && value->starts_with('@')) return types::Errorf("data read from a file");
        call.body = *value;
      }
    } else if (word.starts_with('-')) {
      return types::Errorf("option %s is not one the examples use", word);
    } else {
      if (!call.url.empty()) return types::Errorf("a second URL %s", word);
      call.url = word;
    }
  }
  if (call.url.empty()) return types::Errorf("no URL");
  call.method = explicitMethod ? *explicitMethod : call.body ? "POST" : "GET";
  return call;
}

// ---- answers -------------------------------------------------------------------------------

// Why an answer shows that no route served the request, or empty when a
// route did: a redirect, the multiplexer's 404, any 405, and the 404s with
// which a subtree route refuses a path shape it does not serve.
std::string NotServedReason(const testing_support::HttpAnswer& answer) {
  if (!answer.ok) return "no answer: " + answer.error;
  if (answer.status == 301) return "redirected to " + answer.Header("Location");
  if (answer.status == 405) return "405 " + answer.body;
  if (answer.status != 404) return {};
  if (answer.body == "404 page not found\n") return "the multiplexer's 404";
  if (answer.body == R"({"error":"not_found"})" ||
      answer.body == R"({"error":"path must be /api/v1/plugins/{clientName}/invoke"})") {
    return "404 " + answer.body;
  }
  json::error_code ec;
  const json::value body = json::parse(answer.body, ec);
  if (!ec && body.is_object() && Text(body.as_object(), "code") == "NOT_FOUND") {
    const std::string detail = Text(body.as_object(), "detail");
    if (detail.empty() || detail == "Endpoint not implemented") return "404 " + answer.body;
  }
  return {};
}

// The pattern of the route table that serves `path`: the table is put on a
// multiplexer whose handlers only note the pattern they stand for.
std::string RouteServing(const std::vector<std::string>& table, const std::string& method,
                         const std::string& path) {
  platform::ServeMux probe;
  std::string served;
  for (const std::string& pattern : table) {
    probe.Handle(pattern, [&served, pattern](const Exchange&) { served = pattern; });
  }
  platform::HttpRequest request;
  request.method = method;
  request.target = path;
  request.path = path;
  probe.Serve(std::make_shared<platform::HttpExchange>(std::move(request), nullptr));
  return served;
}

// ---- the tests of the helpers above ----------------------------------------------------------

// One record as text: a complete Wrenfold record with `change` applied.
std::string RecordText(const std::function<void(json::object&)>& change = {}) {
  json::object record = {{"id", "a"},          {"name", "A"},       {"name_zh", "甲"},
                         {"summary", "s"},     {"summary_zh", "概要"}, {"method", "GET"},
                         {"path", "/p"},       {"description", "d"}, {"description_zh", "说明"},
                         {"curl", "curl x"},   {"response", "200"}};
  if (change) change(record);
  return json::serialize(record);
}

TEST(DocsFileFormatCheck, RejectsEveryBrokenRule) {
  ASSERT_EQ(FormatProblems("[" + RecordText() + "]", kWrenfoldFormat), std::vector<std::string>{});
  ASSERT_EQ(FormatProblems("[]", kWrenfoldFormat), std::vector<std::string>{});

  using Change = std::function<void(json::object&)>;
  const auto set = [](std::string key, json::value value) -> Change {
    return [key, value](json::object& record) { record[key] = value; };
  };
  const auto erase = [](std::string key) -> Change {
    return [key](json::object& record) { record.erase(key); };
  };
  struct Case {
    std::string text;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"{}", "the top level is not an array"},
      {"[1]", "element 0: not an object"},
      {"[" + RecordText(), "not JSON"},
      {"[" + RecordText(erase("summary")) + "]", "element 0: required \"summary\" is missing or null"},
      {"[" + RecordText(set("id", 7)) + "]", "element 0: \"id\" is not a string"},
      {"[" + RecordText(set("name", nullptr)) + "]", "element 0: required \"name\" is missing or null"},
      {"[" + RecordText(set("name", "")) + "]", "element 0: \"name\" is empty"},
      {"[" + RecordText(set("request_body", json::array{"x"})) + "]", "element 0: \"request_body\" is not a string"},
      {"[" + RecordText(set("Method", "GET")) + "]", "element 0: unknown key \"Method\""},
      {"[" + RecordText(set("name_zh", "")) + "]", "element 0: no \"name_zh\" text"},
      {"[" + RecordText(set("request_body", "{}")) + "]",
       "element 0: \"request_body\" and \"request_body_zh\" must come together"},
      {"[" + RecordText() + "," + RecordText(erase("curl")) + "]", "element 1: required \"curl\" is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string> problems = FormatProblems(c.text, kWrenfoldFormat);
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.front().substr(0, c.problem.size()), c.problem);
  }

  // The formats differ: "response" is optional and "request_body_zh" unknown in the Cobaltfin file.
  const std::string withoutResponse = "[" + RecordText(erase("response")) + "]";
  EXPECT_FALSE(FormatProblems(withoutResponse, kWrenfoldFormat).empty());
  EXPECT_EQ(FormatProblems(withoutResponse, kCobaltfinFormat), std::vector<std::string>{});
  EXPECT_EQ(FormatProblems("[" + RecordText(set("request_body_zh", "x")) + "]", kCobaltfinFormat),
            std::vector<std::string>{"element 0: unknown key \"request_body_zh\""});
}

TEST(DocsShellWords, SplitsPlainCommandLinesAsAShellDoes) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"curl http://h/p", {"curl", "http://h/p"}},
      {"  curl\t-s   x  ", {"curl", "-s", "x"}},
      {R"(curl -d '{"a": "b c"}' x)", {"curl", "-d", R"({"a": "b c"})", "x"}},
      {"curl \\\n  -X POST \\\n  x", {"curl", "-X", "POST", "x"}},
      {R"('it'\''s')", {"it's"}},
      {R"("a\"b\\c\$d\e")", {R"(a"b\c$d\e)"}},
      {R"(a\ b 'x'"y"z)", {"a b", "xyz"}},
      {"'' x", {"", "x"}},
      {"a#b", {"a#b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const types::Result<std::vector<std::string>> words = ShellWords(c.line);
    ASSERT_TRUE(words.ok()) << words.error().Message();
    EXPECT_EQ(*words, c.words);
  }
  for (const std::string refused :
       {"curl x | sh", "curl $HOME", "curl `id`", "curl a;b", "curl 'open", "curl \"open",
        "curl http://h/p?a=1&b=2", "curl a\nb", "curl \"$X\"", R"(curl {"a":1})", "curl \"hi!\"", "curl ~/x",
        "curl #x", "curl a\\"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(ShellWords(refused).ok());
  }
}

TEST(DocsCurlReading, TakesMethodURLHeadersAndBody) {
  struct Case {
    std::vector<std::string> words;
    std::string method;
    std::string url;
    std::optional<std::string> body;
  };
  const std::vector<Case> cases = {
      {{"curl", "http://h/a"}, "GET", "http://h/a", std::nullopt},
      {{"curl", "-s", "-X", "POST", "http://h/a"}, "POST", "http://h/a", std::nullopt},
      {{"curl", "http://h/a", "-d", "{}"}, "POST", "http://h/a", "{}"},
      {{"curl", "--request", "PUT", "--data-binary", "raw", "http://h/a"}, "PUT", "http://h/a", "raw"},
      {{"curl", "-X", "GET", "--data", "x=1", "http://h/a"}, "GET", "http://h/a", "x=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    const types::Result<CurlCall> call = ParseCurl(c.words);
    ASSERT_TRUE(call.ok()) << call.error().Message();
    EXPECT_EQ(call->method, c.method);
    EXPECT_EQ(call->url, c.url);
    EXPECT_EQ(call->body, c.body);
  }

  const types::Result<CurlCall> headers =
      ParseCurl({"curl", "-H", "X-Instance-ID: wf-1", "--header", "Accept:x", "http://h/a"});
  ASSERT_TRUE(headers.ok());
  EXPECT_EQ(headers->headers, (std::vector<std::pair<std::string, std::string>>{{"X-Instance-ID", "wf-1"},
                                                                                 {"Accept", "x"}}));

  for (const std::vector<std::string>& refused : std::vector<std::vector<std::string>>{
           {"wget", "http://h/a"},
           {"curl"},
           {"curl", "-k", "http://h/a"},
           {"curl", "http://h/a", "http://h/b"},
           {"curl", "-d", "@body.json", "http://h/a"},
           {"curl", "-d", "a", "-d", "b", "http://h/a"},
           {"curl", "-H", "no colon", "http://h/a"},
           {"curl", "http://h/a", "-X"},
       }) {
    SCOPED_TRACE(refused.back());
    EXPECT_FALSE(ParseCurl(refused).ok());
  }
}

TEST(DocsPaths, PlaceholdersStandForOneSegment) {
  EXPECT_EQ(FillPath("/api/v1/tasks/{taskId}/input/{partIndex}").value(),
            "/api/v1/tasks/task_00000000-0000-4000-8000-000000000000/input/0");
  EXPECT_EQ(FillPath("/api/v1/x/status").value(), "/api/v1/x/status");
  EXPECT_FALSE(FillPath("/api/v1/{unknown}").ok());

  EXPECT_TRUE(PathFitsPattern("/api/v1/x/tweets/123/replies", "/api/v1/x/tweets/{tweetId}/replies"));
  EXPECT_FALSE(PathFitsPattern("/api/v1/x/tweets//replies", "/api/v1/x/tweets/{tweetId}/replies"));
  EXPECT_FALSE(PathFitsPattern("/api/v1/x/tweets/123", "/api/v1/x/tweets/{tweetId}/replies"));
  EXPECT_FALSE(PathFitsPattern("/api/v1/x/tweets/123/", "/api/v1/x/tweets/{tweetId}"));
  EXPECT_FALSE(PathFitsPattern("/api/v1/x/statuses", "/api/v1/x/status"));
}

// ---- the shipped files ---------------------------------------------------------------------------

TEST(ShippedDocsFiles, KeepTheDescriptionFormat) {
  std::set<std::string> ids;
  for (const FileFormat* format : kShippedFiles) {
    SCOPED_TRACE(format->fileName);
    const std::string text = ReadWhole(ShippedResources() / format->fileName);
    ASSERT_FALSE(text.empty()) << "cannot read " << (ShippedResources() / format->fileName);
    EXPECT_EQ(FormatProblems(text, *format), std::vector<std::string>{});
  }
  const std::vector<Entry> entries = ShippedEntries();
  EXPECT_FALSE(entries.empty());
  for (const Entry& entry : entries) EXPECT_TRUE(ids.insert(entry.id).second) << "id used twice: " << entry.id;
}

// Both files against a running service with one Wrenfold and one Cobaltfin
// instance connected, each answering every request. The service runs in the
// folder of the shipped files, so that outside a bundle the description
// route serves the shipped "api_docs.json".
class ShippedDocsAgainstServerTest : public ServiceFixture {
 protected:
  void SetUp() override {
    previousDirectory_ = fs::current_path();
    ServiceFixture::SetUp();
    fs::current_path(ShippedResources());
    ConnectInstance({.clientName = "wrenfold", .instanceID = "wf-main"});
    ConnectInstance({.clientName = "cobaltfin", .instanceID = "cf-main"});
  }

  void TearDown() override {
    fs::current_path(previousDirectory_);
    ServiceFixture::TearDown();
  }

  // The patterns of the route table that the running server's handler registers.
  std::vector<std::string> RouteTable() const {
    platform::ServeMux table;
    rest_->handler()->Register(table);
    return table.Patterns();
  }

  fs::path previousDirectory_;
};

TEST_F(ShippedDocsAgainstServerTest, EveryDescribedMethodAndPathIsServed) {
  const std::vector<Entry> entries = ShippedEntries();
  ASSERT_FALSE(entries.empty());
  auto client = Client();
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.Name());
    const types::Result<std::string> path = FillPath(entry.path);
    ASSERT_TRUE(path.ok()) << path.error().Message();
    const testing_support::HttpAnswer answer = client.Request(entry.method, *path);
    EXPECT_EQ(NotServedReason(answer), "") << answer.body;
  }
}

TEST_F(ShippedDocsAgainstServerTest, EveryRouteIsDescribed) {
  const std::vector<std::string> table = RouteTable();
  ASSERT_FALSE(table.empty());
  std::set<std::string> described;
  for (const Entry& entry : ShippedEntries()) {
    const types::Result<std::string> path = FillPath(entry.path);
    if (!path.ok()) continue;  // reported by the test above
    const std::string route = RouteServing(table, entry.method, *path);
    EXPECT_NE(route, "") << entry.Name() << " reaches no route";
    described.insert(route);
  }
  for (const std::string& pattern : table) EXPECT_TRUE(described.count(pattern)) << pattern << " is not described";
}

// Reads the entry's curl example and makes its request on `client`: the
// example must be the entry's method and path, and be accepted as written.
void CheckCurlExample(testing_support::HttpClient& client, const Entry& entry) {
  const types::Result<std::vector<std::string>> words = ShellWords(entry.curl);
  ASSERT_TRUE(words.ok()) << words.error().Message();
  const types::Result<CurlCall> call = ParseCurl(*words);
  ASSERT_TRUE(call.ok()) << call.error().Message();
  EXPECT_EQ(call->method, entry.method);
  ASSERT_TRUE(call->url.starts_with(std::string(kDefaultAPI) + "/")) << call->url;
  const std::string target = call->url.substr(kDefaultAPI.size());
  const std::string path = target.substr(0, target.find('?'));
  EXPECT_TRUE(PathFitsPattern(path, entry.path)) << path;

  const std::map<std::string, std::string> headers(call->headers.begin(), call->headers.end());
  const testing_support::HttpAnswer answer = client.Request(call->method, target, call->body.value_or(""), headers);
  EXPECT_EQ(NotServedReason(answer), "") << answer.body;
  EXPECT_NE(answer.status, 400u) << answer.body;
  // Calls on a sample task id meet no such task; every other example succeeds.
  if (entry.path.find("{taskId}") == std::string::npos) {
    EXPECT_EQ(answer.status, 200u) << answer.body;
  }
  if (path == "/api/v1/x/docs") {
    EXPECT_EQ(answer.body, ReadWhole("api_docs.json"));
  }
}

TEST_F(ShippedDocsAgainstServerTest, EveryCurlExampleIsTheEntrysRequestAndIsAccepted) {
  const std::vector<Entry> entries = ShippedEntries();
  ASSERT_FALSE(entries.empty());
  auto client = Client();
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.Name() + "\n" + entry.curl);
    CheckCurlExample(client, entry);
  }
}

// ---- the bundle's copy ---------------------------------------------------------------------------

// Set in the environment of the child process that runs from the bundle.
constexpr const char* kShippedChildVariable = "TARNLINK_TEST_SHIPPED_DOCS_CHILD";

// The half of TheBundleServesTheShippedFile that runs inside the bundle.
using ShippedDocsBundleChild = ServiceFixture;
TEST_F(ShippedDocsBundleChild, ServesTheShippedFile) {
  if (std::getenv(kShippedChildVariable) == nullptr) {
    GTEST_SKIP() << "runs only as the child process of TheBundleServesTheShippedFile";
  }
  const testing_support::HttpAnswer answer = Client().Request("GET", "/api/v1/x/docs");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.status, 200u);
  EXPECT_EQ(answer.Header("Content-Type"), "application/json");
  EXPECT_EQ(answer.body, ReadWhole(ShippedResources() / "api_docs.json"));
}

#ifdef TARNLINK_BUNDLE_DIR
// The build copies both files into its bundle-shaped folder; a link to this
// program in the bundle's Contents/MacOS, started from an unrelated working
// directory, serves the shipped "api_docs.json" byte for byte.
TEST(ShippedDocsBundle, TheBundleServesTheShippedFile) {
  const fs::path bundle = TARNLINK_BUNDLE_DIR;
  for (const FileFormat* format : kShippedFiles) {
    EXPECT_EQ(ReadWhole(bundle / "Contents" / "Resources" / format->fileName),
              ReadWhole(ShippedResources() / format->fileName))
        << format->fileName << " in the bundle differs from the shipped file";
  }

  const std::string unique = std::to_string(::getpid());
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path executable = bundle / "Contents" / "MacOS" / (self.filename().string() + "-" + unique);
  const fs::path elsewhere = fs::temp_directory_path() / ("tarnlink-shipped-docs-" + unique);
  fs::create_directories(executable.parent_path());
  fs::create_directories(elsewhere);
  std::error_code linkFailed;
  fs::create_hard_link(self, executable, linkFailed);
  if (linkFailed) fs::copy_file(self, executable);

  const auto child = RunCommand("cd " + ShellQuote(elsewhere.string()) + " && " + kShippedChildVariable + "=1 " +
                                ShellQuote(executable.string()) +
                                " --gtest_filter=ShippedDocsBundleChild.ServesTheShippedFile 2>&1");
  std::error_code ignored;
  fs::remove(executable, ignored);
  fs::remove_all(elsewhere, ignored);
  EXPECT_EQ(child.exitCode, 0) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
  EXPECT_EQ(child.output.find("[  SKIPPED ]"), std::string::npos) << child.output;
}
#else
TEST(ShippedDocsBundle, TheBundleServesTheShippedFile) {
  GTEST_SKIP() << "the desktop front end is not part of this build, so there is no bundle";
}
#endif

}  // namespace
}  // namespace restapi
