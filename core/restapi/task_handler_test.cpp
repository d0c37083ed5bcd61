// The task HTTP API over real sockets: a local program's calls through the
// HTTP client, the owning extension played by the extension simulator.

#include "restapi/task_handler.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "restapi/testing/service_fixture.hpp"
#include "types/json.hpp"
#include "websocket/server.hpp"
#include "websocket/session.hpp"
#include "testing/full_disk.hpp"
#include "testing/held_file.hpp"
#include "testing/log_watch.hpp"
#include "testing/pattern_bytes.hpp"
#include "testing/raw_peer.hpp"

namespace restapi {
namespace {

using testing::ServiceFixture;
using testing_support::HttpAnswer;
using websocket::testing::ExtensionSim;
using Headers = std::map<std::string, std::string>;

// A member of a JSON object: a text decoded, anything else as written; empty
// when absent.
std::string MemberOf(const std::string& json, std::string_view key) {
  // Trimming drops the newline that writeJSON puts after every object, so an answer body such as
  // "{\"ok\":true}\n" is looked up as a plain object. A body that fails validation or is not an
  // object gives "", exactly as an absent key does, so a caller cannot tell the two apart.
  const std::string_view object = types::json::Trim(json);
  if (types::json::Validate(object) || types::json::KindOf(object) != types::json::Kind::Object) return {};
  const auto value = types::json::FindMember(object, key);
  if (!value) return {};
  if (types::json::KindOf(*value) == types::json::Kind::String) return types::json::DecodeString(*value);
  return std::string(*value);
}

// The task error body as it must appear on the wire.
std::string ErrorBody(std::string_view code, std::string_view detailJSON) {
  return R"({"code":")" + std::string(code) + R"(","detail":")" + std::string(detailJSON) + R"(","error":")" +
         std::string(code) + "\"}\n";
}

using testing_support::PatternBytes;

using testing_support::Eventually;

// Checks a command frame from the core byte for byte; only the timestamp,
// which is the moment of sending, is checked for its form.
void ExpectCommandFrame(const std::string& frame, const std::string& id, std::string_view type,
                        std::string_view target, const std::string& payload) {
  // The frame's members are compared in a fixed order: id, type, source, target, timestamp,
  // payload. Because the payload is compared as exact text, the order of keys inside params is
  // checked as well.
  const std::string head = R"({"id":")" + id + R"(","type":")" + std::string(type) +
                           R"(","source":"TarnlinkCore","target":")" + std::string(target) + R"(","timestamp":)";
  const std::string tail = R"(,"payload":)" + payload + "}";
  // This guard must come first. With a frame shorter than head plus tail, the length passed to
  // substr below would wrap around as an unsigned number.
  ASSERT_GE(frame.size(), head.size() + tail.size()) << frame;
  EXPECT_EQ(frame.substr(0, head.size()), head);
  EXPECT_EQ(frame.substr(frame.size() - tail.size()), tail);
  const std::string timestamp = frame.substr(head.size(), frame.size() - head.size() - tail.size());
  // Only the timestamp's form is checked, since its value depends on when the frame went out:
  // thirteen digits, the first one not zero.
  EXPECT_TRUE(std::regex_match(timestamp, std::regex("[1-9][0-9]{12}"))) << frame;
}

class TaskHandlerTest : public ServiceFixture {
 protected:
  // ok reports a failure of the connection itself, not of the answer. A 404 or 500 still comes
  // back with ok set, which is why the refusal cases below can go through Call and check the
  // status.
  HttpAnswer Call(const std::string& method, const std::string& target, const std::string& body = {},
                  const Headers& headers = {}) {
    auto client = Client();
    HttpAnswer answer = client.Request(method, target, body, headers);
    EXPECT_TRUE(answer.ok) << method << " " << target << ": " << answer.error;
    return answer;
  }

  // rest is appended as it is, so a caller can pass "/input/0", "/seal" or a query string.
  static std::string TaskPath(const std::string& taskID, const std::string& rest = {}) {
    return "/api/v1/tasks/" + taskID + rest;
  }

  // Creates a task and returns its id ("" after a failed expectation).
  std::string Create(const std::string& body) {
    // When creation fails the expectation is recorded and MemberOf finds no taskId, so "" comes
    // back. A later call on "" then lands on the dispatcher's empty-id branch.
    const HttpAnswer answer = Call("POST", "/api/v1/tasks", body);
    EXPECT_EQ(answer.status, 200u) << body << " -> " << answer.body;
    return MemberOf(answer.body, "taskId");
  }

  // The fixed body uses input mode "parts". instanceID may be "": the start cases below rely on
  // that to let the resolver choose among the client's connected instances.
  std::string CreateFor(const std::string& instanceID, const std::string& kind = "k") {
    return Create(R"({"clientName":"wrenfold","instanceId":")" + instanceID + R"(","taskKind":")" + kind +
                  R"(","inputMode":"parts"})");
  }

  // The index stays text, so forms such as "+7", "-1" or "0012" reach parsePartIndex unchanged.
  // The body {"ok":true} is what writeOK sends with no other member.
  void PutPart(const std::string& taskID, const std::string& index, const std::string& bytes) {
    const HttpAnswer answer = Call("PUT", TaskPath(taskID, "/input/" + index), bytes);
    EXPECT_EQ(answer.status, 200u) << answer.body;
    EXPECT_EQ(answer.body, "{\"ok\":true}\n");
  }

  // Only the status is checked, so cases that seal with odd totals still pass through this helper.
  void Seal(const std::string& taskID, const std::string& body) {
    const HttpAnswer answer = Call("POST", TaskPath(taskID, "/seal"), body);
    EXPECT_EQ(answer.status, 200u) << answer.body;
  }

  // A task of wrenfold/`instanceID` with one part, sealed.
  std::string ReadyTask(const std::string& instanceID) {
    // One five-byte part, so the seal's totalBytes of 5 matches the stored bytes.
    const std::string taskID = CreateFor(instanceID);
    PutPart(taskID, "0", "input");
    Seal(taskID, R"({"totalParts":1,"totalBytes":5})");
    return taskID;
  }

  HttpAnswer Start(const std::string& taskID) { return Call("POST", TaskPath(taskID, "/start")); }

  // A ready task started towards the simulator; returns the start command.
  std::string StartAndReceive(const std::string& taskID, ExtensionSim& sim) {
    // The start command's id is "cmd-" followed by the task id. A command that never arrives gives
    // "", which callers reject with ASSERT_FALSE(empty).
    const HttpAnswer started = Start(taskID);
    EXPECT_EQ(started.status, 200u) << started.body;
    return sim.WaitForID("cmd-" + taskID).value_or("");
  }

  // The whole body of GET on the task. TaskBody is compared byte for byte in several tests, so it
  // includes the trailing newline.
  std::string TaskBody(const std::string& taskID) { return Call("GET", TaskPath(taskID)).body; }
  std::string StateOf(const std::string& taskID) { return MemberOf(TaskBody(taskID), "state"); }

  // State changes driven by the owner's events arrive over the websocket after the HTTP answer has
  // gone, so the state is polled instead of read once.
  bool ReachesState(const std::string& taskID, const std::string& state) {
    return Eventually([&] { return StateOf(taskID) == state; });
  }

  // These are the header names checkOwnerAuth falls back to when the query leaves a credential
  // empty.
  static Headers OwnerHeaders(const std::string& instanceID) {
    return {{"X-Client-Name", "wrenfold"}, {"X-Instance-ID", instanceID}};
  }
};

