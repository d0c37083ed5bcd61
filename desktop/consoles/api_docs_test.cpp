// The description files: the strict reading of both record formats, the
// choice of the Chinese texts, where each console looks for its file and
// the lines it prints.

#include "platform/folders.hpp"
#include "consoles/cobaltfin_bot_view_controller.hpp"
#include "consoles/testing/console_test_support.hpp"
#include "consoles/wrenfold_skarn_view_controller.hpp"
#include "platform/global_queue.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonValue>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;
using testing::cobaltfinDoc;
using testing::jsonArray;
using testing::wrenfoldDoc;

// Turns a QString into the std::string that gtest's << messages and SCOPED_TRACE take, so ids and
// decode errors print as text in failures.
std::string str(const QString& text) { return text.toStdString(); }

using Decode = apidocs::Decoding<ApiDoc> (*)(const QByteArray& json);

// Binds the format so the function fits the Decode pointer type, letting expectRejected and the
// text cases run the same checks against either format.
apidocs::Decoding<ApiDoc> decodeWrenfold(const QByteArray& json) {
  return ApiDoc::decodeList(json, ApiDocFormat::wrenfold);
}
// The Cobaltfin counterpart: both call the same decodeList and differ only in the format argument.
apidocs::Decoding<ApiDoc> decodeCobaltfin(const QByteArray& json) {
  return ApiDoc::decodeList(json, ApiDocFormat::cobaltfin);
}

// ---- reading the records ----------------------------------------------------------------

TEST(ApiDocReadingTest, AWrenfoldElementIsReadFieldByField) {
  testing::TempHome home;
  // wrenfoldDoc builds a complete valid element whose texts are made from the id, which is why
  // each expected value below embeds x_status.
  QJsonObject element = wrenfoldDoc("x_status");
  element.insert("extra", QJsonArray{1, 2});  // keys not in the format are ignored
  // One element goes in and one record comes out: the unknown "extra" key neither fails the file
  // nor adds anything to the record.
  const auto decoding = decodeWrenfold(jsonArray({element}));
  // A decoding holds either the records or an error; the error is streamed only when the assertion
  // fails.
  ASSERT_TRUE(decoding.docs) << str(decoding.error);
  ASSERT_EQ(decoding.docs->size(), 1);
  const ApiDoc& doc = decoding.docs->front();
  EXPECT_EQ(doc.id, "x_status");
  EXPECT_EQ(doc.name, "Name x_status");
  EXPECT_EQ(doc.name_zh, "名称 x_status");
  EXPECT_EQ(doc.summary, "Summary of x_status");
  EXPECT_EQ(doc.summary_zh, "摘要 x_status");
  EXPECT_EQ(doc.method, "GET");
  EXPECT_EQ(doc.path, "/api/v1/x/x_status");
  EXPECT_EQ(doc.description, "Description of x_status");
  EXPECT_EQ(doc.description_zh, "描述 x_status");
  EXPECT_EQ(doc.body, "{\"id\":\"x_status\"}") << "\"request_body\" is the body";
  EXPECT_EQ(doc.body_zh, "{\"id\":\"x_status\"} // 中文") << "\"request_body_zh\" is the Chinese body";
  // The curl and response strings are copied verbatim, with no trimming or parsing.
  EXPECT_EQ(doc.curl, "curl http://127.0.0.1:10088/api/v1/x/x_status");
  EXPECT_EQ(doc.response, "{\"ok\":true}");
}

TEST(ApiDocReadingTest, TheListKeepsTheFileOrderAndEveryDuplicate) {
  // Two elements share the id "b". The list is neither sorted nor deduplicated, so the ids come
  // back as b, a, b.
  const auto decoding = decodeWrenfold(jsonArray({wrenfoldDoc("b"), wrenfoldDoc("a"), wrenfoldDoc("b")}));
  ASSERT_TRUE(decoding.docs);
  QStringList ids;
  for (const ApiDoc& doc : *decoding.docs) ids.append(doc.id);
  EXPECT_EQ(ids, QStringList({"b", "a", "b"}));

  // An empty array is a successful decoding with no records, not an error; the loading tests rely
  // on this when a bundle holds "[]".
  const auto empty = decodeWrenfold("[]");
  ASSERT_TRUE(empty.docs);
  EXPECT_TRUE(empty.docs->isEmpty());
}

