/*
 * Tests the lenient configuration reader from the file on disk up: each case puts a file, a
 * folder, a FIFO, a link or an oversized file into a fresh temporary folder and compares what
 * LoadFrom or Load returns with a Config built from spelled-out defaults. Expected values come
 * from WithWrenfold, WithCobaltfin and WithRest, which replace one service's addresses and can be
 * nested to change several. ScopedEnv and ScopedWorkingFolder change state of the whole process
 * (HOME and the working folder) and put it back when destroyed. The PrintTo overloads let a
 * failing comparison show the addresses readably.
 */
#include "config/config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace config {

// gtest finds PrintTo by argument-dependent lookup because it sits in namespace config beside the
// type, so a failing EXPECT_EQ prints the three fields instead of raw bytes.
void PrintTo(const ListenAddress& address, std::ostream* out) {
  *out << "{" << testing::PrintToString(address.IP) << ", " << address.Port << ", "
       << (address.Enabled ? "enabled" : "disabled") << "}";
}

// Prints only the three address lists, which are all a ServiceConfig holds.
void PrintTo(const Config& config, std::ostream* out) {
  *out << "wrenfoldWS " << testing::PrintToString(config.WrenfoldWS.Addresses) << ", cobaltfinWS "
       << testing::PrintToString(config.CobaltfinWS.Addresses) << ", restAPI "
       << testing::PrintToString(config.RestAPI.Addresses);
}