// A file's bytes, as they are.
std::string Slurp(const std::filesystem::path& file) {
  // Read in binary mode so that NUL, CR and 0xFF bytes survive the comparison. A file that is not
  // there reads as "".
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- the whole road ------------------------------------------------------------------

TEST_F(TaskHandlerTest, WholeRoadFromCreationToDownload) {
  // The owning instance is connected before the start, because StartTask resolves the owner's
  // connection and fails the task as PLUGIN_OFFLINE when it finds none.
  auto sim = ConnectInstance({.instanceID = "inst-A", .answerRequests = false});

  const std::string taskID = Create(
      R"({"clientName":"wrenfold","instanceId":"inst-A","taskKind":"video.transcode","inputMode":"parts",)"
      R"("params":{"seed":1234567890123456789,"quality":"high"}})");
  // The id's shape is checked: the prefix "task_" and then five dash-separated hex groups.
  ASSERT_TRUE(std::regex_match(taskID, std::regex("task_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << taskID;
  EXPECT_EQ(StateOf(taskID), "created");

  // A text part, a pattern part a little over 5 MiB and a binary part with NUL bytes show that the
  // bytes pass unchanged whatever they hold. The parts become indices 0, 1 and 2.
  const std::vector<std::string> parts = {"first part", PatternBytes(5 * 1024 * 1024 + 3, 7), std::string("\0\1\2", 3)};
  for (std::size_t i = 0; i < parts.size(); ++i) PutPart(taskID, std::to_string(i), parts[i]);
  // The first counted part write moves the task from created to receiving_input.
  EXPECT_EQ(StateOf(taskID), "receiving_input");
  // 10 + (5·1048576 + 3) + 3 = 5242896, the total the seal declares below.
  const std::size_t totalBytes = parts[0].size() + parts[1].size() + parts[2].size();

  const HttpAnswer sealed = Call("POST", TaskPath(taskID, "/seal"),
                                 R"({"totalParts":3,"totalBytes":)" + std::to_string(totalBytes) +
                                     R"(,"contentType":"video/mp4"})");
  EXPECT_EQ(sealed.status, 200u);
  EXPECT_EQ(sealed.Header("Content-Type"), "application/json");
  EXPECT_EQ(sealed.body, R"({"inputRef":"task-store://)" + taskID + R"(","ok":true,"state":"ready"})" "\n");

  const HttpAnswer started = Start(taskID);
  EXPECT_EQ(started.status, 200u);
  // "ok" is added by writeOK, so each success answer carries it beside its own members.
  EXPECT_EQ(started.body, "{\"ok\":true,\"state\":\"starting\"}\n");

  const std::optional<std::string> command = sim->WaitForID("cmd-" + taskID);
  ASSERT_TRUE(command);
  // params is a sorted map, so the keys come out alphabetically. The seed keeps all nineteen
  // digits because raw values are copied as text. The sealed contentType appears, deliveryMode and
  // executionEnv take their defaults, and transferChunkBytes is 30·1048576 = 31457280.
  ExpectCommandFrame(*command, "cmd-" + taskID, "request.start_task", "wrenfold",
                     R"({"taskId":")" + taskID + R"(","taskKind":"video.transcode","inputRef":"task-store://)" +
                         taskID + R"(","params":{"contentType":"video/mp4","deliveryMode":"bg_session_to_content_session",)"
                         R"("executionEnv":"content","quality":"high","seed":1234567890123456789,"totalBytes":)" +
                         std::to_string(totalBytes) + R"(,"totalParts":3,"transferChunkBytes":31457280}})");

  // The owner reads its input back, once naming itself in the query, once in headers.
  const HttpAnswer byQuery =
      Call("GET", TaskPath(taskID, "/input/1?clientName=wrenfold&instanceId=inst-A"));
  // The query names both credentials, so neither header is consulted.
  EXPECT_EQ(byQuery.status, 200u);
  EXPECT_EQ(byQuery.Header("Content-Type"), "application/octet-stream");
  // This compares with == instead of EXPECT_EQ so that a mismatch on a 5 MiB body prints only its
  // size, not both bodies.
  EXPECT_TRUE(byQuery.body == parts[1]) << "part 1 differs, " << byQuery.body.size() << " bytes";
  // Parts 0 and 2 are read with the owner named only in headers, the fallback path of
  // credential().
  for (std::size_t i : {0u, 2u}) {
    const HttpAnswer byHeaders = Call("GET", TaskPath(taskID, "/input/" + std::to_string(i)), "", OwnerHeaders("inst-A"));
    EXPECT_EQ(byHeaders.status, 200u);
    EXPECT_EQ(byHeaders.body, parts[i]);
  }

  // "<", ">" and "&" show that the uploaded bytes come back raw, while the same characters inside
  // an answer's JSON texts would be escaped.
  const std::string result = R"({"frames":120,"note":"<done> & dusted"})";
  const HttpAnswer uploaded = Call("POST", TaskPath(taskID, "/result"), result,
                                   {{"Content-Type", "application/json"}, {"X-Client-Name", "wrenfold"},
                                    {"X-Instance-ID", "inst-A"}});
  // For this upload, typed application/json, the store's reference ends in "result.json". The 64
  // MiB test's video/mp4 upload gets "result.bin".
  const std::string resultRef = "task-result://" + taskID + "/result.json";
  EXPECT_EQ(uploaded.status, 200u);
  EXPECT_EQ(uploaded.body, R"({"ok":true,"resultRef":")" + resultRef + "\"}\n");
  // Storing the result reference leaves the task running. Completion comes only from the owner's
  // event below.
  EXPECT_EQ(StateOf(taskID), "running");

  // The progress event sets phase and progress. Waiting for the phase confirms the event was
  // handled before the completion is sent.
  sim->SendEnvelope("event.task_progress",
                    R"({"taskId":")" + taskID + R"(","state":"running","phase":"encoding","progress":0.75})");
  ASSERT_TRUE(Eventually([&] { return MemberOf(TaskBody(taskID), "phase") == "encoding"; }));
  sim->SendEnvelope("event.task_completed", R"({"taskId":")" + taskID + R"(","state":"completed","phase":"done",)"
                                            R"("resultRef":")" + resultRef + R"("})");
  ASSERT_TRUE(ReachesState(taskID, "completed"));

  // progress stays 0.75 because the completion event carries no progress. The error members are ""
  // when unset, and the number is written in its shortest form.
  EXPECT_EQ(TaskBody(taskID), R"({"errorCode":"","errorMessage":"","phase":"done","progress":0.75,"resultRef":")" +
                                  resultRef + R"(","state":"completed","taskId":")" + taskID +
                                  R"(","taskKind":"video.transcode"})" "\n");

  const HttpAnswer downloaded = Call("GET", TaskPath(taskID, "/result"));
  EXPECT_EQ(downloaded.status, 200u);
  EXPECT_EQ(downloaded.Header("Content-Type"), "application/json");
  // The download carries the Content-Type given at upload, not a type derived from the bytes.
  EXPECT_EQ(downloaded.body, result);
}

TEST_F(TaskHandlerTest, SixtyFourMebibytePartAndResultPassThrough) {
  auto sim = ConnectInstance({.instanceID = "inst-A", .answerRequests = false});
  const std::string taskID = CreateFor("inst-A");
  const std::string input = PatternBytes(64 * 1024 * 1024, 11);
  PutPart(taskID, "0", input);
  // The part's file name pads the index to six digits, and the stored size equals the uploaded
  // body.
  EXPECT_EQ(std::filesystem::file_size(TasksDir() / taskID / "input" / "part_000000"), input.size());
  // 67108864 is 64·1048576, the part's size.
  Seal(taskID, R"({"totalParts":1,"totalBytes":67108864})");

  const HttpAnswer readBack = Call("GET", TaskPath(taskID, "/input/0"), "", OwnerHeaders("inst-A"));
  EXPECT_EQ(readBack.status, 200u);
  EXPECT_TRUE(readBack.body == input) << "read back " << readBack.body.size() << " bytes";

  // The start must succeed before a result upload, because SetResultRef refuses a task that is
  // only ready.
  ASSERT_FALSE(StartAndReceive(taskID, *sim).empty());
  // One byte over 64 MiB, so a size cut at a power of two would show.
  const std::string result = PatternBytes(64 * 1024 * 1024 + 1, 13);
  Headers owner = OwnerHeaders("inst-A");
  owner["Content-Type"] = "video/mp4";
  const HttpAnswer uploaded = Call("POST", TaskPath(taskID, "/result"), result, owner);
  ASSERT_EQ(uploaded.status, 200u) << uploaded.body;
  // The completion event names the reference the store gave this upload. GetResult reads the file
  // through that reference.
  sim->SendEnvelope("event.task_completed",
                    R"({"taskId":")" + taskID + R"(","resultRef":"task-result://)" + taskID + R"(/result.bin"})");
  ASSERT_TRUE(ReachesState(taskID, "completed"));

  const HttpAnswer downloaded = Call("GET", TaskPath(taskID, "/result"));
  EXPECT_EQ(downloaded.status, 200u);
  // The stored type, video/mp4, comes back on the download.
  EXPECT_EQ(downloaded.Header("Content-Type"), "video/mp4");
  EXPECT_TRUE(downloaded.body == result) << "downloaded " << downloaded.body.size() << " bytes";
}

// ---- downloads from the file ------------------------------------------------------------

// The head of a download as it is on the wire: the CORS layer's headers, the
// stored type and the length, nothing else.
std::string DownloadHead(const std::string& type, std::size_t length) {
  // The exact head: the CORS layer's headers in this order, then the stored type and a
  // Content-Length equal to the file's size when it was opened. Nothing else is allowed, such as a
  // chunked encoding.
  return "HTTP/1.1 200 OK\r\n"
         "Cache-Control: no-store\r\n"
         "Vary: Origin\r\n"
         "X-Content-Type-Options: nosniff\r\n"
         "Content-Security-Policy: sandbox\r\n"
         "Access-Control-Allow-Origin: *\r\n"
         "Access-Control-Allow-Methods: GET, POST, PUT, OPTIONS\r\n"
         "Access-Control-Allow-Headers: Content-Type, X-Client-Name, X-Instance-ID, Authorization\r\n"
         "Access-Control-Max-Age: 600\r\n"
         "Content-Type: " + type + "\r\n"
         "Content-Length: " + std::to_string(length) + "\r\n"
         "\r\n";
}

// A download begun on a connection with a small receive buffer: what the
// service can send ahead of the reader is its own buffers, a few MB.
struct SlowDownload {
  // The raw peer waits up to thirty seconds for reads, enough for a 24 MiB body read a megabyte at
  // a time.
  SlowDownload(unsigned short port, const std::string& target, const std::string& extraHeaders = {})
      : peer(std::chrono::seconds(30)) {
    // The small receive buffer is set before Connect, so the peer's window stays small and most of
    // the body cannot leave the service early.
    peer.SetReceiveBuffer(4096);
    EXPECT_TRUE(peer.Connect(port));
    peer.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n");
    // Only the head and up to 4096 body bytes are taken here. The download is therefore still in
    // flight when the test swaps or deletes the file.
    head = peer.ReadHead();
    body = peer.ReadSome(4096);
  }
  // The rest of the body, up to `length` bytes in all.
  std::string Rest(std::size_t length) {
    // Reads in pieces of at most 1 MiB until `length` bytes have come. An empty read (the
    // connection ended, or the timeout passed) stops the loop, so a short body shows as a mismatch
    // instead of a hang.
    while (body.size() < length) {
      const std::string more = peer.ReadSome(std::min<std::size_t>(1 << 20, length - body.size()));
      if (more.empty()) break;
      body += more;
    }
    return body;
  }

  testing_support::RawPeer peer;
  std::string head;
  std::string body;
};

// A result and an input part download byte for byte from their files with
// the head they always had; one replaced (a new file renamed over it) or
// removed while it downloads is sent whole as it was when the download
// began, far more of it than the service's buffers hold still to come from
// the file then. The next download sees the file as it is now, and a file
// gone answers as it always did.
TEST_F(TaskHandlerTest, DownloadsAreSentFromTheFileAsItWasWhenAsked) {
  auto sim = ConnectInstance({.instanceID = "inst-A", .answerRequests = false});
  const std::string taskID = CreateFor("inst-A");
  // (24 << 20) + 5 = 25165829 bytes, far more than the few MB the service and the small socket
  // buffer can hold ahead of the reader.
  const std::string part = PatternBytes((24 << 20) + 5, 21);
  PutPart(taskID, "0", part);
  // totalBytes is left out, so SealRequest keeps its default of 0. The seal still succeeds.
  Seal(taskID, R"({"totalParts":1})");
  ASSERT_FALSE(StartAndReceive(taskID, *sim).empty());
  const std::string result = PatternBytes((24 << 20) + 7, 22);
  Headers owner = OwnerHeaders("inst-A");
  owner["Content-Type"] = "video/mp4";
  const HttpAnswer uploaded = Call("POST", TaskPath(taskID, "/result"), result, owner);
  ASSERT_EQ(uploaded.status, 200u) << uploaded.body;
  const std::string resultRef = "task-result://" + taskID + "/result.bin";
  sim->SendEnvelope("event.task_completed",
                    R"({"taskId":")" + taskID + R"(","resultRef":")" + resultRef + R"("})");
  ASSERT_TRUE(ReachesState(taskID, "completed"));
  const std::filesystem::path resultFile = TasksDir() / taskID / "result" / "result.bin";
  const std::filesystem::path partFile = TasksDir() / taskID / "input" / "part_000000";
  const std::string ownerHeaders = "X-Client-Name: wrenfold\r\nX-Instance-ID: inst-A\r\n";

  // Replaced while it downloads.
  SlowDownload resultDownload(RestPort(), TaskPath(taskID, "/result"));
  // Both downloads are opened before either file is touched. Their heads already state the old
  // lengths.
  SlowDownload partDownload(RestPort(), TaskPath(taskID, "/input/0"), ownerHeaders);
  EXPECT_EQ(resultDownload.head, DownloadHead("video/mp4", result.size()));
  EXPECT_EQ(partDownload.head, DownloadHead("application/octet-stream", part.size()));
  const std::string newResult = PatternBytes(1000, 23);
  const std::string newPart = PatternBytes(2000, 24);
  // The new files are written outside the task folder and then renamed over the stored ones. The
  // rename swaps the directory entry while the open download keeps reading the old file.
  std::ofstream(tasksRoot_ / "new-result", std::ios::binary) << newResult;
  std::ofstream(tasksRoot_ / "new-part", std::ios::binary) << newPart;
  std::filesystem::rename(tasksRoot_ / "new-result", resultFile);
  std::filesystem::rename(tasksRoot_ / "new-part", partFile);
  // Each body comes back whole, as the bytes of the original file, even though the name now holds
  // a 1000- or 2000-byte file.
  EXPECT_TRUE(resultDownload.Rest(result.size()) == result) << resultDownload.body.size() << " bytes";
  EXPECT_TRUE(partDownload.Rest(part.size()) == part) << partDownload.body.size() << " bytes";

  // A fresh download opens the file again and sees the replacement, with its new length.
  const HttpAnswer resultNow = Call("GET", TaskPath(taskID, "/result"));
  EXPECT_EQ(resultNow.status, 200u);
  EXPECT_EQ(resultNow.Header("Content-Length"), std::to_string(newResult.size()));
  EXPECT_TRUE(resultNow.body == newResult);
  const HttpAnswer partNow = Call("GET", TaskPath(taskID, "/input/0"), "", OwnerHeaders("inst-A"));
  EXPECT_EQ(partNow.status, 200u);
  EXPECT_TRUE(partNow.body == newPart);

  // Removed while it downloads: the task's files deleted, as the cleaner does.
  std::ofstream(tasksRoot_ / "result-again", std::ios::binary) << result;
  // The original bytes are put back under the same names, so the next pair of downloads again
  // start with more data than the buffers hold.
  std::ofstream(tasksRoot_ / "part-again", std::ios::binary) << part;
  std::filesystem::rename(tasksRoot_ / "result-again", resultFile);
  std::filesystem::rename(tasksRoot_ / "part-again", partFile);
  SlowDownload resultAgain(RestPort(), TaskPath(taskID, "/result"));
  SlowDownload partAgain(RestPort(), TaskPath(taskID, "/input/0"), ownerHeaders);
  EXPECT_EQ(resultAgain.head, DownloadHead("video/mp4", result.size()));
  EXPECT_EQ(partAgain.head, DownloadHead("application/octet-stream", part.size()));
  // The whole task folder is deleted while the two downloads are open. The unlinked files stay
  // readable through the descriptors already held, so the bodies still come back whole.
  std::filesystem::remove_all(TasksDir() / taskID);
  EXPECT_TRUE(resultAgain.Rest(result.size()) == result) << resultAgain.body.size() << " bytes";
  EXPECT_TRUE(partAgain.Rest(part.size()) == part) << partAgain.body.size() << " bytes";

  const HttpAnswer resultGone = Call("GET", TaskPath(taskID, "/result"));
  // With the folder gone, GetResult fails in the store. The task manager still says completed, so
  // the state check passes first.
  EXPECT_EQ(resultGone.status, 500u);
  EXPECT_EQ(resultGone.body, ErrorBody("READ_FAILED", "result reference " + resultRef + " is missing from disk"));
  const HttpAnswer partGone = Call("GET", TaskPath(taskID, "/input/0"), "", OwnerHeaders("inst-A"));
  EXPECT_EQ(partGone.status, 500u);
  // The input read fails as "not sealed" because the sealed state lives in the deleted folder's
  // metadata, not in the task manager.
  EXPECT_EQ(partGone.body,
            ErrorBody("READ_FAILED", "task " + taskID + " input is not sealed (cannot read parts until sealed)"));
}

// ---- file work and the I/O threads ------------------------------------------------------

TEST_F(TaskHandlerTest, HeldPartWriteHoldsUpNoRoundTrip) {
  auto owner = ConnectInstance({.instanceID = "w1"});
  const std::string taskID = CreateFor("w1");
  // The input folder is made first so the held file can stand at the temporary name the store
  // writes to before it settles the part under its own name.
  std::filesystem::create_directories(TasksDir() / taskID / "input");
  testing_support::HeldFile held(platform::TemporaryNameFor(TasksDir() / taskID / "input" / "part_000000"),
                                 tasksRoot_ / "held");
  HttpAnswer put;
  // The upload runs on its own thread because its request blocks until the held write is released.
  std::thread upload([&] { put = Client().Request("PUT", TaskPath(taskID, "/input/0"), "held part"); });
  // Waits until the store's write has really reached the held file, so the round trips below
  // happen while it hangs.
  ASSERT_TRUE(testing_support::HeldFile::SomeoneWaits());

  // One connection more than the runtime has threads: one of them shares its
  // thread with the held upload's connection. Each round trip is answered
  // while the part's write is still held in the file system.
  const unsigned connections = std::max(2u, std::thread::hardware_concurrency()) + 1;
  // Every one of these requests has to be answered while the part write is still held. That shows
  // the write runs on the file threads and not on an I/O thread that some of these connections
  // share.
  for (unsigned i = 0; i < connections; ++i) {
    const HttpAnswer answer = Call("GET", "/api/v1/x/timeline?instanceId=w1");
    EXPECT_EQ(answer.status, 200u) << answer.body;
  }
  // The write was counted by Begin before it went to the file threads and is not finished yet, so
  // the task stays in receiving_input.
  EXPECT_EQ(StateOf(taskID), "receiving_input");

  // TakeWrite lets the held write through and returns what it wrote. Only then can the upload's
  // answer come.
  EXPECT_EQ(held.TakeWrite(), "held part");
  upload.join();
  EXPECT_EQ(put.status, 200u) << put.body;
  EXPECT_EQ(put.body, "{\"ok\":true}\n");
}

// A result is served under the type its uploader named and with its bytes as
// they are, but a browser that opens it may neither guess another type nor
// run it with the API's origin: the page below would otherwise read the
// instance list. Input parts read back carry the same headers. curl still
// downloads the result byte for byte with its type.
TEST_F(TaskHandlerTest, ResultsAndInputPartsAreServedAsTheyAreAndSandboxed) {
  auto sim = ConnectInstance({.instanceID = "inst-A", .answerRequests = false});
  const std::string taskID = ReadyTask("inst-A");
  StartAndReceive(taskID, *sim);
  // The page fetches the instance list with the API's origin if a browser ran it. The trailing
  // 0xFF and NUL bytes check that bytes outside text pass unchanged.
  const std::string page =
      "<!doctype html><script>fetch('/api/v1/x/instances').then(r => r.text())"
      ".then(t => { document.title = t; })</script>" +
      std::string("\xFF\0", 2) + " bytes";
  const std::string type = "text/html; charset=utf-8";
  const HttpAnswer uploaded = Call("POST", TaskPath(taskID, "/result"), page,
                                   {{"Content-Type", type}, {"X-Client-Name", "wrenfold"}, {"X-Instance-ID", "inst-A"}});
  ASSERT_EQ(uploaded.status, 200u) << uploaded.body;
  sim->SendEnvelope("event.task_completed", R"({"taskId":")" + taskID + R"(","state":"completed","resultRef":")" +
                                                MemberOf(uploaded.body, "resultRef") + R"("})");
  ASSERT_TRUE(ReachesState(taskID, "completed"));

  const HttpAnswer part = Call("GET", TaskPath(taskID, "/input/0"), "", OwnerHeaders("inst-A"));
  const HttpAnswer result = Call("GET", TaskPath(taskID, "/result"));
  // The part and the result both carry nosniff and sandbox, although the part is octet-stream and
  // the result is HTML.
  for (const HttpAnswer* answer : {&part, &result}) {
    EXPECT_EQ(answer->status, 200u);
    EXPECT_EQ(answer->Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer->Header("Content-Security-Policy"), "sandbox");
  }
  EXPECT_EQ(part.Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(part.body, "input");
  EXPECT_EQ(result.Header("Content-Type"), type);
  EXPECT_TRUE(result.body == page) << result.body;

  const std::filesystem::path headersFile = tasksRoot_ / "curl-headers";
  const std::filesystem::path bodyFile = tasksRoot_ / "curl-body";
  // curl gives a client independent of the test's own. The paths are quoted for the shell, and -D
  // writes the received headers to a file.
  const std::string command = "/usr/bin/curl -sS -o '" + bodyFile.string() + "' -D '" + headersFile.string() +
                              "' " + RestURL(TaskPath(taskID, "/result"));
  // std::system returns 0 only when curl exits with 0. -sS keeps curl quiet except for errors.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string headers = Slurp(headersFile);
  // Each header is searched with CR LF on both sides so that only a whole header line matches, not
  // a piece of another header's value.
  EXPECT_NE(headers.find("\r\nContent-Type: " + type + "\r\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("\r\nContent-Security-Policy: sandbox\r\n"), std::string::npos) << headers;
  EXPECT_TRUE(Slurp(bodyFile) == page);
}

// A stored type that would end its header (the metadata file edited on disk)
// is never sent: the download answers 500, with one line, and plants nothing.
TEST_F(TaskHandlerTest, AStoredTypeWithALineBreakIsNeverSent) {
  auto sim = ConnectInstance({.instanceID = "inst-A", .answerRequests = false});
  const std::string taskID = ReadyTask("inst-A");
  StartAndReceive(taskID, *sim);
  const HttpAnswer uploaded = Call("POST", TaskPath(taskID, "/result"), "<p>result</p>",
                                   {{"Content-Type", "text/html"}, {"X-Client-Name", "wrenfold"},
                                    {"X-Instance-ID", "inst-A"}});
  ASSERT_EQ(uploaded.status, 200u) << uploaded.body;
  sim->SendEnvelope("event.task_completed", R"({"taskId":")" + taskID + R"(","state":"completed","resultRef":")" +
                                                MemberOf(uploaded.body, "resultRef") + R"("})");
  ASSERT_TRUE(ReachesState(taskID, "completed"));
  {
    // The result's metadata is overwritten with a content type holding CR LF and a would-be
    // Set-Cookie line. GetResult passes this stored type straight to writeFile.
    std::ofstream out(TasksDir() / taskID / "result" / "metadata.json", std::ios::trunc);
    out << R"({"contentType":"text/html\r\nSet-Cookie: planted=1; Path=/","filename":"result.bin","size":13})";
  }
  // A program's download, and an extension's: the 500 carries the CORS
  // headers of every other answer, so the extension sees it, not a network
  // error.
  const std::string extension = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";
  // The first pass sends no Origin and expects "*". The second sends an Origin and expects it
  // echoed back.
  for (const std::string& origin : {std::string(), extension}) {
    SCOPED_TRACE("Origin: " + origin);
    // The log window collects the service's log lines only while it exists, one window per pass.
    const testing_support::LogWindow log;
    std::map<std::string, std::string> sent;
    if (!origin.empty()) sent["Origin"] = origin;
    const HttpAnswer downloaded = Call("GET", TaskPath(taskID, "/result"), "", sent);
    EXPECT_EQ(downloaded.status, 500u);
    EXPECT_FALSE(downloaded.HasHeader("Set-Cookie"));
    // The 500 is not the JSON error body of writeError. It is a plain text answer made after the
    // route had already set the stored type.
    EXPECT_EQ(downloaded.body, "500 Internal Server Error");
    EXPECT_EQ(downloaded.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(downloaded.Header("Access-Control-Allow-Origin"), origin.empty() ? "*" : origin);
    EXPECT_EQ(downloaded.Header("Access-Control-Allow-Methods"), "GET, POST, PUT, OPTIONS");
    EXPECT_EQ(downloaded.Header("Access-Control-Allow-Headers"),
              "Content-Type, X-Client-Name, X-Instance-ID, Authorization");
    EXPECT_EQ(downloaded.Header("Access-Control-Max-Age"), "600");
    EXPECT_EQ(downloaded.Header("Vary"), "Origin");
    EXPECT_EQ(downloaded.Header("Cache-Control"), "no-store");
    EXPECT_EQ(downloaded.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(downloaded.Header("Content-Security-Policy"), "sandbox");
    // Exactly one line per withheld answer. It names the header, the refused value in escaped
    // form, the method and the path.
    const std::vector<std::string> lines = log.Starting("[REST] answer to 127.0.0.1:");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(R"( withheld: header "Content-Type" holds CR, LF or NUL: )"
                                   R"("text/html\r\nSet-Cookie: planted=1; Path=/": GET "/api/v1/tasks/)" +
                                   taskID + "/result\""))
        << lines[0];
  }
}

TEST_F(TaskHandlerTest, CurlCreatesATask) {
  const std::filesystem::path headersFile = tasksRoot_ / "curl-headers";
  const std::filesystem::path bodyFile = tasksRoot_ / "curl-body";
  // inputMode holds "<&>" so the answer shows how writeJSON escapes those characters inside texts.
  const std::string command =
      "/usr/bin/curl -sS -o '" + bodyFile.string() + "' -D '" + headersFile.string() +
      "' -X POST -H 'Content-Type: application/json' --data-binary "
      R"('{"clientName":"wrenfold","instanceId":"inst-A","taskKind":"k","inputMode":"parts <&>"}' )" +
      RestURL("/api/v1/tasks");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const std::string headers = Slurp(headersFile);
  // rfind at position 0 tests only for a prefix: the status line must open the header file.
  EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
  EXPECT_NE(headers.find("Content-Type: application/json\r\n"), std::string::npos) << headers;

  const std::string body = Slurp(bodyFile);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      body, match,
      std::regex(R"re(\{"inputMode":"parts \\u003c\\u0026\\u003e","state":"created","taskId":"(task_[0-9a-f-]{36})"\}\n)re")))
      << body;
  EXPECT_EQ(StateOf(match[1].str()), "created");
}