TEST(ApiDocReadingTest, OptionalKeysMayBeAbsentOrNull) {
  QJsonObject absent = wrenfoldDoc("absent");
  QJsonObject null = wrenfoldDoc("null");
  // These are the five optional Wrenfold keys. One element drops them and the other sets them to
  // JSON null; both must leave the record's fields disengaged rather than holding empty strings.
  for (const char* key : {"name_zh", "summary_zh", "description_zh", "request_body", "request_body_zh"}) {
    absent.remove(key);
    null.insert(key, QJsonValue::Null);
  }
  const auto decoding = decodeWrenfold(jsonArray({absent, null}));
  ASSERT_TRUE(decoding.docs) << str(decoding.error);
  for (const ApiDoc& doc : *decoding.docs) {
    // Names the element, absent or null, in any failure from this iteration.
    SCOPED_TRACE(str(doc.id));
    EXPECT_FALSE(doc.name_zh);
    EXPECT_FALSE(doc.summary_zh);
    EXPECT_FALSE(doc.description_zh);
    EXPECT_FALSE(doc.body);
    EXPECT_FALSE(doc.body_zh);
  }
}

TEST(ApiDocReadingTest, ACobaltfinElementHasItsOwnKeysAndAnOptionalResponse) {
  QJsonObject element = cobaltfinDoc("ai_message");
  // In the Cobaltfin format "response" is optional, so removing it still decodes and leaves
  // doc.response disengaged.
  element.remove("response");
  element.insert("request_body_zh", 42);  // not a key of this format: never read
  const auto decoding = decodeCobaltfin(jsonArray({element}));
  ASSERT_TRUE(decoding.docs) << str(decoding.error);
  const ApiDoc& doc = decoding.docs->front();
  EXPECT_EQ(doc.id, "ai_message");
  EXPECT_EQ(doc.name, "Name ai_message");
  EXPECT_EQ(doc.name_zh, "名称 ai_message");
  EXPECT_EQ(doc.method, "POST");
  EXPECT_EQ(doc.path, "/api/v1/ai/ai_message");
  EXPECT_EQ(doc.summary, "Summary of ai_message");
  EXPECT_EQ(doc.summary_zh, "摘要 ai_message");
  EXPECT_EQ(doc.description, "Description of ai_message");
  EXPECT_EQ(doc.description_zh, "描述 ai_message");
  // Compared against the builder's own curl value rather than a literal, so only the copying is
  // checked.
  EXPECT_EQ(doc.curl, cobaltfinDoc("ai_message")["curl"].toString());
  EXPECT_FALSE(doc.response);
  // The Cobaltfin element's request body lands in doc.body, just as the Wrenfold "request_body"
  // does.
  EXPECT_EQ(doc.body, "{\"platform\":\"grok\"}");

  // The same element without "response" rejects a Wrenfold file.
  QJsonObject wrenfold = wrenfoldDoc("x_status");
  // Removing "response" from a Wrenfold element is enough to fail the whole file, because this
  // format requires it.
  wrenfold.remove("response");
  EXPECT_FALSE(decodeWrenfold(jsonArray({wrenfold})).docs);
}

// One broken rule: the element (the second of the file) changed by edit,
// and the key the error names.
struct BrokenElement {
  // Label for SCOPED_TRACE, so a failing table row names itself.
  const char* what;
  // A captureless lambda converts to this plain function pointer; it is applied to a copy of the
  // element.
  void (*edit)(QJsonObject&);
  const char* key;  // named in the error; empty when the element itself is wrong
};