namespace {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so after the call the
    // pattern string is the new folder's path.
    std::string pattern = (fs::temp_directory_path() / "tarnlink-config-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the guard's lifetime.
class ScopedEnv {
 public:
  // The old value is saved before it is changed, so the destructor restores it; when the variable
  // was absent saved_ stays nullopt and the destructor unsets it again.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* current = std::getenv(name)) saved_ = current;
    Set(value);
  }
  ~ScopedEnv() { Set(saved_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // Only the pointer is kept, so the name must outlive the guard; the tests pass string literals.
  const char* name_;
  std::optional<std::string> saved_;
};

// Changes the working folder for the guard's lifetime.
class ScopedWorkingFolder {
 public:
  // saved_ is initialised before the body runs, so the folder to return to is taken before the
  // change.
  explicit ScopedWorkingFolder(const fs::path& folder) : saved_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~ScopedWorkingFolder() { fs::current_path(saved_); }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  fs::path saved_;
};

// Parent folders are created for the .config/tarnlink paths; the temporary stream is flushed and
// closed at the end of the statement, so the file is complete before it is read, and an existing
// file is truncated and rewritten.
void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

ListenAddress Addr(std::string ip, std::int64_t port, bool enabled) {
  return ListenAddress{.IP = std::move(ip), .Port = port, .Enabled = enabled};
}

// The documented defaults, spelled out rather than taken from DefaultConfig().
Config Defaults() {
  return Config{
      .WrenfoldWS = {.Addresses = {Addr("127.0.0.1", 10086, true)}},
      .CobaltfinWS = {.Addresses = {Addr("127.0.0.1", 10087, true)}},
      .RestAPI = {.Addresses = {Addr("127.0.0.1", 10088, true)}},
  };
}

// The default argument lets calls nest, e.g. WithCobaltfin({...}, WithWrenfold({...})) changes two
// services while the third keeps its default address.
Config WithWrenfold(std::vector<ListenAddress> addresses, Config config = Defaults()) {
  config.WrenfoldWS.Addresses = std::move(addresses);
  return config;
}
Config WithCobaltfin(std::vector<ListenAddress> addresses, Config config = Defaults()) {
  config.CobaltfinWS.Addresses = std::move(addresses);
  return config;
}
Config WithRest(std::vector<ListenAddress> addresses, Config config = Defaults()) {
  config.RestAPI.Addresses = std::move(addresses);
  return config;
}

// NoFile leaves the path absent, Folder makes a directory at it, File writes the case's content
// there.
enum class OnDisk { NoFile, Folder, File };

struct LoadCase {
  const char* name;
  OnDisk on_disk;
  std::string content;  // for OnDisk::File
  Config want;
};

// Used to check both ends of the accepted port range: these two values are taken, while one past
// either end keeps the port the address had.
constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinInt64 = std::numeric_limits<std::int64_t>::min();

// Traced: in the duplicate-key case each restAPI key, RESTAPI included through the
// case-insensitive match, is read over the list the previous one left: the first gives [::1:1
// enabled, "":2 disabled], the second array has one element, so the list shrinks to it and it is
// disabled, and the third sets port 3 then 4, giving ::1:4 disabled.
std::vector<LoadCase> LoadCases() {
  return {
      {"no file", OnDisk::NoFile, "", Defaults()},
      {"a folder in place of the file", OnDisk::Folder, "", Defaults()},
      {"empty file", OnDisk::File, "", Defaults()},
      {"white space only", OnDisk::File, " \n\t ", Defaults()},
      {"empty object", OnDisk::File, "{}", Defaults()},
      {"the front end's pretty-printed file", OnDisk::File, R"({
  "cobaltfinWS" : {
    "addresses" : [
      { "enabled" : true, "ip" : "0.0.0.0", "port" : 20087 }
    ]
  },
  "restAPI" : {
    "addresses" : [
      { "enabled" : true, "ip" : "127.0.0.1", "port" : 20088 },
      { "enabled" : false, "ip" : "192.168.1.5", "port" : 20089 }
    ]
  },
  "wrenfoldWS" : {
    "addresses" : [
      { "enabled" : true, "ip" : "::1", "port" : 20086 }
    ]
  }
}
)",
       Config{
           .WrenfoldWS = {.Addresses = {Addr("::1", 20086, true)}},
           .CobaltfinWS = {.Addresses = {Addr("0.0.0.0", 20087, true)}},
           .RestAPI = {.Addresses = {Addr("127.0.0.1", 20088, true), Addr("192.168.1.5", 20089, false)}},
       }},
      {"only restAPI with one port", OnDisk::File, R"({"restAPI":{"addresses":[{"port":9000}]}})",
       WithRest({Addr("127.0.0.1", 9000, true)})},
      {"two addresses with only ports: the second starts empty", OnDisk::File,
       R"({"restAPI":{"addresses":[{"port":9001},{"port":9002}]}})",
       WithRest({Addr("127.0.0.1", 9001, true), Addr("", 9002, false)})},
      {"a misplaced comma loses every service", OnDisk::File,
       R"({"wrenfoldWS":{"addresses":[{"ip":"0.0.0.0","port":1,"enabled":true}]},
           "restAPI":{"addresses":[{"ip":"0.0.0.0","port":3,"enabled":true},]}})",
       Defaults()},
      {"trailing data after the object", OnDisk::File,
       R"({"restAPI":{"addresses":[{"port":9000}]}} {})", Defaults()},
      {"top-level array", OnDisk::File, R"([{"restAPI":{"addresses":[{"port":9000}]}}])", Defaults()},
      {"top-level number", OnDisk::File, "42", Defaults()},
      {"top-level text", OnDisk::File, R"("restAPI")", Defaults()},
      {"top-level null", OnDisk::File, "null", Defaults()},
      {"empty addresses array gets the default back", OnDisk::File,
       R"({"wrenfoldWS":{"addresses":[]},"restAPI":{"addresses":[{"port":1}]}})",
       WithRest({Addr("127.0.0.1", 1, true)})},
      {"null addresses gets the default back", OnDisk::File,
       R"({"cobaltfinWS":{"addresses":null},"restAPI":{"addresses":[{"port":1}]}})",
       WithRest({Addr("127.0.0.1", 1, true)})},
      {"every address disabled is kept", OnDisk::File,
       R"({"cobaltfinWS":{"addresses":[{"ip":"127.0.0.1","port":10087,"enabled":false},
                                        {"ip":"::1","port":10087,"enabled":false}]}})",
       WithCobaltfin({Addr("127.0.0.1", 10087, false), Addr("::1", 10087, false)})},
      {"nothing is validated", OnDisk::File,
       R"({"restAPI":{"addresses":[{"ip":"not an ip","port":-1},{"ip":"not an ip","port":70000,"enabled":true},
                                    {"ip":"not an ip","port":70000,"enabled":true}]}})",
       WithRest({Addr("not an ip", -1, true), Addr("not an ip", 70000, true), Addr("not an ip", 70000, true)})},
      {"keys in other letter cases", OnDisk::File,
       R"({"WRENFOLDWS":{"Addresses":[{"IP":"10.0.0.1","PORT":1,"Enabled":false}]},
           "CobaltFinWs":{"ADDRESSES":[{"iP":"10.0.0.2"}]}})",
       WithCobaltfin({Addr("10.0.0.2", 10087, true)}, WithWrenfold({Addr("10.0.0.1", 1, false)}))},
      {"escaped keys and texts", OnDisk::File,
       R"({"rest\u0041PI":{"addresses":[{"\u0069p":"\u0031\u0030.0.0.9"}]}})",
       WithRest({Addr("10.0.0.9", 10088, true)})},
      {"a later duplicate is read over the earlier one", OnDisk::File,
       R"({"restAPI":{"addresses":[{"port":1,"ip":"::1"},{"port":2}]},
           "RESTAPI":{"addresses":[{"enabled":false}]},
           "restAPI":{"addresses":[{"port":3,"port":4}]}})",
       WithRest({Addr("::1", 4, false)})},
      {"unknown keys are ignored", OnDisk::File,
       R"({"version":2,"restAPI":{"tls":true,"addresses":[{"host":"x","port":1,"extra":[1,{"a":null}]}]},"other":{}})",
       WithRest({Addr("127.0.0.1", 1, true)})},
      {"port as text keeps the port it had", OnDisk::File,
       R"({"restAPI":{"addresses":[{"ip":"0.0.0.0","port":"9000"},{"port":"9001","enabled":true}]}})",
       WithRest({Addr("0.0.0.0", 10088, true), Addr("", 0, true)})},
      {"port with a fraction, an exponent or out of range keeps the port it had", OnDisk::File,
       R"({"restAPI":{"addresses":[{"port":9000.5},{"ip":"a","port":9e3},{"port":1.0,"enabled":true},
                                    {"port":1E2},{"port":9223372036854775808},{"port":-9223372036854775809}]}})",
       WithRest({Addr("127.0.0.1", 10088, true), Addr("a", 0, false), Addr("", 0, true), Addr("", 0, false),
                 Addr("", 0, false), Addr("", 0, false)})},
      {"integer ports at the ends of the range and minus zero are taken", OnDisk::File,
       R"({"wrenfoldWS":{"addresses":[{"port":-0}]},
           "restAPI":{"addresses":[{"port":9223372036854775807},{"port":-9223372036854775808}]}})",
       WithRest({Addr("127.0.0.1", kMaxInt64, true), Addr("", kMinInt64, false)},
                WithWrenfold({Addr("127.0.0.1", 0, true)}))},
      {"wrong-typed ip and enabled keep what they had", OnDisk::File,
       R"({"wrenfoldWS":{"addresses":[{"ip":127,"enabled":"false","port":5}]},
           "restAPI":{"addresses":[{"port":1},{"ip":["x"],"enabled":1,"port":6}]}})",
       WithRest({Addr("127.0.0.1", 1, true), Addr("", 6, false)}, WithWrenfold({Addr("127.0.0.1", 5, true)}))},
      {"null fields keep what they had", OnDisk::File,
       R"({"restAPI":{"addresses":[{"ip":null,"port":null,"enabled":null},{"ip":null,"port":null,"enabled":null}]}})",
       WithRest({Addr("127.0.0.1", 10088, true), Addr("", 0, false)})},
      {"addresses as an object is not taken", OnDisk::File,
       R"({"restAPI":{"addresses":{"ip":"0.0.0.0","port":1,"enabled":true}}})", Defaults()},
      {"array elements that are not objects keep what they had", OnDisk::File,
       R"({"restAPI":{"addresses":[5,{"port":1},"x",null,[]]}})",
       WithRest({Addr("127.0.0.1", 10088, true), Addr("", 1, false), Addr("", 0, false), Addr("", 0, false),
                 Addr("", 0, false)})},
      {"null service keeps its defaults", OnDisk::File,
       R"({"wrenfoldWS":null,"restAPI":{"addresses":[{"port":1}]}})", WithRest({Addr("127.0.0.1", 1, true)})},
      {"service of the wrong type keeps its defaults", OnDisk::File,
       R"({"wrenfoldWS":[{"addresses":[]}],"cobaltfinWS":5,"restAPI":{"addresses":[{"port":1}]}})",
       WithRest({Addr("127.0.0.1", 1, true)})},
      {"a wrong type does not stop the rest of the file", OnDisk::File,
       R"({"wrenfoldWS":{"addresses":[{"port":1}]},"cobaltfinWS":{"addresses":"none"},"restAPI":{"addresses":[{"port":3}]}})",
       WithRest({Addr("127.0.0.1", 3, true)}, WithWrenfold({Addr("127.0.0.1", 1, true)}))},
  };
}