// ---- dispatcher and body shapes ------------------------------------------------------------

TEST_F(TaskHandlerTest, DispatcherRefusesUnknownShapes) {
  const std::string taskID = CreateFor("inst-A");
  const std::string task = TaskPath(taskID);
  const std::string notImplemented = ErrorBody("NOT_FOUND", "Endpoint not implemented");
  const std::string badIndex = ErrorBody("INVALID_PART_INDEX", "partIndex must be an integer");
  struct Case {
    std::string method;
    std::string target;
    unsigned status;
    std::string body;
  };
  // "/api/v1/tasks/" gives an empty first piece and a 404 with an empty detail. A trailing "/"
  // adds an empty piece, and methods are compared case-sensitively. The part index is parsed
  // before the method is looked at, so DELETE on "abc" is 400 while POST on "0" is 404. The path
  // is percent-decoded, so "%207" becomes " 7", and from_chars refuses values past the 64-bit
  // range.
  const Case cases[] = {
      {"GET", "/api/v1/tasks", 405, ErrorBody("METHOD_NOT_ALLOWED", "")},
      {"PUT", "/api/v1/tasks", 405, ErrorBody("METHOD_NOT_ALLOWED", "")},
      {"GET", "/api/v1/tasks/", 404, ErrorBody("NOT_FOUND", "")},
      {"POST", "/api/v1/tasks/", 404, ErrorBody("NOT_FOUND", "")},
      {"GET", "/api/v1/tasks/task_none", 404, ErrorBody("NOT_FOUND", "task task_none not found")},
      {"GET", task + "/", 404, notImplemented},
      {"DELETE", task, 404, notImplemented},
      {"POST", task, 404, notImplemented},
      {"get", task, 404, notImplemented},
      {"GET", task + "/seal", 404, notImplemented},
      {"PUT", task + "/start", 404, notImplemented},
      {"GET", task + "/cancel", 404, notImplemented},
      {"PUT", task + "/result", 404, notImplemented},
      {"POST", task + "/results", 404, notImplemented},
      {"POST", task + "/seal/", 404, notImplemented},
      {"GET", task + "/input", 404, notImplemented},
      {"GET", task + "/input/0/more", 404, notImplemented},
      {"POST", task + "/input/0", 404, notImplemented},
      {"GET", task + "/input/abc", 400, badIndex},
      {"PUT", task + "/input/abc", 400, badIndex},
      {"DELETE", task + "/input/abc", 400, badIndex},
      {"PUT", "/api/v1/tasks/task_none/input/x1", 400, badIndex},
      {"PUT", task + "/input/1.5", 400, badIndex},
      {"PUT", task + "/input/0x10", 400, badIndex},
      {"PUT", task + "/input/1e3", 400, badIndex},
      {"PUT", task + "/input/+-1", 400, badIndex},
      {"PUT", task + "/input/-", 400, badIndex},
      {"PUT", task + "/input/%207", 400, badIndex},
      {"PUT", task + "/input/", 400, badIndex},
      {"PUT", task + "/input/9223372036854775808", 400, badIndex},
      {"PUT", task + "/input/-9223372036854775809", 400, badIndex},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = Call(c.method, c.target);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(answer.body, c.body) << c.method << " " << c.target;
    // Every refusal, from any branch, is written by writeError and so is typed as JSON.
    EXPECT_EQ(answer.Header("Content-Type"), "application/json") << c.method << " " << c.target;
  }
  // None of the refused calls touched the task.
  EXPECT_EQ(StateOf(taskID), "created");
}

