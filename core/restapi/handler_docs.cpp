// "/api/v1/x/docs": serves the Wrenfold API description file unchanged from
// the first of a fixed list of places it can be read from: the application
// bundle's resources (only when the executable runs from one), then
// "api_docs.json" and "TarnlinkMac/api_docs.json" in the working directory.
// Each request prints one line to standard output (not the core log), behind
// coreLogTag, naming every path it tried, absolute, and what came of it, so a
// developer running the front end or a program from a terminal sees which
// copy was served, or where to put one.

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
void printLine(std::string_view text) {
  std::string line(coreLogTag);
  line += text;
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

// The places the file may be, in the order they are tried: only those that
// exist for this process (the bundle's only inside a bundle; no development
// copy is looked for), each made absolute against the working directory.
std::vector<fs::path> docsCandidates() {
  std::vector<fs::path> candidates;
  if (const std::optional<std::string> executable = executablePath()) {
    if (std::string inBundle = bundleCandidate(*executable); !inBundle.empty()) candidates.emplace_back(inBundle);
  }
  for (std::string_view relative : {kWorkingDirDocs, kFrontEndDocs, kDevelopmentDocs}) {
    if (relative.empty()) continue;
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(relative), ec);
    candidates.push_back(ec ? fs::path(relative) : std::move(absolute));
  }
  return candidates;
}

// The contents of the first candidate that can be read, with one line saying
// what was tried: `Trying to load api_docs.json: ✗ Failed: <error>; ...;
// ✓ Successfully loaded from: <path>`, or the failures followed by
// `Error: api_docs.json not found in any candidate location`. Each read
// error names its path.
std::optional<std::string> loadFirstReadable(const std::vector<fs::path>& candidates) {
  std::string line = "Trying to load api_docs.json: ";
  for (const fs::path& candidate : candidates) {
    std::string contents;
    if (const platform::PathStatus failure = platform::ReadWholeFile(candidate, contents)) {
      line += types::Sprintf("\u2717 Failed: %v; ", failure->ToError());
      continue;
    }
    line += types::Sprintf("\u2713 Successfully loaded from: %s", candidate.string());
    printLine(line);
    return contents;
  }
  line += "Error: api_docs.json not found in any candidate location";
  printLine(line);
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
    jsonErr(exchange, 404, "api_docs.json not found");
    return;
  }
  exchange->SetHeader("Content-Type", "application/json");
  exchange->Respond(200, std::move(*docs));
}

}  // namespace restapi
