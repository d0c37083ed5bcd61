/*
 * Exercises ResultStore against a temporary tasks folder. Each test writes through WriteResult,
 * then checks the files on disk, the reference text, and what ReadResult and OpenResult give back.
 * ReadError runs both read paths on every refused reference and requires the same error from each.
 * FullDisk sinks make writes fail, and the checks that follow show no partial file stays. A store
 * over a nested folder shows that refused ids leave the file system unchanged.
 */
#include "task/resultstore.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

#include "task/testing/testsupport.hpp"
#include "testing/full_disk.hpp"

namespace task {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::EntryNames;
using testing_support::ErrorText;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

// The id passes CheckTaskID. ResultDir and every expected reference are built from it.
const std::string kTask = "task_5b0f8d8e-2f61-4d0a-8d3c-6c1e3f5a9e27";
const std::string kPrefix = "task-result://";

class ResultStoreTest : public ::testing::Test {
 protected:
  fs::path ResultDir() const { return dir.path() / kTask / "result"; }

  // A failed write marks the test failed but returns an empty reference, so the test runs on and
  // its later checks fail as well.
  std::string Store(std::string_view contentType, std::string_view bytes) {
    types::Result<std::string> ref = store->WriteResult(kTask, contentType, bytes);
    EXPECT_TRUE(ref.ok()) << ref.error().Message();
    return ref.ok() ? *ref : std::string();
  }

  // The error reading a result gives; opening it to be sent gives the same.
  std::string ReadError(const std::string& ref) {
    // Any case passed to ReadError must be an error; a reference that reads successfully fails the
    // test here.
    types::Result<ResultContent> read = store->ReadResult(kTask, ref);
    EXPECT_FALSE(read.ok()) << ref << " was read";
    types::Result<ResultFile> opened = store->OpenResult(kTask, ref);
    // Comparing the two error texts checks that OpenResult and ReadResult share resultFileName's
    // messages and the missing-file message.
    EXPECT_EQ(ErrorText(opened), ErrorText(read));
    return read.ok() ? std::string() : read.error().Message();
  }