TEST_F(TaskHandlerTest, PartIndexFormsNameTheirFiles) {
  ConnectInstance({.instanceID = "inst-A"});
  const std::string taskID = CreateFor("inst-A");
  struct Case {
    std::string index;
    std::string file;
  };
  // "+7" and "0012" name the same files as 7 and 12. A negative index keeps its sign inside the
  // six-wide padding, as in part_-00001, and the 19-digit extremes are written out in full.
  const Case cases[] = {
      {"+7", "part_000007"},
      {"-1", "part_-00001"},
      {"0012", "part_000012"},
      {"9223372036854775807", "part_9223372036854775807"},
      {"-9223372036854775808", "part_-9223372036854775808"},
  };
  for (const Case& c : cases) {
    PutPart(taskID, c.index, "bytes of " + c.index);
    std::ifstream in(TasksDir() / taskID / "input" / c.file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes of " + c.index) << c.file;
  }
  // The seal declares 13 parts though only five were written. It is accepted, and the bound it
  // sets applies to reads.
  Seal(taskID, R"({"totalParts":13})");
  // "7" reads the file written under "+7", since both parse to 7.
  const HttpAnswer seventh = Call("GET", TaskPath(taskID, "/input/7"), "", OwnerHeaders("inst-A"));
  EXPECT_EQ(seventh.body, "bytes of +7");
  const HttpAnswer negative = Call("GET", TaskPath(taskID, "/input/-1"), "", OwnerHeaders("inst-A"));
  // The file for -1 exists, but the read refuses it against the sealed total of 13 parts. Writes
  // take any index, and reads check the range.
  EXPECT_EQ(negative.status, 500u);
  EXPECT_EQ(negative.body,
            ErrorBody("READ_FAILED", "task " + taskID + " partIndex -1 is out of bounds (total parts expected 13)"));
}

TEST_F(TaskHandlerTest, CreateAndSealBodies) {
  struct Case {
    std::string route;  // "create" or "seal"
    std::string body;
    unsigned status;
    std::string detailHas;  // for 400: a piece of the reader's text
  };
  // "null" and unknown keys decode to nothing and create a task. Text after the first JSON value
  // is never read. A top-level array, a fraction, an exponent or a string where an integer is
  // expected is refused with the field's name in the detail. Keys match regardless of case, as
  // "TOTALPARTS" shows.
  const Case cases[] = {
      {"create", "", 400, "unexpected end of JSON input"},
      {"create", " \n ", 400, "unexpected end of JSON input"},
      {"create", "{\"clientName\":", 400, "invalid JSON"},
      {"create", R"({"clientName":5})", 400, "clientName"},
      {"create", R"({"taskKind":["k"]})", 400, "taskKind"},
      {"create", R"({"params":[1]})", 400, "params"},
      {"create", R"([{"clientName":"wrenfold"}])", 400, "array"},
      {"create", "{}", 200, ""},
      {"create", "null", 200, ""},
      {"create", R"({"params":null,"unknown":{"deep":[1]}})", 200, ""},
      // Only the first value counts: whatever follows it is never read.
      {"create", R"({"inputMode":"m"} {"inputMode":)", 200, ""},
      {"seal", "", 400, "unexpected end of JSON input"},
      {"seal", R"({"totalParts":1.5})", 400, "totalParts"},
      {"seal", R"({"totalBytes":"10"})", 400, "totalBytes"},
      {"seal", R"({"totalParts":1e2})", 400, "totalParts"},
      {"seal", R"({"contentType":7})", 400, "contentType"},
      {"seal", R"({"TOTALPARTS":1,"TotalBytes":9223372036854775807} trailing)", 200, ""},
      {"seal", "{}", 200, ""},
  };
  for (const Case& c : cases) {
    HttpAnswer answer;
    if (c.route == "create") {
      answer = Call("POST", "/api/v1/tasks", c.body);
    } else {
      // Each seal case gets a fresh task with one part, because a task that is already ready
      // refuses a second seal.
      const std::string taskID = CreateFor("inst-A");
      PutPart(taskID, "0", "x");
      answer = Call("POST", TaskPath(taskID, "/seal"), c.body);
    }
    EXPECT_EQ(answer.status, c.status) << c.route << " " << c.body << " -> " << answer.body;
    if (c.status == 400) {
      EXPECT_EQ(MemberOf(answer.body, "code"), "INVALID_JSON");
      EXPECT_NE(MemberOf(answer.body, "detail").find(c.detailHas), std::string::npos) << answer.body;
    } else {
      // A successful case is told apart by the state in its answer: created for create, ready for
      // seal.
      EXPECT_EQ(MemberOf(answer.body, "state"), c.route == "create" ? "created" : "ready") << answer.body;
    }
  }

  const HttpAnswer created =
      Call("POST", "/api/v1/tasks", R"({"CLIENTNAME":"cobaltfin","InstanceID":"i","TaskKind":"k","INPUTMODE":"m"})");
  // inputMode "m" comes from the key "INPUTMODE", which shows again that key matching ignores
  // case.
  EXPECT_EQ(created.body, R"({"inputMode":"m","state":"created","taskId":")" + MemberOf(created.body, "taskId") +
                              "\"}\n");
}