constexpr const char* kRestOnPort1 = R"({"restAPI":{"addresses":[{"port":1}]}})";

TEST(LoadFrom, ReadsTheFileLeniently) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.name);
    // A folder per case keeps a directory or file made for one case from being seen by the next.
    TempFolder folder;
    const fs::path path = folder.path() / "config.json";
    // A directory where the file should be must give the defaults like a missing file.
    if (c.on_disk == OnDisk::Folder) fs::create_directory(path);
    if (c.on_disk == OnDisk::File) WriteFile(path, c.content);

    EXPECT_EQ(LoadFrom(path), c.want);
  }
}

// A FIFO in the file's place has no writer: opening it must not wait for one.
TEST(LoadFrom, AFifoInPlaceOfTheFileGivesTheDefaultsWithoutWaiting) {
  TempFolder folder;
  const fs::path path = folder.path() / "config.json";
  // A FIFO with no writer: an open for reading that blocks would wait for a writer that never
  // comes.
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);

  // Loading on another thread turns a hang into a timeout that the test can report.
  auto loaded = std::async(std::launch::async, [&path] { return LoadFrom(path); });
  const bool finished = loaded.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!finished) {
    // Let the blocked open through so that the test ends.
    const int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  // Asserted only after the unblocking above, so a failure is reported instead of hanging on the
  // pending future.
  ASSERT_TRUE(finished) << "reading the configuration waited on a FIFO";
  EXPECT_EQ(loaded.get(), Defaults());
}