  TempDir dir;
  std::shared_ptr<ResultStore> store = NewResultStore(dir.path());
};

TEST_F(ResultStoreTest, OnlyExactJsonIsStoredAsResultJson) {
  struct Case {
    std::string contentType;
    std::string file;
    std::string readType;
  };
  // Only the first case writes result.json. A parameter, a different letter case, another type or
  // an empty string all go to result.bin. The empty type reads back as octet-stream because
  // ContentTypeOf treats an empty stored type as unusable.
  const Case cases[] = {
      {"application/json", "result.json", "application/json"},
      {"application/json; charset=utf-8", "result.bin", "application/json; charset=utf-8"},
      {"Application/JSON", "result.bin", "Application/JSON"},
      {"image/png", "result.bin", "image/png"},
      {"", "result.bin", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType);
    // Each case gets a new folder, since a result.bin left by an earlier case would stay and
    // change the set of entries.
    TempDir scratch;
    std::shared_ptr<ResultStore> fresh = NewResultStore(scratch.path());
    // The s suffix keeps the NUL and the "tail" after it, showing the payload is stored byte for
    // byte.
    const std::string bytes = "{\"answer\": 42}\n\0tail"s;
    types::Result<std::string> ref = fresh->WriteResult(kTask, c.contentType, bytes);
    ASSERT_TRUE(ref.ok());
    EXPECT_EQ(*ref, kPrefix + kTask + "/" + c.file);

    const fs::path resultDir = scratch.path() / kTask / "result";
    // Exactly two entries are expected, so no temporary file may remain after a successful write.
    EXPECT_EQ(EntryNames(resultDir), (std::set<std::string>{c.file, "metadata.json"}));
    EXPECT_EQ(ReadText(resultDir / c.file), bytes);

    types::Result<ResultContent> read = fresh->ReadResult(kTask, *ref);
    ASSERT_TRUE(read.ok()) << read.error().Message();
    EXPECT_EQ(read->Bytes, bytes);
    EXPECT_EQ(read->ContentType, c.readType);
    types::Result<ResultFile> opened = fresh->OpenResult(kTask, *ref);
    ASSERT_TRUE(opened.ok()) << opened.error().Message();
    EXPECT_EQ(testing_support::BytesOf(opened->Content), bytes);
    EXPECT_EQ(opened->ContentType, c.readType);
  }
}

// A result opened to be sent is the file as it was when opened, read whole
// (its type as then) after a new upload replaced it and after the result
// folder was removed; without reading a byte of it before.
TEST_F(ResultStoreTest, AnOpenedResultIsTheFileAsItWasWhenOpened) {
  // The payload is 524,288 bytes of varying values, so a wrong offset or a missing chunk shows up
  // in the comparison.
  std::string first(512 * 1024, '\0');
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>(i % 253);
  const std::string ref = Store("video/mp4", first);
  types::Result<ResultFile> opened = store->OpenResult(kTask, ref);
  ASSERT_TRUE(opened.ok()) << opened.error().Message();
  // The variant holds an open file rather than copied bytes, showing that nothing was read when
  // the result was opened.
  EXPECT_TRUE(std::holds_alternative<platform::OpenFile>(opened->Content.value));
  EXPECT_EQ(opened->Content.size(), first.size());
  EXPECT_EQ(opened->ContentType, "video/mp4");

  // image/png also maps to result.bin, so the second upload returns the same reference and
  // replaces the very file the handle was opened on.
  EXPECT_EQ(Store("image/png", "the next upload"), ref);
  // Comparing with == inside EXPECT_TRUE keeps a half-megabyte value out of any failure message.
  EXPECT_TRUE(testing_support::BytesOf(opened->Content) == first);
  EXPECT_FALSE(store->CleanupTaskResult(kTask).has_value());
  EXPECT_FALSE(fs::exists(ResultDir()));
  EXPECT_TRUE(testing_support::BytesOf(opened->Content) == first);
  EXPECT_EQ(opened->ContentType, "video/mp4");
}

TEST_F(ResultStoreTest, MetadataFileIsIndentedJsonWithHtmlCharactersEscaped) {
  Store("application/json; profile=\"<a&b>\"", "12345");
  EXPECT_EQ(ReadText(ResultDir() / "metadata.json"),
            "{\n"
            "  \"contentType\": \"application/json; profile=\\\"\\u003ca\\u0026b\\u003e\\\"\",\n"
            "  \"filename\": \"result.bin\",\n"
            "  \"size\": 5\n"
            "}");
}

TEST_F(ResultStoreTest, JsonAfterBinaryLeavesBothAndNamesTheJson) {
  const std::string binRef = Store("image/png", "png bytes");
  const std::string jsonRef = Store("application/json", "[1]");
  EXPECT_EQ(jsonRef, kPrefix + kTask + "/result.json");
  EXPECT_EQ(EntryNames(ResultDir()), (std::set<std::string>{"result.bin", "result.json", "metadata.json"}));
  // The metadata file now names result.json, while result.bin from the first upload is still on
  // disk.
  EXPECT_NE(ReadText(ResultDir() / "metadata.json").find("\"filename\": \"result.json\""), std::string::npos);

  // The older file still reads, now with the type the metadata names.
  types::Result<ResultContent> older = store->ReadResult(kTask, binRef);
  ASSERT_TRUE(older.ok());
  EXPECT_EQ(older->Bytes, "png bytes");
  // The type comes from the single metadata file, whichever file the reference names, so the PNG
  // bytes read back as JSON.
  EXPECT_EQ(older->ContentType, "application/json");
}

TEST_F(ResultStoreTest, ReferencesMustNameOneFileOfThisTask) {
  Store("application/json", "{}");
  const std::string otherTask = "task_00000000-0000-4000-8000-000000000000";
  struct Case {
    std::string ref;
    std::string error;
  };
  // The cases follow resultFileName's order of checks, ending with a reference that passes every
  // check but names result.bin, which was never written.
  const Case cases[] = {
      {"task-store://" + kTask, "invalid result reference prefix: task-store://" + kTask},
      {"TASK-RESULT://" + kTask + "/result.json", "invalid result reference prefix: TASK-RESULT://" + kTask + "/result.json"},
      {kPrefix, "invalid result reference format: " + kPrefix},
      {kPrefix + kTask, "invalid result reference format: " + kPrefix + kTask},
      {kPrefix + kTask + "/result/result.json", "invalid result reference format: " + kPrefix + kTask + "/result/result.json"},
      {kPrefix + kTask + "/../../x", "invalid result reference format: " + kPrefix + kTask + "/../../x"},
      {kPrefix + otherTask + "/result.json", "resultRef mismatch: task " + kTask + " vs associated ref " + otherTask},
      {kPrefix + "/result.json", "resultRef mismatch: task " + kTask + " vs associated ref "},
      {kPrefix + kTask + "/", "invalid result file name \"\" in reference " + kPrefix + kTask + "/"},
      {kPrefix + kTask + "/.", "invalid result file name \".\" in reference " + kPrefix + kTask + "/."},
      {kPrefix + kTask + "/..", "invalid result file name \"..\" in reference " + kPrefix + kTask + "/.."},
      {kPrefix + kTask + "/..\\x", "invalid result file name \"..\\\\x\" in reference " + kPrefix + kTask + "/..\\x"},
      {kPrefix + kTask + "/result.bin", "result reference " + kPrefix + kTask + "/result.bin is missing from disk"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadError(c.ref), c.error) << c.ref;
  }
  // The length 17 counts "/" (1), "result.json" (11), the NUL (1) and ".bin" (4). Without the
  // count, the constructor would stop at the NUL.
  const std::string withNul = kPrefix + kTask + std::string("/result.json\0.bin", 17);
  // rfind with position 0 checks only the start of the message, where the NUL appears as \x00 in
  // the quoted name.
  EXPECT_EQ(ReadError(withNul).rfind("invalid result file name \"result.json\\x00.bin\"", 0), 0u);
}

TEST_F(ResultStoreTest, ContentTypeWithoutUsableMetadata) {
  struct Case {
    std::string uploadType;
    std::string metadata;  // "-": the metadata file is deleted
    std::string readType;
  };
  // With the metadata file deleted, the type is guessed from the name: result.json gives JSON, and
  // text/csv stored as result.bin gives octet-stream. Undecodable text, an empty type or a number
  // all give octet-stream. The upper-case key is still decoded.
  const Case cases[] = {
      {"application/json", "-", "application/json"},
      {"text/csv", "-", "application/octet-stream"},
      {"application/json", "not json", "application/octet-stream"},
      {"application/json", R"({"contentType": ""})", "application/octet-stream"},
      {"application/json", R"({"contentType": 7})", "application/octet-stream"},
      {"text/csv", R"({"CONTENTTYPE": "text/tab-separated-values"})", "text/tab-separated-values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uploadType + " with metadata " + c.metadata);
    // Every iteration uses the same task, so each Store rewrites the metadata before the case
    // replaces or deletes it.
    const std::string ref = Store(c.uploadType, "data");
    if (c.metadata == "-") {
      fs::remove(ResultDir() / "metadata.json");
    } else {
      WriteText(ResultDir() / "metadata.json", c.metadata);
    }
    types::Result<ResultContent> read = store->ReadResult(kTask, ref);
    ASSERT_TRUE(read.ok()) << read.error().Message();
    EXPECT_EQ(read->ContentType, c.readType);
  }
}

TEST_F(ResultStoreTest, UnwritableMetadataStillStoresTheResult) {
  // A folder at the metadata path makes that write fail, and WriteResult ignores the failure.
  fs::create_directories(ResultDir() / "metadata.json");  // a folder where the file belongs
  const std::string ref = Store("application/json", "{}");
  types::Result<ResultContent> read = store->ReadResult(kTask, ref);
  ASSERT_TRUE(read.ok());
  // The metadata cannot be read either, so the type is guessed from the name result.json.
  EXPECT_EQ(read->ContentType, "application/json");  // guessed from the file name
}

TEST_F(ResultStoreTest, FileSystemFailuresNameTheirCause) {
  fs::create_directories(dir.path() / kTask);
  // A file where the result folder belongs makes MakeDirs fail. The platform's "mkdir <path>: Not
  // a directory" is wrapped after the store's prefix.
  WriteText(ResultDir(), "a file where the result folder belongs");
  types::Result<std::string> noFolder = store->WriteResult(kTask, "image/png", "x");
  ASSERT_FALSE(noFolder.ok());
  EXPECT_EQ(noFolder.error().Message(),
            "failed to create result directory: mkdir " + ResultDir().string() + ": Not a directory");

  fs::remove(ResultDir());
  fs::create_directories(ResultDir() / "result.bin");
  types::Result<std::string> noFile = store->WriteResult(kTask, "image/png", "x");
  ASSERT_FALSE(noFile.ok());
  EXPECT_EQ(noFile.error().Message(), "failed to save result payload: open " +
                                          (ResultDir() / "result.bin").string() + ": Is a directory");
  // After the failed open, the folder holds only the directory named result.bin: no temporary file
  // was left.
  EXPECT_EQ(EntryNames(ResultDir()), std::set<std::string>{"result.bin"});

  // A folder is not a not-found failure, so the platform's read message passes through unchanged.
  EXPECT_EQ(ReadError(kPrefix + kTask + "/result.bin"),
            "read " + (ResultDir() / "result.bin").string() + ": Is a directory");
}

// A result is on disk whole or not at all: a write that fills the disk leaves
// no file behind, a reference to it reads as missing, and once there is room
// again the same upload is stored.
TEST_F(ResultStoreTest, ResultThatDoesNotFitLeavesNothingAndIsStoredOnceThereIsRoom) {
  auto disk = std::make_shared<::testing_support::FullDisk>(36'864);
  // Writes go through the FullDisk sink, while the fixture's store uses the system sink and later
  // reads the same folder.
  std::shared_ptr<ResultStore> onFullDisk = NewResultStore(dir.path(), disk);
  const std::string result(200'000, 'r');
  const std::string ref = kPrefix + kTask + "/result.bin";

  types::Result<std::string> failed = onFullDisk->WriteResult(kTask, "video/mp4", result);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Message(), "failed to save result payload: write " + (ResultDir() / "result.bin").string() +
                                          ": No space left on device");
  // The result folder was made but is empty: the unfinished payload left no file, and no metadata
  // was written because WriteResult returned first.
  EXPECT_TRUE(EntryNames(ResultDir()).empty());
  EXPECT_EQ(ReadError(ref), "result reference " + ref + " is missing from disk");

  disk->SetSpace(::testing_support::FullDisk::kRoomy);
  // The same store retries once there is room, and the same type gives the same reference.
  types::Result<std::string> stored = onFullDisk->WriteResult(kTask, "video/mp4", result);
  ASSERT_TRUE(stored.ok()) << stored.error().Message();
  EXPECT_EQ(*stored, ref);
  // Reading through the fixture's store shows the payload reached the disk itself.
  types::Result<ResultContent> read = store->ReadResult(kTask, ref);
  ASSERT_TRUE(read.ok()) << read.error().Message();
  EXPECT_TRUE(read->Bytes == result) << read->Bytes.size() << " bytes";
  EXPECT_EQ(read->ContentType, "video/mp4");
  EXPECT_EQ(EntryNames(ResultDir()), (std::set<std::string>{"metadata.json", "result.bin"}));
}

// The result fits but its metadata does not: no empty metadata file stays.
TEST_F(ResultStoreTest, MetadataThatDoesNotFitLeavesNoFile) {
  auto disk = std::make_shared<::testing_support::FullDisk>(5);
  std::shared_ptr<ResultStore> onFullDisk = NewResultStore(dir.path(), disk);
  // The metadata write fails and is ignored. Because the file is result.bin, the type read back is
  // the name guess, octet-stream, not text/plain.
  types::Result<std::string> stored = onFullDisk->WriteResult(kTask, "text/plain", "hello");
  ASSERT_TRUE(stored.ok()) << stored.error().Message();
  const std::string ref = *stored;
  EXPECT_EQ(ref, kPrefix + kTask + "/result.bin");
  EXPECT_EQ(EntryNames(ResultDir()), std::set<std::string>{"result.bin"});
  types::Result<ResultContent> read = store->ReadResult(kTask, ref);
  ASSERT_TRUE(read.ok()) << read.error().Message();
  EXPECT_EQ(read->Bytes, "hello");
  EXPECT_EQ(read->ContentType, "application/octet-stream");
}

TEST_F(ResultStoreTest, CleanupRemovesTheResultFolderOnly) {
  Store("application/json", "{}");
  EXPECT_FALSE(store->CleanupTaskResult(kTask).has_value());
  EXPECT_TRUE(fs::is_directory(dir.path() / kTask));
  // Only the result folder went, so the task folder remains and is empty.
  EXPECT_TRUE(EntryNames(dir.path() / kTask).empty());
  // A repeated cleanup and an id that was never written both succeed, since a missing folder is no
  // error.
  EXPECT_FALSE(store->CleanupTaskResult(kTask).has_value());
  EXPECT_FALSE(store->CleanupTaskResult("task_never_written").has_value());
}

TEST_F(ResultStoreTest, RefusesIDsThatAreNotOneFolderName) {
  // A nested base lets the test check that nothing was created beside it, which ids like ".."
  // would otherwise reach.
  const fs::path base = dir.path() / "tasks";
  fs::create_directory(base);
  std::shared_ptr<ResultStore> nested = NewResultStore(base);
  for (const std::string& id : testing_support::UnsafeTaskIDs()) {
    SCOPED_TRACE(types::Quote(id));
    const std::string expected = "invalid task id " + types::Quote(id);
    EXPECT_EQ(ErrorText(nested->WriteResult(id, "application/json", "{}")), expected);
    EXPECT_EQ(ErrorText(nested->ReadResult(id, kPrefix + id + "/result.json")), expected);
    EXPECT_EQ(ErrorText(nested->CleanupTaskResult(id)), expected);
  }
  EXPECT_EQ(EntryNames(dir.path()), std::set<std::string>{"tasks"});
  EXPECT_TRUE(EntryNames(base).empty());
}

}  // namespace
}  // namespace task