// ---- input parts and sealing ------------------------------------------------------------------

TEST_F(TaskHandlerTest, InputAfterSealingAndSealingTwiceAreInvalidState) {
  const std::string taskID = ReadyTask("inst-A");
  const HttpAnswer part = Call("PUT", TaskPath(taskID, "/input/1"), "late");
  EXPECT_EQ(part.status, 409u);
  EXPECT_EQ(part.body, ErrorBody("INVALID_STATE", R"(invalid state transition: ready -\u003e receiving_input)"));
  EXPECT_FALSE(std::filesystem::exists(TasksDir() / taskID / "input" / "part_000001"));

  const HttpAnswer again = Call("POST", TaskPath(taskID, "/seal"), R"({"totalParts":9})");
  EXPECT_EQ(again.status, 409u);
  // This refusal comes from MarkReady, after the store's seal call has already returned.
  EXPECT_EQ(again.body, ErrorBody("INVALID_STATE", R"(invalid state transition: ready -\u003e ready)"));

  // An unknown task on PUT answers 409 and not 404. The counted write's Begin is the only lookup
  // this route makes, and it runs before the store is touched, so no folder is made.
  const HttpAnswer unknown = Call("PUT", TaskPath("task_none", "/input/0"), "x");
  EXPECT_EQ(unknown.status, 409u);
  EXPECT_EQ(unknown.body, ErrorBody("INVALID_STATE", "task task_none not found"));
  EXPECT_FALSE(std::filesystem::exists(TasksDir() / "task_none"));
}

TEST_F(TaskHandlerTest, SealFailsInTheStoreBeforeAnyTaskLookup) {
  const std::string withoutParts = CreateFor("inst-A");
  struct Case {
    std::string target;  // the task id as it appears in the path
    std::string folder;  // what the store would have named on disk
    std::string detailHas;
  };
  // The store seals before any task lookup. A task without parts, an unknown id, and "a%5Cb"
  // (decoded to a\b, which the store refuses as an id) each end in SEAL_FAILED without creating a
  // folder.
  const Case cases[] = {
      {withoutParts, withoutParts, withoutParts},
      {"task_none", "task_none", "task_none"},
      {"a%5Cb", "a\\b", R"(invalid task id "a\\b")"},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = Call("POST", TaskPath(c.target, "/seal"), R"({"totalParts":1})");
    EXPECT_EQ(answer.status, 500u) << c.target;
    EXPECT_EQ(MemberOf(answer.body, "code"), "SEAL_FAILED") << answer.body;
    EXPECT_NE(MemberOf(answer.body, "detail").find(c.detailHas), std::string::npos) << answer.body;
    EXPECT_FALSE(std::filesystem::exists(TasksDir() / c.folder)) << c.folder;
  }
  // MarkReady was never reached, so the partless task is still created.
  EXPECT_EQ(StateOf(withoutParts), "created");
}

// ---- start ----------------------------------------------------------------------------------------

TEST_F(TaskHandlerTest, StartParamsCarryTheSealedTotalsAndOnlyMissingDefaults) {
  auto sim = ConnectInstance({.instanceID = "only", .answerRequests = false});
  struct Case {
    std::string createBody;
    std::vector<std::string> parts;
    std::string sealBody;
    std::string kindAndParams;  // the payload after taskId
  };
  // Case one: the caller's transferChunkBytes stays, its totalParts 99 gives way to the sealed 3,
  // executionEnv null counts as sent, the label is escaped and the seed keeps its digits. Case
  // two: with no params only defaults and totals appear, totalBytes -5 passes through, and the
  // empty instance id reaches the client's only instance. Case three: an empty sealed type keeps
  // the caller's "x/y", and numbers and nested key order are copied verbatim.
  const Case cases[] = {
      {R"({"clientName":"wrenfold","instanceId":"only","taskKind":"render",)"
       R"("params":{"transferChunkBytes":1048576,"totalParts":99,"seed":1234567890123456789,)"
       R"("executionEnv":null,"label":"<a&b>"}})",
       {"a", "b", "c"},
       R"({"totalParts":3,"totalBytes":3,"contentType":"text/plain"})",
       R"("taskKind":"render","inputRef":"task-store://{id}","params":{"contentType":"text/plain",)"
       R"("deliveryMode":"bg_session_to_content_session","executionEnv":null,"label":"\u003ca\u0026b\u003e",)"
       R"("seed":1234567890123456789,"totalBytes":3,"totalParts":3,"transferChunkBytes":1048576}})"},
      // No params and no instance id: the only instance of the client gets it.
      {R"({"clientName":"wrenfold"})",
       {"x"},
       R"({"totalParts":1,"totalBytes":-5})",
       R"("taskKind":"","inputRef":"task-store://{id}","params":{"deliveryMode":"bg_session_to_content_session",)"
       R"("executionEnv":"content","totalBytes":-5,"totalParts":1,"transferChunkBytes":31457280}})"},
      // An empty sealed content type leaves the caller's; numbers keep their digits.
      {R"({"clientName":"wrenfold","instanceId":"only","taskKind":"k","params":{"contentType":"x/y",)"
       R"("deliveryMode":"custom","huge":-12345678901234567890123,"ratio":1.50,"nested":{"b":1,"a":[true]}}})",
       {"x"},
       R"({"totalParts":1,"totalBytes":9223372036854775807})",
       R"("taskKind":"k","inputRef":"task-store://{id}","params":{"contentType":"x/y","deliveryMode":"custom",)"
       R"("executionEnv":"content","huge":-12345678901234567890123,"nested":{"b":1,"a":[true]},"ratio":1.50,)"
       R"("totalBytes":9223372036854775807,"totalParts":1,"transferChunkBytes":31457280}})"},
  };
  for (const Case& c : cases) {
    const std::string taskID = Create(c.createBody);
    for (std::size_t i = 0; i < c.parts.size(); ++i) PutPart(taskID, std::to_string(i), c.parts[i]);
    Seal(taskID, c.sealBody);
    const std::string command = StartAndReceive(taskID, *sim);
    // The {id} placeholders are replaced with the real id. The braces are escaped because the
    // regex would otherwise treat them as a repeat count.
    const std::string payload = std::regex_replace(R"({"taskId":"{id}",)" + c.kindAndParams, std::regex("\\{id\\}"), taskID);
    ExpectCommandFrame(command, "cmd-" + taskID, "request.start_task", "wrenfold", payload);
    // Nothing has reported progress yet, so the task stays starting after its command is sent.
    EXPECT_EQ(StateOf(taskID), "starting");
  }
}