// Keys are case-sensitive, and JSON null in a required key counts as a failure. An optional key
// holding a number, object or array rejects the file. Most rows break one rule, but the last four
// break two at once, and the expected key shows which check comes first: id before name, summary
// before method, curl before response, and response before request_body.
const BrokenElement wrenfoldBreaks[] = {
    {"missing id", [](QJsonObject& e) { e.remove("id"); }, "id"},
    {"missing name", [](QJsonObject& e) { e.remove("name"); }, "name"},
    {"missing summary", [](QJsonObject& e) { e.remove("summary"); }, "summary"},
    {"missing method", [](QJsonObject& e) { e.remove("method"); }, "method"},
    {"missing path", [](QJsonObject& e) { e.remove("path"); }, "path"},
    {"missing description", [](QJsonObject& e) { e.remove("description"); }, "description"},
    {"missing curl", [](QJsonObject& e) { e.remove("curl"); }, "curl"},
    {"missing response", [](QJsonObject& e) { e.remove("response"); }, "response"},
    {"a capitalised key is not the key", [](QJsonObject& e) { e.insert("Name", e.take("name")); }, "name"},
    {"id a number", [](QJsonObject& e) { e.insert("id", 7); }, "id"},
    {"name an object", [](QJsonObject& e) { e.insert("name", QJsonObject{{"en", "x"}}); }, "name"},
    {"curl an array", [](QJsonObject& e) { e.insert("curl", QJsonArray{"curl"}); }, "curl"},
    {"method a boolean", [](QJsonObject& e) { e.insert("method", true); }, "method"},
    {"null in a required key", [](QJsonObject& e) { e.insert("path", QJsonValue::Null); }, "path"},
    {"optional name_zh a number", [](QJsonObject& e) { e.insert("name_zh", 1); }, "name_zh"},
    {"optional request_body an object", [](QJsonObject& e) { e.insert("request_body", QJsonObject{}); }, "request_body"},
    {"optional request_body_zh an array", [](QJsonObject& e) { e.insert("request_body_zh", QJsonArray{}); },
     "request_body_zh"},
    // The key order decides which failure is reported.
    {"numeric id before a missing name", [](QJsonObject& e) { e.insert("id", 1); e.remove("name"); }, "id"},
    {"missing curl before a missing response", [](QJsonObject& e) { e.remove("response"); e.remove("curl"); }, "curl"},
    {"response before request_body", [](QJsonObject& e) { e.insert("request_body", 3); e.remove("response"); },
     "response"},
    {"summary before method", [](QJsonObject& e) { e.remove("method"); e.insert("summary", 3); }, "summary"},
};

// Cobaltfin still requires name and summary, although its cards show neither. A "response" holding
// a number rejects the file. Unlike Wrenfold, this format checks method before summary.
const BrokenElement cobaltfinBreaks[] = {
    {"missing id", [](QJsonObject& e) { e.remove("id"); }, "id"},
    {"missing name (never shown)", [](QJsonObject& e) { e.remove("name"); }, "name"},
    {"missing summary (never shown)", [](QJsonObject& e) { e.remove("summary"); }, "summary"},
    {"missing method", [](QJsonObject& e) { e.remove("method"); }, "method"},
    {"missing path", [](QJsonObject& e) { e.remove("path"); }, "path"},
    {"missing description", [](QJsonObject& e) { e.remove("description"); }, "description"},
    {"missing curl", [](QJsonObject& e) { e.remove("curl"); }, "curl"},
    {"id a number", [](QJsonObject& e) { e.insert("id", 7); }, "id"},
    {"null in a required key", [](QJsonObject& e) { e.insert("curl", QJsonValue::Null); }, "curl"},
    {"optional response a number", [](QJsonObject& e) { e.insert("response", 200); }, "response"},
    {"optional request_body an object", [](QJsonObject& e) { e.insert("request_body", QJsonObject{}); }, "request_body"},
    // Here "method" comes before "summary".
    {"method before summary", [](QJsonObject& e) { e.remove("method"); e.insert("summary", 3); }, "method"},
};

