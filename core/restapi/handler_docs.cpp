// "/api/v1/x/docs": serves the Wrenfold API description file unchanged from
// the first of a fixed list of places it can be read from. The search is
// printed to standard output (not the core log), every line behind
// coreLogTag, so a developer running the front end from a terminal sees
// which copy was served.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "platform/files.hpp"
#include "restapi/corelogtag.hpp"
#include "restapi/handler.hpp"
#include "types/format.hpp"

namespace restapi {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWorkingDirDocs = "api_docs.json";
constexpr std::string_view kFrontEndDocs = "TarnlinkMac/api_docs.json";
// No development copy is looked for; its place stays empty and is skipped.
constexpr std::string_view kDevelopmentDocs = "";

constexpr std::string_view kBundleMarker = ".app/Contents/MacOS/";
constexpr std::string_view kBundleExecutableFolder = "/Contents/MacOS/";
constexpr std::string_view kBundleDocs = "/Contents/Resources/api_docs.json";

// One whole line to standard output, behind the core tag.
template <class... Args>
void printLine(std::string_view format, const Args&... args) {
  std::string line(coreLogTag);
  line += types::Sprintf(format, args...);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

fs::path currentDirectoryOrEmpty() {
  std::error_code ec;
  fs::path directory = fs::current_path(ec);
  return ec ? fs::path() : directory;
}

// The working directory the process started in: a relative executable path
// is taken against it.
const fs::path startDirectory = currentDirectoryOrEmpty();

#ifdef __APPLE__
std::optional<fs::path> systemExecutablePath() {
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return fs::path(buffer);
}
#else
std::optional<fs::path> systemExecutablePath() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}
#endif

std::optional<std::string> executablePath() {
  std::optional<fs::path> path = systemExecutablePath();
  if (!path || path->empty()) return std::nullopt;
  if (path->is_relative()) {
    if (startDirectory.empty()) return std::nullopt;
    path = (startDirectory / *path).lexically_normal();
  }
  return path->string();
}

// The description file inside the application bundle that holds the
// executable, or empty outside a bundle.
std::string bundleCandidate(const std::string& executable) {
  if (executable.find(kBundleMarker) == std::string::npos) return {};
  const std::string executableInBundle =
      std::string(kBundleExecutableFolder) + fs::path(executable).filename().string();
  std::string candidate = executable;
  if (const std::size_t at = candidate.find(executableInBundle); at != std::string::npos) {
    candidate.replace(at, executableInBundle.size(), kBundleDocs);
  }
  return candidate;
}

// Every place the file may be, in the order they are tried; empty places
// are skipped but counted.
std::vector<std::string> docsCandidates() {
  std::string inBundle;
  if (const std::optional<std::string> executable = executablePath()) {
    printLine("Executable path: %s", *executable);
    inBundle = bundleCandidate(*executable);
    if (!inBundle.empty()) printLine("Bundle resource path: %s", inBundle);
  }
  return {std::move(inBundle), std::string(kWorkingDirDocs), std::string(kFrontEndDocs),
          std::string(kDevelopmentDocs)};
}

// The contents of the first candidate that can be read.
std::optional<std::string> loadFirstReadable(const std::vector<std::string>& candidates) {
  printLine("Trying to load api_docs.json from %d candidate paths", candidates.size());
  for (std::size_t position = 0; position < candidates.size(); ++position) {
    const std::string& candidate = candidates[position];
    if (candidate.empty()) continue;
    printLine("[%d] Trying: %s", position, candidate);
    std::string contents;
    if (const platform::PathStatus failure = platform::ReadWholeFile(candidate, contents)) {
      printLine("[%d] \u2717 Failed: %v", position, failure->ToError());
      continue;
    }
    printLine("[%d] \u2713 Successfully loaded from: %s", position, candidate);
    return contents;
  }
  return std::nullopt;
}

}  // namespace

void Handler::apiDocs(const Exchange& exchange) {
  if (exchange->request().method != "GET") {
    jsonErr(exchange, 405, "method_not_allowed");
    return;
  }
  std::optional<std::string> docs = loadFirstReadable(docsCandidates());
  if (!docs) {
    printLine("Error: api_docs.json not found in any candidate location");
    jsonErr(exchange, 404, "api_docs.json not found");
    return;
  }
  exchange->SetHeader("Content-Type", "application/json");
  exchange->Respond(200, std::move(*docs));
}

}  // namespace restapi