TEST_F(TaskHandlerTest, StartRefusals) {
  const std::string created = CreateFor("inst-A");
  const std::string receiving = CreateFor("inst-A");
  PutPart(receiving, "0", "x");
  struct Case {
    std::string taskID;
    unsigned status;
    std::string body;
  };
  // The start route answers TASK_NOT_FOUND, not the NOT_FOUND used by the other routes.
  // MarkStarting refuses created and receiving_input tasks.
  const Case cases[] = {
      {"task_none", 404, ErrorBody("TASK_NOT_FOUND", "task task_none not found")},
      {created, 409, ErrorBody("INVALID_STATE", R"(invalid state transition: created -\u003e starting)")},
      {receiving, 409, ErrorBody("INVALID_STATE", R"(invalid state transition: receiving_input -\u003e starting)")},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = Start(c.taskID);
    EXPECT_EQ(answer.status, c.status) << c.taskID;
    EXPECT_EQ(answer.body, c.body);
  }
  // The refused starts moved neither task, because MarkStarting refused before anything else ran.
  EXPECT_EQ(StateOf(created), "created");
  EXPECT_EQ(StateOf(receiving), "receiving_input");
}

TEST_F(TaskHandlerTest, StartWithoutTheOwnerFailsThePluginOffline) {
  struct Case {
    std::string connectBefore;  // instance connected before this case, "" for none
    std::string taskInstance;
    std::string detail;
  };
  // The cases build on one another. No instance gives "not connected", only inst-B gives "inst-A
  // not found", and by the third case more than one instance of the client is connected, so an
  // empty instance id is ambiguous.
  const Case cases[] = {
      {"", "inst-A", "wrenfold extension is not connected or installed"},
      {"inst-B", "inst-A", "wrenfold instance inst-A not found"},
      {"inst-C", "", "ambiguous_target: multiple wrenfold instances"},
  };
  for (const Case& c : cases) {
    if (!c.connectBefore.empty()) ConnectInstance({.instanceID = c.connectBefore, .answerRequests = false});
    const std::string taskID = ReadyTask(c.taskInstance);
    const HttpAnswer answer = Start(taskID);
    EXPECT_EQ(answer.status, 503u) << answer.body;
    EXPECT_EQ(MemberOf(answer.body, "code"), "PLUGIN_OFFLINE");
    const std::string detail = MemberOf(answer.body, "detail");
    // rfind at position 0 checks only a prefix, because the resolver's text may go on after it.
    EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << detail;

    // The task keeps the resolver's text as its error message, escaped as in the answer.
    const std::string detailJSON(types::json::FindMember(types::json::Trim(answer.body), "detail").value_or("?"));
    // failStart stored the resolver's text as the error message with phase "start". progress stays
    // 0 because no event ever came.
    EXPECT_EQ(TaskBody(taskID), R"({"errorCode":"PLUGIN_OFFLINE","errorMessage":)" + detailJSON +
                                    R"(,"phase":"start","progress":0,"resultRef":"","state":"failed","taskId":")" +
                                    taskID + R"(","taskKind":"k"})" "\n");
    // A failed task cannot be started again. MarkStarting refuses the move out of failed.
    EXPECT_EQ(Start(taskID).body, ErrorBody("INVALID_STATE", R"(invalid state transition: failed -\u003e starting)"));
  }
}

TEST_F(TaskHandlerTest, StartIntoAFullSendQueueFailsTheTask) {
  // A 16 KiB receive buffer on the simulator's side keeps large frames from draining.
  auto sim = ConnectInstance({.instanceID = "slow", .answerRequests = false, .receiveBufferBytes = 16 * 1024});
  auto session = hub_->ResolveConn("wrenfold", "slow");
  ASSERT_TRUE(session.ok());
  // With the simulator no longer reading, nothing leaves the socket from here on.
  sim->PauseReading();
  // Frames far larger than any socket buffer stall the writer; then the queue fills.
  const std::string big(16 * 1024 * 1024, 'x');
  // Two 16 MiB frames are far larger than the socket buffers, so the writer stalls in the middle
  // of them. A falsy status from Send means the frame was queued.
  for (int i = 0; i < 2; ++i) ASSERT_FALSE((*session)->Send(big));
  // Once the stalled writer has taken both frames off the queue, exactly the queue's capacity of
  // small frames fills it. The start command is then the first one over.
  ASSERT_TRUE(Eventually([&] { return (*session)->QueuedFrames() == 0; }));
  for (std::size_t i = 0; i < websocket::ClientSession::kSendQueueCapacity; ++i) ASSERT_FALSE((*session)->Send("{}"));

  const std::string taskID = ReadyTask("slow");
  const HttpAnswer answer = Start(taskID);
  EXPECT_EQ(answer.status, 503u);
  // SendJSON's refusal text becomes the detail, and failStart records it on the task as well.
  EXPECT_EQ(answer.body, ErrorBody("SEND_FAILED", "send queue full"));
  const std::string task = TaskBody(taskID);
  EXPECT_EQ(MemberOf(task, "state"), "failed");
  EXPECT_EQ(MemberOf(task, "phase"), "start");
  EXPECT_EQ(MemberOf(task, "errorCode"), "SEND_FAILED");
  EXPECT_EQ(MemberOf(task, "errorMessage"), "send queue full");
}

TEST_F(TaskHandlerTest, UnreadableInputMetadataFailsTheStartWithoutACommand) {
  auto sim = ConnectInstance({.instanceID = "inst-A", .answerRequests = false});
  const std::string broken = ReadyTask("inst-A");
  {
    // The sealed metadata is cut off in the middle of a value, so GetInputMetadata fails after
    // MarkStarting has already moved the task to starting.
    std::ofstream out(TasksDir() / broken / "input" / "metadata.json", std::ios::trunc);
    out << "{\"totalParts\":";
  }
  const HttpAnswer answer = Start(broken);
  EXPECT_EQ(answer.status, 500u);
  EXPECT_EQ(answer.body, ErrorBody("START_FAILED", "Failed to retrieve input metadata"));
  const std::string task = TaskBody(broken);
  EXPECT_EQ(MemberOf(task, "state"), "failed");
  EXPECT_EQ(MemberOf(task, "phase"), "start");
  EXPECT_EQ(MemberOf(task, "errorCode"), "START_FAILED");
  // The task keeps the store's own text, while the answer's detail stays the fixed sentence.
  EXPECT_FALSE(MemberOf(task, "errorMessage").empty());

  // Commands to one instance arrive in order: once a later one is there, an
  // earlier one would have been too.
  const std::string healthy = ReadyTask("inst-A");
  // A later start to the same instance arrives. Commands to one instance come in order, so any
  // command for the broken task would already have been received.
  ASSERT_FALSE(StartAndReceive(healthy, *sim).empty());
  for (const std::string& frame : sim->Received()) EXPECT_NE(MemberOf(frame, "id"), "cmd-" + broken);
}

// ---- cancel -----------------------------------------------------------------------------------------

TEST_F(TaskHandlerTest, CancelSendsTheCommandOnlyForStartingOrRunningTasks) {
  auto sim = ConnectInstance({.instanceID = "inst-A", .answerRequests = false});
  const std::string ready = ReadyTask("inst-A");
  const std::string completed = ReadyTask("inst-A");
  ASSERT_FALSE(StartAndReceive(completed, *sim).empty());
  // A completion with no resultRef still moves the task to completed.
  sim->SendEnvelope("event.task_completed", R"({"taskId":")" + completed + R"("})");
  ASSERT_TRUE(ReachesState(completed, "completed"));
  const std::string starting = ReadyTask("inst-A");
  ASSERT_FALSE(StartAndReceive(starting, *sim).empty());
  const std::string running = ReadyTask("inst-A");
  ASSERT_FALSE(StartAndReceive(running, *sim).empty());
  // A progress event moves the started task from starting to running.
  sim->SendEnvelope("event.task_progress", R"({"taskId":")" + running + R"(","phase":"p","progress":0.5})");
  ASSERT_TRUE(ReachesState(running, "running"));

  const std::string cancelled = "{\"ok\":true,\"state\":\"cancelled\"}\n";
  struct Case {
    std::string taskID;
    unsigned status;
    std::string body;
    bool command;
  };
  // The tasks that get no command go first: the later commands show they would have arrived.
  const Case cases[] = {
      {ready, 200, cancelled, false},
      {completed, 409, ErrorBody("INVALID_STATE", R"(invalid state transition: completed -\u003e cancelled)"), false},
      {"task_none", 404, ErrorBody("NOT_FOUND", "task task_none not found"), false},
      {starting, 200, cancelled, true},
      {running, 200, cancelled, true},
  };
  // The tasks that get no command come first. Their absence is checked only after the later cancel
  // commands have arrived, which proves any earlier one would have come too.
  for (const Case& c : cases) {
    const HttpAnswer answer = Call("POST", TaskPath(c.taskID, "/cancel"));
    EXPECT_EQ(answer.status, c.status) << c.taskID;
    EXPECT_EQ(answer.body, c.body) << c.taskID;
  }
  for (const Case& c : cases) {
    // A cancel command's id is "cmd-cancel-" followed by the task id.
    const std::string id = "cmd-cancel-" + c.taskID;
    // Only starting and running tasks get a command. The ready task is cancelled without one, and
    // the completed task is refused by MarkCancelled, with no command sent either.
    if (c.command) {
      const std::optional<std::string> frame = sim->WaitForID(id);
      ASSERT_TRUE(frame) << id;
      ExpectCommandFrame(*frame, id, "request.cancel_task", "wrenfold", R"({"taskId":")" + c.taskID + R"("})");
    } else {
      for (const std::string& frame : sim->Received()) EXPECT_NE(MemberOf(frame, "id"), id);
    }
  }
  for (const std::string& taskID : {ready, starting, running}) {
    const std::string task = TaskBody(taskID);
    EXPECT_EQ(MemberOf(task, "state"), "cancelled");
    EXPECT_EQ(MemberOf(task, "phase"), "cancelled_by_user");
  }
  // The refused cancel left the completed task as it was.
  EXPECT_EQ(StateOf(completed), "completed");
}