// element and valid arrive by value, so edit changes only this call's copy. The broken copy sits
// at index 1 between two valid ones, which shows that valid neighbours do not save the file and
// that the reported index counts from zero.
void expectRejected(Decode decode, const BrokenElement& broken, QJsonObject element, QJsonObject valid) {
  SCOPED_TRACE(broken.what);
  broken.edit(element);
  const auto decoding = decode(jsonArray({valid, element, valid}));
  EXPECT_FALSE(decoding.docs) << "one broken element rejects the whole file";
  // Only the prefix is fixed, for example element 1, key "curl": for a missing curl; the text
  // after it differs from rule to rule.
  EXPECT_TRUE(decoding.error.startsWith(QStringLiteral("element 1, key \"%1\": ").arg(broken.key)))
      << str(decoding.error);
}

TEST(ApiDocReadingTest, EveryBrokenRuleRejectsAWrenfoldFileNamingTheFirstFailingKey) {
  for (const BrokenElement& broken : wrenfoldBreaks) {
    // The ids differ only so the two elements can be told apart in a failure message.
    expectRejected(decodeWrenfold, broken, wrenfoldDoc("broken"), wrenfoldDoc("valid"));
  }
}

TEST(ApiDocReadingTest, EveryBrokenRuleRejectsACobaltfinFileNamingTheFirstFailingKey) {
  for (const BrokenElement& broken : cobaltfinBreaks) {
    expectRejected(decodeCobaltfin, broken, cobaltfinDoc("broken"), cobaltfinDoc("valid"));
  }
}

TEST(ApiDocReadingTest, TextsThatAreNoArrayOfObjectsAreRejected) {
  // Each case pairs a text with the prefix its error must start with; all are rejected before any
  // key of either format is looked at.
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"", "the text is not valid JSON: "},
      {"[{\"id\": \"a\",}]", "the text is not valid JSON: "},
      {"[] []", "the text is not valid JSON: "},
      {"{\"docs\": []}", "expected an array at the top level but found an object"},
      {"\"docs\"", ""},
      {"[[]]", "element 0: expected an object but found an array"},
      {"[null]", "element 0: expected an object but found null"},
  };
  // An empty expected prefix, as for the bare string, matches any message. That case is therefore
  // checked only by the non-empty test and by the two formats giving equal errors.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto wrenfold = decodeWrenfold(c.json);
    const auto cobaltfin = decodeCobaltfin(c.json);
    EXPECT_FALSE(wrenfold.docs);
    EXPECT_FALSE(cobaltfin.docs);
    EXPECT_FALSE(wrenfold.error.isEmpty());
    EXPECT_TRUE(wrenfold.error.startsWith(QString::fromUtf8(c.error))) << str(wrenfold.error);
    // Both formats give the same message here, since these failures concern the text or the
    // element's kind, not its keys.
    EXPECT_EQ(wrenfold.error, cobaltfin.error);
  }
}

// ---- the Chinese texts ------------------------------------------------------------------

