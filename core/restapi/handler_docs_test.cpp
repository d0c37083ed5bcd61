// The API description endpoint: which file it serves, what it prints to
// standard output, over real sockets from a temporary working directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "restapi/corelogtag.hpp"
#include "restapi/testing/command.hpp"
#include "restapi/testing/service_fixture.hpp"

namespace restapi {
namespace {

namespace fs = std::filesystem;
using testing::RunCommand;
using testing::ServiceFixture;
using testing::ShellQuote;

// Set in the environment of the child process that runs from an application bundle.
constexpr const char* kBundleDocsVariable = "TARNLINK_TEST_BUNDLE_DOCS";

// Prepends the same core tag that printLine writes, so an expected line can be compared whole with
// a line of captured output.
std::string Tagged(const std::string& line) { return std::string(coreLogTag) + line; }

// The absolute form of a candidate in the working directory.
std::string InWorkingDirectory(const std::string& relative) { return (fs::current_path() / relative).string(); }

// Splits captured output into its lines. getline drops each '\n', so a single printed line gives
// exactly one entry; empty output gives an empty vector, and a final line break adds no empty
// entry.
std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A bare name such as "api_docs.json" has an empty parent, so the working directory "." is created
// instead. trunc drops the earlier contents, so writing "[]\n" over the longer malformed text
// leaves none of it behind.
void WriteFile(const fs::path& file, const std::string& contents) {
  fs::create_directories(file.parent_path().empty() ? "." : file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
}

// Gives each test its own working directory. docsCandidates makes the relative candidates absolute
// against the current path at request time, so they land in this folder.
class DocsRouteTest : public ServiceFixture {
 protected:
  // Runs in a fresh, empty working directory.
  void SetUp() override {
    ServiceFixture::SetUp();
    // Saved before the switch so that TearDown can return to it. The folder name joins the process
    // id and a counter, so separate test processes and successive tests in one process never share
    // a folder.
    previousDirectory_ = fs::current_path();
    workDirectory_ = fs::temp_directory_path() / ("tarnlink-docs-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(++directoryCounter_));
    fs::create_directories(workDirectory_);
    fs::current_path(workDirectory_);
  }

  void TearDown() override {
    // Leaves the folder before deleting it, so the process is not left in a removed working
    // directory. Removal errors are ignored so that cleanup cannot fail the test.
    fs::current_path(previousDirectory_);
    std::error_code ignored;
    fs::remove_all(workDirectory_, ignored);
    ServiceFixture::TearDown();
  }

  struct DocsAnswer {
    testing_support::HttpAnswer http;
    std::string output;  // what the route printed
  };

  // Capture covers only the request, so the captured text holds only what the route printed while
  // answering. printLine flushes after each write, so the line is already in the capture when it
  // is read back.
  DocsAnswer RequestDocs(const std::string& method = "GET") {
    auto client = Client();
    ::testing::internal::CaptureStdout();
    DocsAnswer answer{client.Request(method, "/api/v1/x/docs"), {}};
    answer.output = ::testing::internal::GetCapturedStdout();
    return answer;
  }

  fs::path previousDirectory_;
  fs::path workDirectory_;
  // Shared by every test in the process and incremented in each SetUp, so the folder names stay
  // unique.
  static inline int directoryCounter_ = 0;
};

// The second-choice file is present but never served, because the working-directory candidate is
// tried first and can be read.
TEST_F(DocsRouteTest, ServesTheWorkingDirectoryFileAsItIsOnDisk) {
  WriteFile("TarnlinkMac/api_docs.json", "second choice");
  // Not validated and read anew on every request: malformed, then replaced, then empty.
  for (const std::string contents : {R"([{"name": "timeline"} ,  )", "[]\n", ""}) {
    SCOPED_TRACE(contents);
    WriteFile("api_docs.json", contents);
    const DocsAnswer answer = RequestDocs();
    ASSERT_TRUE(answer.http.ok) << answer.http.error;
    EXPECT_EQ(answer.http.status, 200u);
    EXPECT_EQ(answer.http.Header("Content-Type"), "application/json");
    EXPECT_EQ(answer.http.Header("Cache-Control"), "no-store");
    // The body must match the file byte for byte, even when the file is malformed or empty. An
    // empty file is read successfully, so it still gets a 200 response.
    EXPECT_EQ(answer.http.body, contents);
    EXPECT_EQ(Lines(answer.output),
              (std::vector<std::string>{Tagged("Trying to load api_docs.json: \u2713 Successfully loaded from: " +
                                               InWorkingDirectory("api_docs.json"))}));
  }
}

TEST_F(DocsRouteTest, UnreadableCandidateFallsThroughToTheNext) {
  // Opening a folder succeeds but reading it fails, so the expected failure says "read … Is a
  // directory" rather than "open". The loop then moves on to the next candidate.
  fs::create_directory("api_docs.json");  // a folder cannot be read as the file
  WriteFile("TarnlinkMac/api_docs.json", R"({"from":"front end folder"})");
  const DocsAnswer answer = RequestDocs();
  ASSERT_TRUE(answer.http.ok) << answer.http.error;
  EXPECT_EQ(answer.http.status, 200u);
  EXPECT_EQ(answer.http.body, R"({"from":"front end folder"})");
  EXPECT_EQ(Lines(answer.output),
            (std::vector<std::string>{Tagged("Trying to load api_docs.json: \u2717 Failed: read " +
                                             InWorkingDirectory("api_docs.json") +
                                             ": Is a directory; \u2713 Successfully loaded from: " +
                                             InWorkingDirectory("TarnlinkMac/api_docs.json"))}));
}

// The test binary does not run from a ".app/Contents/MacOS/" path, so there is no bundle
// candidate. Both working-directory paths fail at open.
TEST_F(DocsRouteTest, NoCandidateIs404) {
  const DocsAnswer answer = RequestDocs();
  ASSERT_TRUE(answer.http.ok) << answer.http.error;
  EXPECT_EQ(answer.http.status, 404u);
  EXPECT_EQ(answer.http.Header("Content-Type"), "application/json");
  EXPECT_EQ(answer.http.body, R"({"error":"api_docs.json not found"})");
  // One line, naming the two paths tried outside a bundle and nothing else.
  EXPECT_EQ(Lines(answer.output),
            (std::vector<std::string>{Tagged("Trying to load api_docs.json: \u2717 Failed: open " +
                                             InWorkingDirectory("api_docs.json") +
                                             ": No such file or directory; \u2717 Failed: open " +
                                             InWorkingDirectory("TarnlinkMac/api_docs.json") +
                                             ": No such file or directory; Error: api_docs.json not found in any "
                                             "candidate location")}));
}

// The method is refused before any candidate is loaded. The empty output shows that
// loadFirstReadable never ran.
TEST_F(DocsRouteTest, OnlyGetIsServedAndOtherMethodsPrintNothing) {
  WriteFile("api_docs.json", "[]");
  for (const std::string method : {"POST", "PUT", "DELETE", "HEAD"}) {
    SCOPED_TRACE(method);
    const DocsAnswer answer = RequestDocs(method);
    ASSERT_TRUE(answer.http.ok) << answer.http.error;
    EXPECT_EQ(answer.http.status, 405u);
    // A HEAD answer carries no body, so only its status is checked.
    if (method != "HEAD") {
      EXPECT_EQ(answer.http.body, R"({"error":"method_not_allowed"})");
    }
    EXPECT_EQ(answer.output, "");
  }
}

// The half of RunsFromAnApplicationBundle that runs inside the bundle.
TEST_F(DocsRouteTest, BundleChild) {
  // When the program is run directly, the variable is unset and this half skips. Only the parent
  // test sets the variable.
  const char* bundleDocs = std::getenv(kBundleDocsVariable);
  if (bundleDocs == nullptr) GTEST_SKIP() << "runs only as the child process of RunsFromAnApplicationBundle";
  // A working-directory copy exists, yet the bundle copy must win because it is the first
  // candidate.
  WriteFile("api_docs.json", "from the working directory");
  const DocsAnswer answer = RequestDocs();
  ASSERT_TRUE(answer.http.ok) << answer.http.error;
  EXPECT_EQ(answer.http.status, 200u);
  EXPECT_EQ(answer.http.body, "from the bundle");
  EXPECT_EQ(Lines(answer.output),
            (std::vector<std::string>{
                Tagged(std::string("Trying to load api_docs.json: \u2713 Successfully loaded from: ") + bundleDocs)}));
}

// Runs a hard link of this test program placed at Orvanta.app/Contents/MacOS/
// and checks that it serves the description file of the bundle's resources.
TEST(DocsRouteBundle, RunsFromAnApplicationBundle) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path root = self.parent_path() / ("docs-bundle-" + std::to_string(::getpid()));
  // The executable path contains ".app/Contents/MacOS/", so bundleCandidate matches it. It
  // replaces "/Contents/MacOS/<name>" with "/Contents/Resources/api_docs.json", which gives
  // exactly bundleDocs.
  const fs::path contents = root / "Orvanta.app" / "Contents";
  const fs::path executable = contents / "MacOS" / self.filename();
  const fs::path bundleDocs = contents / "Resources" / "api_docs.json";
  fs::create_directories(executable.parent_path());
  WriteFile(bundleDocs, "from the bundle");
  std::error_code linkFailed;
  // A hard link is tried first. The program is copied only when the link cannot be made.
  fs::create_hard_link(self, executable, linkFailed);
  if (linkFailed) fs::copy_file(self, executable);

  // The shell prefix gives the child the expected path, and the filter runs only BundleChild. 2>&1
  // puts everything into one output.
  const auto child = RunCommand(std::string(kBundleDocsVariable) + "=" + ShellQuote(bundleDocs.string()) + " " +
                                ShellQuote(executable.string()) + " --gtest_filter=DocsRouteTest.BundleChild 2>&1");
  // The bundle folder is removed before the checks, so it is cleaned up whatever they find.
  std::error_code ignored;
  fs::remove_all(root, ignored);
  EXPECT_EQ(child.exitCode, 0) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
  // A skipped child still exits 0. A missing "[  SKIPPED ]" shows that the child really ran the
  // check.
  EXPECT_EQ(child.output.find("[  SKIPPED ]"), std::string::npos) << child.output;
}

}  // namespace
}  // namespace restapi