// ---- owner credentials ----------------------------------------------------------------------------

TEST_F(TaskHandlerTest, OwnerCredentialsAreLookedUpEachOnItsOwn) {
  const std::string taskID = ReadyTask("inst-A");
  struct Case {
    std::string query;
    Headers headers;
    std::string mismatch;  // "" when the owner is accepted, else the presented pair as named
  };
  // Each credential is looked up on its own: the query when not empty, else the header, so an
  // empty query value falls back. Matching is exact and case-sensitive. "%20" is decoded to a
  // space before the comparison, and with nothing presented the mismatch reads " / ".
  const Case cases[] = {
      {"?clientName=wrenfold&instanceId=inst-A", {}, ""},
      {"", {{"X-Client-Name", "wrenfold"}, {"X-Instance-ID", "inst-A"}}, ""},
      {"?clientName=wrenfold", {{"X-Instance-ID", "inst-A"}}, ""},
      {"?instanceId=inst-A", {{"X-Client-Name", "wrenfold"}}, ""},
      {"?clientName=&instanceId=", {{"X-Client-Name", "wrenfold"}, {"X-Instance-ID", "inst-A"}}, ""},
      {"?clientName=wrenfold&instanceId=other", {{"X-Instance-ID", "inst-A"}}, "wrenfold / other"},
      {"?clientName=wrenfold", {{"X-Instance-ID", "inst-a"}}, "wrenfold / inst-a"},
      {"", {{"X-Client-Name", "Wrenfold"}, {"X-Instance-ID", "inst-A"}}, "Wrenfold / inst-A"},
      {"?clientName=cobaltfin&instanceId=inst-A", {}, "cobaltfin / inst-A"},
      {"?clientName=wrenfold&instanceId=inst%20A", {}, "wrenfold / inst A"},
      {"", {}, " / "},
  };
  for (const Case& c : cases) {
    const HttpAnswer part = Call("GET", TaskPath(taskID, "/input/0" + c.query), "", c.headers);
    // The same credentials go to both owner routes, which share checkOwnerAuth.
    const HttpAnswer result = Call("POST", TaskPath(taskID, "/result" + c.query), "r", c.headers);
    if (c.mismatch.empty()) {
      EXPECT_EQ(part.status, 200u) << c.query;
      EXPECT_EQ(part.body, "input");
      // The owner passed; storing a result into a ready task is then a state error.
      EXPECT_EQ(result.status, 409u) << c.query;
      EXPECT_EQ(result.body, ErrorBody("STATE_ERROR", "cannot set resultRef: invalid state ready"));
    } else {
      const std::string forbidden = ErrorBody("FORBIDDEN", "owner mismatch for " + c.mismatch);
      EXPECT_EQ(part.status, 403u) << c.query;
      EXPECT_EQ(part.body, forbidden);
      EXPECT_EQ(result.status, 403u) << c.query;
      EXPECT_EQ(result.body, forbidden);
    }
  }
}

// ---- results ----------------------------------------------------------------------------------------