TEST(ApiDocLocalizationTest, TheChineseTextIsUsedOnlyWhenChineseIsInForceAndItHoldsACharacter) {
  testing::TempHome home;
  // Absent, null and empty Chinese texts fall back to the English one. Any text of at least one
  // character replaces it, even a single blank.
  const struct {
    const char* what;
    QJsonValue chinese;  // Undefined: the key is absent
    const char* english;
    const char* inChinese;
  } cases[] = {
      {"a Chinese text", "中文", "base", "中文"},
      {"absent", QJsonValue::Undefined, "base", "base"},
      {"null", QJsonValue::Null, "base", "base"},
      {"empty", "", "base", "base"},
      {"a single blank", " ", "base", " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QJsonObject wrenfold = wrenfoldDoc("w");
    QJsonObject cobaltfin = cobaltfinDoc("c");
    // Every English text is set to "base" so one expected value serves name, summary and
    // description; the Cobaltfin element is checked for its description only.
    for (const char* key : {"name", "summary", "description"}) wrenfold.insert(key, "base");
    cobaltfin.insert("description", "base");
    for (const char* key : {"name_zh", "summary_zh", "description_zh"}) {
      wrenfold.remove(key);
      // Undefined leaves the key out entirely; every other value, null included, is inserted as it
      // is.
      if (!c.chinese.isUndefined()) wrenfold.insert(key, c.chinese);
    }
    cobaltfin.remove("description_zh");
    if (!c.chinese.isUndefined()) cobaltfin.insert("description_zh", c.chinese);
    // front() is taken unchecked, because every variant is a valid file: an absent, null, empty or
    // blank optional text never rejects it.
    const ApiDoc w = decodeWrenfold(jsonArray({wrenfold})).docs->front();
    const ApiDoc cf = decodeCobaltfin(jsonArray({cobaltfin})).docs->front();

    for (const Language language : {Language::english, Language::chinese}) {
      // The scope puts this language in force for the current iteration only.
      testing::AppearanceScope appearance(AppTheme::dark, language);
      // In English the base text is used whatever the Chinese key holds.
      const QString expected = QString::fromUtf8(language == Language::chinese ? c.inChinese : c.english);
      EXPECT_EQ(w.localizedName(), expected);
      EXPECT_EQ(w.localizedSummary(), expected);
      EXPECT_EQ(w.localizedDescription(), expected);
      EXPECT_EQ(cf.localizedDescription(), expected);
    }
  }
}

TEST(ApiDocLocalizationTest, TheBodyMayComeFromEitherFieldAlone) {
  testing::TempHome home;
  // In English the result is body exactly as stored, even when it is disengaged and a Chinese body
  // exists. In Chinese the result is body_zh when it holds text and otherwise body, so an empty
  // body_zh in the fourth row gives "{}". An engaged empty body stays an engaged empty string.
  const struct {
    std::optional<QString> body;
    std::optional<QString> bodyZh;
    std::optional<QString> english;
    std::optional<QString> chinese;
  } cases[] = {
      {"{}", "{} 中", "{}", "{} 中"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "{} 中", std::nullopt, "{} 中"},
      {"{}", QString(), "{}", "{}"},
      {"{}", std::nullopt, "{}", "{}"},
      {QString(), std::nullopt, QString(), QString()},
  };
  for (const auto& c : cases) {
    // The record is filled directly, without decoding, so only the selection rule is under test.
    ApiDoc doc;
    doc.body = c.body;
    doc.body_zh = c.bodyZh;
    testing::AppearanceScope english(AppTheme::dark, Language::english);
    EXPECT_EQ(doc.localizedBody(), c.english);
    // The Chinese scope opens while the English one is still alive. The newer scope is in force
    // for the second check, and both close at the end of the iteration.
    testing::AppearanceScope chinese(AppTheme::dark, Language::chinese);
    EXPECT_EQ(doc.localizedBody(), c.chinese);
  }
}

// ---- finding and loading the files ------------------------------------------------------

class ApiDocLoadingTest : public ::testing::Test {
protected:
  // Makes a Wrenfold console and returns what it printed.
  QString loadWrenfold() {
    ::testing::internal::CaptureStdout();
    // The console loads its description file while it is being constructed, so the capture has to
    // surround the construction to catch the printed lines.
    wrenfold = std::make_unique<WrenfoldSkarnViewController>();
    // Ends the capture and returns everything printed since it began.
    return QString::fromStdString(::testing::internal::GetCapturedStdout());
  }
  QString loadCobaltfin() {
    ::testing::internal::CaptureStdout();
    cobaltfin = std::make_unique<CobaltfinBotViewController>();
    return QString::fromStdString(::testing::internal::GetCapturedStdout());
  }
  // Reads the console made by loadWrenfold, which must have run first.
  QStringList wrenfoldIds() const {
    QStringList ids;
    for (const ApiDoc& doc : wrenfold->docs()) ids.append(doc.id);
    return ids;
  }

  // Runs before the fixture's members are destroyed. The consoles are gone, and queued work and
  // pending events finish, while the temporary home, bundle and working directory still exist.
  void TearDown() override {
    wrenfold.reset();
    cobaltfin.reset();
    waitForGlobalQueue();
    testing::drainEvents();
  }

  testing::TempHome home;
  testing::TempBundle bundle;
  testing::WorkingDirectoryScope workingDirectory;
  // Declared after the temporary places, so these are destroyed before home, bundle and
  // workingDirectory.
  std::unique_ptr<WrenfoldSkarnViewController> wrenfold;
  std::unique_ptr<CobaltfinBotViewController> cobaltfin;
};

// These are the exact prefixes the Wrenfold console prints. Each is followed by the candidate's
// path; the error line then adds ": " and the decode error.
const QString loaded = QStringLiteral("[TarnlinkMac] Loaded api_docs.json from ");
const QString decodeError = QStringLiteral("[TarnlinkMac] JSON Decode Error from ");

// A well-formed array that the Wrenfold decoder rejects, since "response" is required there; it
// gives a candidate that reads but cannot be used.
QByteArray withoutResponse(const char* id) {
  QJsonObject element = wrenfoldDoc(id);
  element.remove("response");
  return jsonArray({element});
}

// Three candidates are searched in this order: the bundle, the working directory, then its
// TarnlinkMac folder. The first usable one ends the search, so exactly one line is printed.
TEST_F(ApiDocLoadingTest, TheBundleCopyComesFirstAndTheOthersAreNotTried) {
  const QString inBundle = bundle.write("api_docs.json", jsonArray({wrenfoldDoc("bundle")}));
  workingDirectory.write("api_docs.json", jsonArray({wrenfoldDoc("cwd")}));
  workingDirectory.write("TarnlinkMac/api_docs.json", jsonArray({wrenfoldDoc("tarnlinkmac")}));
  // The printed path is the one that write returned.
  EXPECT_EQ(loadWrenfold(), loaded + inBundle + "\n");
  EXPECT_EQ(wrenfoldIds(), QStringList({"bundle"}));
}

// An empty array counts as usable, so the search stops at the bundle and the working directory's
// copy is not read.
TEST_F(ApiDocLoadingTest, AnEmptyArrayInTheBundleIsAUsableFile) {
  const QString inBundle = bundle.write("api_docs.json", "[]");
  workingDirectory.write("api_docs.json", jsonArray({wrenfoldDoc("cwd")}));
  EXPECT_EQ(loadWrenfold(), loaded + inBundle + "\n");
  EXPECT_TRUE(wrenfold->docs().isEmpty());
}

TEST_F(ApiDocLoadingTest, AnUnusableBundleCopyIsReportedAndTheWorkingDirectoryIsTried) {
  const QString inBundle = bundle.write("api_docs.json", withoutResponse("bundle"));
  const QString inWorkingDirectory = workingDirectory.write("api_docs.json", jsonArray({wrenfoldDoc("cwd")}));
  // Splitting on newline leaves an empty last part after the final newline, so two printed lines
  // give three parts.
  const QStringList lines = loadWrenfold().split('\n');
  ASSERT_EQ(lines.size(), 3) << str(lines.join('\n'));
  // The decode error names element 0, because the file's only element is the broken one.
  EXPECT_EQ(lines[0], decodeError + inBundle + ": element 0, key \"response\": the key is missing");
  EXPECT_EQ(lines[1], loaded + inWorkingDirectory);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(wrenfoldIds(), QStringList({"cwd"}));
}

TEST_F(ApiDocLoadingTest, MissingAndUnreadableCandidatesArePassedSilently) {
  // The bundle's entry is a folder; the working directory has none.
  QDir().mkpath(bundle.resource("api_docs.json"));
  // The first two candidates pass without a line: the bundle's entry cannot be read as a file, and
  // the working directory has no copy.
  const QString inTarnlinkMac =
      workingDirectory.write("TarnlinkMac/api_docs.json", jsonArray({wrenfoldDoc("one"), wrenfoldDoc("two")}));
  // Only the usable third candidate prints a line.
  EXPECT_EQ(loadWrenfold(), loaded + inTarnlinkMac + "\n");
  EXPECT_EQ(wrenfoldIds(), QStringList({"one", "two"}));
}

// Each unusable candidate prints its own error line in search order, and no loaded line follows,
// so three errors give four parts after the split.
TEST_F(ApiDocLoadingTest, EveryCandidateUnusableLeavesTheListEmpty) {
  const QString inBundle = bundle.write("api_docs.json", "{}");
  const QString inWorkingDirectory = workingDirectory.write("api_docs.json", "not json");
  const QString inTarnlinkMac = workingDirectory.write("TarnlinkMac/api_docs.json", withoutResponse("t"));
  const QStringList lines = loadWrenfold().split('\n');
  ASSERT_EQ(lines.size(), 4) << str(lines.join('\n'));
  EXPECT_TRUE(lines[0].startsWith(decodeError + inBundle + ": expected an array")) << str(lines[0]);
  EXPECT_TRUE(lines[1].startsWith(decodeError + inWorkingDirectory + ": the text is not valid JSON")) << str(lines[1]);
  EXPECT_TRUE(lines[2].startsWith(decodeError + inTarnlinkMac + ": element 0")) << str(lines[2]);
  EXPECT_TRUE(wrenfold->docs().isEmpty());
}

// With no candidate at all nothing is printed, unlike the Cobaltfin console, which reports a
// missing file.
TEST_F(ApiDocLoadingTest, NoFileAnywherePrintsNothing) {
  EXPECT_EQ(loadWrenfold(), "");
  EXPECT_TRUE(wrenfold->docs().isEmpty());
}

// The copies in the working directory and its TarnlinkMac folder are ignored, because the
// Cobaltfin console looks in the bundle only.
TEST_F(ApiDocLoadingTest, TheCobaltfinFileIsReadFromTheBundleOnly) {
  workingDirectory.write("cobaltfin_api_docs.json", jsonArray({cobaltfinDoc("cwd")}));
  workingDirectory.write("TarnlinkMac/cobaltfin_api_docs.json", jsonArray({cobaltfinDoc("cwd")}));
  EXPECT_EQ(loadCobaltfin(), "Error: cobaltfin_api_docs.json not found\n");
  EXPECT_TRUE(cobaltfin->docs().isEmpty());
}

// Success prints nothing, unlike the Wrenfold console's loaded line.
TEST_F(ApiDocLoadingTest, AUsableCobaltfinFileLoadsSilently) {
  bundle.write("cobaltfin_api_docs.json", jsonArray({cobaltfinDoc("one"), cobaltfinDoc("two")}));
  EXPECT_EQ(loadCobaltfin(), "");
  // File order is kept: the second element becomes the second record.
  ASSERT_EQ(cobaltfin->docs().size(), 2);
  EXPECT_EQ(cobaltfin->docs()[1].id, "two");
}

TEST_F(ApiDocLoadingTest, AnUnusableCobaltfinFileIsReportedWithItsError) {
  // The id is checked first, so a number there fails before any of the missing keys are noticed.
  bundle.write("cobaltfin_api_docs.json", "[{\"id\": 1}]");
  EXPECT_EQ(loadCobaltfin(),
            "Error loading cobaltfin_api_docs.json: element 0, key \"id\": expected a string but found a number\n");
  EXPECT_TRUE(cobaltfin->docs().isEmpty());
}

TEST_F(ApiDocLoadingTest, AnUnreadableCobaltfinFileIsReportedWithTheReadError) {
  // A folder stands where the file should be; unlike with the Wrenfold console, this read failure
  // is printed.
  QDir().mkpath(bundle.resource("cobaltfin_api_docs.json"));
  const QString printed = loadCobaltfin();
  EXPECT_TRUE(printed.startsWith("Error loading cobaltfin_api_docs.json: ")) << str(printed);
  // Being longer than the prefix plus a newline means the read error text is not empty.
  EXPECT_GT(printed.size(), QString("Error loading cobaltfin_api_docs.json: \n").size()) << "the read error is named";
  EXPECT_TRUE(printed.endsWith('\n'));
  // One line in total: the read failure stops loading before any decoding.
  EXPECT_EQ(printed.count('\n'), 1);
  EXPECT_TRUE(cobaltfin->docs().isEmpty());
}

// The files the build ships, read from the build's bundle.
TEST(ShippedApiDocsTest, BothConsolesReadTheBundlesFiles) {
  testing::TempHome home;
  // Points bundle lookups at the build's own bundle for this test's scope.
  const folders::BundleOverride build(QStringLiteral(ORVANTA_BUNDLE_DIR));
  ::testing::internal::CaptureStdout();
  WrenfoldSkarnViewController wrenfold;
  CobaltfinBotViewController cobaltfin;
  const QString printed = QString::fromStdString(::testing::internal::GetCapturedStdout());
  // Only the Wrenfold console prints, since the Cobaltfin one loads silently. One line is
  // expected, with the resource path cleaned to match.
  EXPECT_EQ(printed, loaded + QDir::cleanPath(QStringLiteral(ORVANTA_BUNDLE_DIR "/Contents/Resources/api_docs.json")) + "\n");
  // Only lower bounds are checked, so entries can be added to the shipped files without changing
  // the test.
  EXPECT_GT(wrenfold.docs().size(), 20);
  EXPECT_GT(cobaltfin.docs().size(), 2);
  for (const ApiDoc& doc : wrenfold.docs()) {
    SCOPED_TRACE(str(doc.id));
    // Every shipped Wrenfold record needs non-empty Chinese texts, so in Chinese each one is shown
    // instead of its English text.
    EXPECT_TRUE(doc.name_zh && !doc.name_zh->isEmpty());
    EXPECT_TRUE(doc.summary_zh && !doc.summary_zh->isEmpty());
    EXPECT_TRUE(doc.description_zh && !doc.description_zh->isEmpty());
    // Each curl example starts with the command name and a space.
    EXPECT_TRUE(doc.curl.startsWith("curl "));
  }
  // Lets queued work finish while the consoles and the bundle override still exist.
  waitForGlobalQueue();
}

// The action routes send a missing tweetId, userId, text or tabId as null,
// but leave media_ids and attachmentUrl out of the payload when the body has
// none: each description says so, in both languages.
TEST(ShippedApiDocsTest, TheActionRoutesSayWhichAbsentFieldsAreLeftOut) {
  testing::TempHome home;
  const folders::BundleOverride build(QStringLiteral(ORVANTA_BUNDLE_DIR));
  ::testing::internal::CaptureStdout();
  // The loaded line is captured and thrown away, so it does not reach the test's output.
  WrenfoldSkarnViewController wrenfold;
  ::testing::internal::GetCapturedStdout();
  // Order matters here: found is compared with this list as a whole, so the shipped file must hold
  // each action exactly once and in this order.
  const QStringList actionIds = {"x_like",     "x_unlike",     "x_retweet", "x_unretweet", "x_bookmark",
                                 "x_unbookmark", "x_follow", "x_unfollow", "x_reply",     "x_delete_tweet"};
  QStringList found;
  for (const ApiDoc& doc : wrenfold.docs()) {
    if (!actionIds.contains(doc.id)) continue;
    SCOPED_TRACE(str(doc.id));
    found.append(doc.id);
    // The English description must carry the full sentence naming which fields are sent as null
    // and which are left out.
    EXPECT_TRUE(doc.description.contains("a missing tweetId, userId, text or tabId as null, while media_ids is left "
                                         "out when absent or empty and attachmentUrl when absent"))
        << str(doc.description);
    // The shorter wording, which makes every missing field null, must not appear.
    EXPECT_FALSE(doc.description.contains("missing ones as null"));
    // A missing Chinese description becomes an empty string and so fails the check below.
    const QString chinese = doc.description_zh.value_or(QString());
    EXPECT_TRUE(chinese.contains("缺少的 tweetId、userId、text、tabId 为 null，而 media_ids 缺少或为空时、attachmentUrl "
                                 "缺少时不出现在 payload 中"))
        << str(chinese);
    // The Chinese description must not contain this second phrase either.
    EXPECT_FALSE(chinese.contains("缺少的字段为 null"));
  }
  // Every action route must be present, not just the ones that were found.
  EXPECT_EQ(found, actionIds);
  waitForGlobalQueue();
}

}  // namespace
}  // namespace orvanta