// The file is read only up to its size bound: a larger one, however sparse,
// gives the defaults without a byte of it read.
TEST(LoadFrom, OnlyAFileOfAtMostTheBoundIsRead) {
  struct Case {
    const char* name;
    // Sizes run from exactly kMaxFileBytes (1048576) to far past it.
    std::uintmax_t size;  // kRestOnPort1, then blanks up to this size (sparse)
    Config want;
  };
  const Case cases[] = {
      {"exactly the bound", kMaxFileBytes, WithRest({Addr("127.0.0.1", 1, true)})},
      {"one byte more", kMaxFileBytes + 1, Defaults()},
      {"1.35 GB", 1'350'000'000, Defaults()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path path = folder.path() / "config.json";
    WriteFile(path, kRestOnPort1);
    // The rest of the file is a hole read back as NUL bytes; the bound's own
    // file is padded with real blanks, so that it is valid JSON.
    if (c.size <= kMaxFileBytes) {
      // The valid text followed by blanks is exactly c.size bytes, so the file at the bound is
      // still valid JSON and must be read in full.
      WriteFile(path, std::string(kRestOnPort1) + std::string(c.size - std::strlen(kRestOnPort1), ' '));
    } else {
      // Extending the file leaves a hole, so the 1.35 GB case takes almost no disk space.
      fs::resize_file(path, c.size);
    }
    // Checks the size actually reached, so each case tests the bound and not a short write.
    ASSERT_EQ(fs::file_size(path), c.size);
    EXPECT_EQ(LoadFrom(path), c.want);
  }
}

TEST(LoadFrom, ALinkToARegularFileIsRead) {
  TempFolder folder;
  WriteFile(folder.path() / "real.json", kRestOnPort1);
  const fs::path path = folder.path() / "config.json";
  // The link itself is not a regular file; the expectation shows that its regular target is what
  // gets read.
  fs::create_symlink(folder.path() / "real.json", path);
  EXPECT_EQ(LoadFrom(path), WithRest({Addr("127.0.0.1", 1, true)}));
}

TEST(DefaultConfig, ReturnsOneEnabledLoopbackAddressPerService) {
  EXPECT_EQ(DefaultConfig(), Defaults());
}

TEST(ConfigPath, UsesTheHomeFolderFromTheEnvironment) {
  struct Case {
    std::optional<std::string> home;
    fs::path want;
  };
  // A trailing slash in HOME and HOME set to the root both give a single separator; an unset or
  // empty HOME gives the relative path.
  const Case cases[] = {
      {"/home/someone", "/home/someone/.config/tarnlink/config.json"},
      {"/home/someone/", "/home/someone/.config/tarnlink/config.json"},
      {"/", "/.config/tarnlink/config.json"},
      {std::nullopt, ".config/tarnlink/config.json"},
      {"", ".config/tarnlink/config.json"},
  };
  for (const Case& c : cases) {
    // The guard lives inside the loop body, so HOME is restored after each case before the next
    // one sets it.
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(configPath(), c.want) << "HOME=" << testing::PrintToString(c.home);
  }
}

constexpr const char* kRestOnPort9000 = R"({"restAPI":{"addresses":[{"port":9000}]}})";

TEST(Load, ReadsConfigJsonUnderTheHomeFolder) {
  TempFolder home_folder;
  WriteFile(home_folder.path() / ".config" / "tarnlink" / "config.json", kRestOnPort9000);
  ScopedEnv home("HOME", home_folder.path().string());

  EXPECT_EQ(Load(), WithRest({Addr("127.0.0.1", 9000, true)}));
}

// With HOME unset, Load's relative path resolves against the working folder, so the test moves
// into the temporary folder; the guards are destroyed in reverse order, so the working folder is
// restored before TempFolder removes the folder.
TEST(Load, WithoutHomeReadsRelativeToTheWorkingFolder) {
  TempFolder working_folder;
  WriteFile(working_folder.path() / ".config" / "tarnlink" / "config.json", kRestOnPort9000);
  ScopedEnv home("HOME", std::nullopt);
  ScopedWorkingFolder cwd(working_folder.path());

  EXPECT_EQ(Load(), WithRest({Addr("127.0.0.1", 9000, true)}));
}

}  // namespace
}  // namespace config