TEST_F(TaskHandlerTest, ResultRoutesRefuseUntilCompletion) {
  auto sim = ConnectInstance({.instanceID = "inst-A", .answerRequests = false});
  const Headers owner = OwnerHeaders("inst-A");

  // A result stored into a ready task stays on disk, refused by the task manager.
  const std::string taskID = ReadyTask("inst-A");
  EXPECT_EQ(Call("POST", TaskPath(taskID, "/result"), "early", owner).status, 409u);
  // The result file was written before the task manager refused it, and it stays on disk.
  EXPECT_TRUE(std::filesystem::exists(TasksDir() / taskID / "result" / "result.bin"));
  // GetResult checks the state before opening anything, so a ready task answers NOT_COMPLETED.
  EXPECT_EQ(Call("GET", TaskPath(taskID, "/result")).body, ErrorBody("NOT_COMPLETED", "Task is not completed yet"));

  // Without a content type the result is octet-stream; a running task is not completed.
  ASSERT_FALSE(StartAndReceive(taskID, *sim).empty());
  // With no Content-Type header the result is stored as octet-stream. The leading NUL shows that
  // the body is not cut at a zero byte.
  const HttpAnswer uploaded = Call("POST", TaskPath(taskID, "/result"), std::string("\0bin", 4), owner);
  EXPECT_EQ(uploaded.body, R"({"ok":true,"resultRef":"task-result://)" + taskID + "/result.bin\"}\n");
  EXPECT_EQ(StateOf(taskID), "running");
  const HttpAnswer early = Call("GET", TaskPath(taskID, "/result"));
  EXPECT_EQ(early.status, 409u);
  EXPECT_EQ(early.body, ErrorBody("NOT_COMPLETED", "Task is not completed yet"));

  sim->SendEnvelope("event.task_completed",
                    R"({"taskId":")" + taskID + R"(","resultRef":"task-result://)" + taskID + R"(/result.bin"})");
  ASSERT_TRUE(ReachesState(taskID, "completed"));
  const HttpAnswer downloaded = Call("GET", TaskPath(taskID, "/result"));
  EXPECT_EQ(downloaded.status, 200u);
  EXPECT_EQ(downloaded.Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(downloaded.body, std::string("\0bin", 4));

  // Completed without any stored reference: nothing to read.
  const std::string bare = ReadyTask("inst-A");
  ASSERT_FALSE(StartAndReceive(bare, *sim).empty());
  // Completed without a reference, the task's resultRef is "". The store then refuses it on its
  // prefix check, and the reference quoted in the message is empty.
  sim->SendEnvelope("event.task_completed", R"({"taskId":")" + bare + R"(","state":"completed"})");
  ASSERT_TRUE(ReachesState(bare, "completed"));
  const HttpAnswer missing = Call("GET", TaskPath(bare, "/result"));
  EXPECT_EQ(missing.status, 500u);
  EXPECT_EQ(missing.body, ErrorBody("READ_FAILED", "invalid result reference prefix: "));

  // An unknown task is 404 on both methods, because the task lookup runs before the owner check
  // and before the state check.
  for (const std::string method : {"GET", "POST"}) {
    const HttpAnswer unknown = Call(method, TaskPath("task_none", "/result"), "", owner);
    EXPECT_EQ(unknown.status, 404u) << method;
    EXPECT_EQ(unknown.body, ErrorBody("NOT_FOUND", "task task_none not found"));
  }
}

TEST_F(TaskHandlerTest, ReadingPartsNeedsASealedInput) {
  const std::string taskID = CreateFor("inst-A");
  PutPart(taskID, "0", "x");
  const HttpAnswer unsealed = Call("GET", TaskPath(taskID, "/input/0"), "", OwnerHeaders("inst-A"));
  // The task exists and the owner matches, so the refusal comes from the store as READ_FAILED 500,
  // not as a state error.
  EXPECT_EQ(unsealed.status, 500u);
  EXPECT_EQ(unsealed.body,
            ErrorBody("READ_FAILED", "task " + taskID + " input is not sealed (cannot read parts until sealed)"));

  const HttpAnswer unknown = Call("GET", TaskPath("task_none", "/input/0"), "", OwnerHeaders("inst-A"));
  // GetTask fails before the owner is checked, so an unknown task answers 404 and not 403.
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, ErrorBody("NOT_FOUND", "task task_none not found"));
}

// ---- a full disk -----------------------------------------------------------------------

// The names in a folder; none when it is missing.
std::set<std::string> NamesIn(const std::filesystem::path& folder) {
  // The error_code form of the iterator makes a missing folder an empty set instead of an
  // exception. Any error during the walk also ends it.
  std::set<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
    names.insert(entry->path().filename().string());
  }
  return names;
}

// The task routes on a disk that fills up and is freed again: a failed write
// leaves nothing that poisons later ones, and a truncated result is never
// served. Each disk says how it leaves only a little room and frees it.
class FullDiskTest : public TaskHandlerTest {
 protected:
  // Leaves about `bytes` of room for task files.
  virtual void Leave(std::size_t bytes) = 0;
  // Gives plenty of room again.
  virtual void Free() = 0;

  // Each refusal on a full disk is a 500 with the route's code, and its detail carries the
  // system's text for running out of space.
  void ExpectRefused(const HttpAnswer& answer, const std::string& code) {
    EXPECT_EQ(answer.status, 500u) << answer.body;
    EXPECT_EQ(MemberOf(answer.body, "code"), code) << answer.body;
    EXPECT_NE(MemberOf(answer.body, "detail").find("No space left on device"), std::string::npos) << answer.body;
  }

  void RunTheRoad() {
    auto sim = ConnectInstance({.instanceID = "inst-A", .answerRequests = false});
    const std::string taskID = CreateFor("inst-A");
    const std::filesystem::path inputDir = TasksDir() / taskID / "input";
    const std::filesystem::path resultDir = TasksDir() / taskID / "result";
    const std::string part = PatternBytes(100 * 1024, 3);

    // 36864 bytes is nine 4096-byte blocks, well under the 100 KiB part, so the part write must
    // fail.
    Leave(36'864);
    ExpectRefused(Call("PUT", TaskPath(taskID, "/input/0"), part), "WRITE_FAILED");
    // The failed write left neither the part nor a temporary file in the input folder.
    EXPECT_EQ(NamesIn(inputDir), std::set<std::string>{});
    Free();
    PutPart(taskID, "0", part);

    // With no room at all the seal cannot write its metadata. The part already stored is kept.
    Leave(0);
    ExpectRefused(Call("POST", TaskPath(taskID, "/seal"), R"({"totalParts":2})"), "SEAL_FAILED");
    EXPECT_EQ(NamesIn(inputDir), std::set<std::string>{"part_000000"});
    Free();
    // Once freed, the second part and the seal pass, so the failed seal left nothing behind that
    // blocks a later one.
    PutPart(taskID, "1", "tail");
    Seal(taskID, R"({"totalParts":2})");
    EXPECT_EQ(StateOf(taskID), "ready");
    const HttpAnswer readBack = Call("GET", TaskPath(taskID, "/input/0"), "", OwnerHeaders("inst-A"));
    EXPECT_EQ(readBack.status, 200u);
    EXPECT_TRUE(readBack.body == part) << "read back " << readBack.body.size() << " bytes";

    ASSERT_FALSE(StartAndReceive(taskID, *sim).empty());
    Leave(36'864);
    // 200000 bytes does not fit in the room left, so the result write fails with WRITE_FAILED.
    ExpectRefused(Call("POST", TaskPath(taskID, "/result"), PatternBytes(200'000, 5), OwnerHeaders("inst-A")),
                  "WRITE_FAILED");
    // No partial result file remains for a later download to serve.
    EXPECT_EQ(NamesIn(resultDir), std::set<std::string>{});
    Free();

    // The extension reports completion with the result it failed to store.
    const std::string resultRef = "task-result://" + taskID + "/result.bin";
    // The completion names a result that was never stored, so the download must fail and not serve
    // a cut-off file.
    sim->SendEnvelope("event.task_completed",
                      R"({"taskId":")" + taskID + R"(","resultRef":")" + resultRef + R"("})");
    ASSERT_TRUE(ReachesState(taskID, "completed"));
    const HttpAnswer downloaded = Call("GET", TaskPath(taskID, "/result"));
    EXPECT_EQ(downloaded.status, 500u);
    EXPECT_EQ(downloaded.body, ErrorBody("READ_FAILED", "result reference " + resultRef + " is missing from disk"));

    // With room again, another task's whole road passes.
    const std::string next = ReadyTask("inst-A");
    // A second task on the same disk goes the whole way once there is room again.
    ASSERT_FALSE(StartAndReceive(next, *sim).empty());
    const std::string result = PatternBytes(200'000, 7);
    EXPECT_EQ(Call("POST", TaskPath(next, "/result"), result, OwnerHeaders("inst-A")).status, 200u);
    sim->SendEnvelope("event.task_completed",
                      R"({"taskId":")" + next + R"(","resultRef":"task-result://)" + next + R"(/result.bin"})");
    ASSERT_TRUE(ReachesState(next, "completed"));
    const HttpAnswer served = Call("GET", TaskPath(next, "/result"));
    EXPECT_EQ(served.status, 200u);
    EXPECT_TRUE(served.body == result) << "downloaded " << served.body.size() << " bytes";
  }

  // A first part that fails leaves the task as if it had never been sent:
  // no files, the state "created", sealing fails as for a task with no part,
  // and once there is room the part and the seal pass.
  void RunAFailedFirstPart() {
    const std::string taskID = CreateFor("inst-A");
    const std::string part = PatternBytes(100 * 1024, 4);

    Leave(36'864);
    ExpectRefused(Call("PUT", TaskPath(taskID, "/input/0"), part), "WRITE_FAILED");
    // The failed first part removed the whole task folder, not just the part.
    EXPECT_FALSE(std::filesystem::exists(TasksDir() / taskID));
    // The count came back to zero with nothing stored, so the task reads created again.
    EXPECT_EQ(StateOf(taskID), "created");
    Free();

    const HttpAnswer sealed = Call("POST", TaskPath(taskID, "/seal"), R"({"totalParts":1})");
    EXPECT_EQ(sealed.status, 500u) << sealed.body;
    EXPECT_EQ(MemberOf(sealed.body, "code"), "SEAL_FAILED") << sealed.body;
    // The seal now fails the way it does for a task with no part, on the missing input folder.
    EXPECT_NE(MemberOf(sealed.body, "detail").find("No such file or directory"), std::string::npos) << sealed.body;
    EXPECT_EQ(StateOf(taskID), "created");

    PutPart(taskID, "0", part);
    Seal(taskID, R"({"totalParts":1})");
    EXPECT_EQ(StateOf(taskID), "ready");
    const HttpAnswer readBack = Call("GET", TaskPath(taskID, "/input/0"), "", OwnerHeaders("inst-A"));
    EXPECT_EQ(readBack.status, 200u);
    EXPECT_TRUE(readBack.body == part) << "read back " << readBack.body.size() << " bytes";
  }
};

// A disk seam in the task stores: runs anywhere, without privileges.
class SeamFullDiskTest : public FullDiskTest {
 protected:
  // Every task-file write goes through disk_, whose room the test sets.
  SeamFullDiskTest() { taskFileSink_ = disk_; }
  // SetSpace limits how many bytes the stores' writes may take from here on.
  void Leave(std::size_t bytes) override { disk_->SetSpace(bytes); }
  // kRoomy gives back enough room for every write the road makes.
  void Free() override { disk_->SetSpace(testing_support::FullDisk::kRoomy); }

  std::shared_ptr<testing_support::FullDisk> disk_ = std::make_shared<testing_support::FullDisk>();
};

TEST_F(SeamFullDiskTest, FailedWritesLeaveNothingAndTruncatedResultsAreNeverServed) { RunTheRoad(); }
TEST_F(SeamFullDiskTest, AFailedFirstPartLeavesATaskThatDoesNotSealUntilThePartComes) { RunAFailedFirstPart(); }

// A disk whose writes throw while `throwing` is set, as a store's write can
// when memory runs out in the middle of it.
class ThrowingDisk final : public platform::FileSink {
 public:
  // While the flag is set every write throws, mimicking a write that runs out of memory. Otherwise
  // the call goes to the system sink. The flag is atomic because the test thread flips it while
  // the file threads write.
  long Write(int fd, const void* data, std::size_t size) const override {
    if (throwing.load()) throw std::runtime_error("the disk seam threw");
    return platform::SystemFileSink().Write(fd, data, size);
  }
  std::atomic<bool> throwing{false};
};

class ThrowingPartWriteTest : public TaskHandlerTest {
 protected:
  ThrowingPartWriteTest() { taskFileSink_ = disk_; }
  std::shared_ptr<ThrowingDisk> disk_ = std::make_shared<ThrowingDisk>();
};

// A part write that throws is uncounted like one that failed: the task whose
// only part it was reads "created" again, and the part sent again is taken.
TEST_F(ThrowingPartWriteTest, APartWriteThatThrowsLeavesNoWriteCounted) {
  const std::string taskID = CreateFor("inst-A");
  disk_->throwing = true;
  // Client().Request is used directly, not Call, because this connection is meant to end
  // unanswered and Call would record that as a failure.
  const HttpAnswer thrown = Client().Request("PUT", TaskPath(taskID, "/input/0"), "part");
  EXPECT_FALSE(thrown.ok) << thrown.status << " " << thrown.body;  // the connection ends unanswered
  // The guard is finished as failed when it goes, on the file thread, and that can happen after
  // the connection has closed, so the state is polled.
  EXPECT_TRUE(testing_support::Eventually([&] { return StateOf(taskID) == "created"; })) << StateOf(taskID);

  disk_->throwing = false;
  // The same part sent again is counted and stored, so the write that threw left no count behind.
  PutPart(taskID, "0", "part");
  Seal(taskID, R"({"totalParts":1})");
  EXPECT_EQ(StateOf(taskID), "ready");
}

// A real 2 MiB tmpfs over the tasks folder, where mounting is permitted.
class TmpfsFullDiskTest : public FullDiskTest {
 protected:
  // Mounting needs privileges. Where it is refused the test is skipped.
  void SetUp() override {
    FullDiskTest::SetUp();
    std::filesystem::create_directories(TasksDir());
    if (::mount("tmpfs", TasksDir().c_str(), "tmpfs", 0, "size=2m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
  }

  void TearDown() override {
    // A lazy detach unmounts even if something still holds a file open in the tmpfs.
    if (mounted_) ::umount2(TasksDir().c_str(), MNT_DETACH);
    FullDiskTest::TearDown();
  }

  // The filler is removed first so the free space is measured without it. The room is f_bavail
  // times f_bsize, and the filler takes all but `bytes` of it. Because space is taken in blocks,
  // the room left is only about `bytes`.
  void Leave(std::size_t bytes) override {
    Free();
    struct statvfs room {};
    ASSERT_EQ(::statvfs(TasksDir().c_str(), &room), 0);
    const std::size_t free = static_cast<std::size_t>(room.f_bavail) * room.f_bsize;
    ASSERT_GE(free, bytes);
    std::ofstream(Filler(), std::ios::binary) << std::string(free - bytes, 'f');
  }

  // remove returns false for a filler that is not there, so Free may be called before any Leave.
  void Free() override { std::filesystem::remove(Filler()); }

  // The filler sits in the tasks folder itself, under a name no task uses.
  std::filesystem::path Filler() const { return TasksDir() / ".filler"; }

  bool mounted_ = false;
};

TEST_F(TmpfsFullDiskTest, FailedWritesLeaveNothingAndTruncatedResultsAreNeverServed) { RunTheRoad(); }
TEST_F(TmpfsFullDiskTest, AFailedFirstPartLeavesATaskThatDoesNotSealUntilThePartComes) { RunAFailedFirstPart(); }

}  // namespace
}  // namespace restapi
