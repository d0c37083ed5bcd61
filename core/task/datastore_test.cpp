/*
 * Tests the input store against a temporary tasks folder: the write, seal and read-back cycle,
 * part file names, the metadata JSON, error messages, refused ids, and the ordering of concurrent
 * operations. The Part and ReadError helpers both read and open each part and check that the two
 * agree. Concurrency tests use threads, HeldFile to stop a file operation partway, and FullDisk to
 * make writes run out of space.
 */
#include "task/datastore.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "task/testing/testsupport.hpp"
#include "testing/full_disk.hpp"
#include "testing/held_file.hpp"
#include "types/json.hpp"

namespace task {
namespace {

namespace fs = std::filesystem;
using testing_support::EntryNames;
using testing_support::ErrorText;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;
using HeldFile = ::testing_support::HeldFile;

// An id that passes CheckTaskID; it becomes the task's folder name.
constexpr std::string_view kTask = "task_0d5c1c52-7a1e-4c33-9a55-0a4c9a1f0b11";

class DataStoreTest : public ::testing::Test {
 protected:
  fs::path InputDir() const { return dir.path() / kTask / "input"; }

  void Write(std::int64_t index, std::string_view bytes) {
    const types::Status status = store->WriteInputPart(kTask, index, bytes);
    // ASSERT in a void helper returns only from the helper; the test itself goes on.
    ASSERT_FALSE(status.has_value()) << status->Message();
  }

  InputMetadata Seal(std::int64_t totalParts, std::int64_t totalBytes, std::string_view contentType) {
    types::Result<InputMetadata> sealed = store->SealInput(kTask, totalParts, totalBytes, contentType);
    EXPECT_TRUE(sealed.ok()) << sealed.error().Message();
    // On failure the caller gets default metadata, which the test's own comparison then shows as a
    // mismatch.
    return sealed.ok() ? *sealed : InputMetadata{};
  }

  // The bytes of a part, or the error that reading it gave; opening it to be
  // sent gives the same.
  std::string Part(std::int64_t index) {
    types::Result<std::string> part = store->ReadInputPart(kTask, index);
    // Bytes and errors become one string, so a read and an open can be compared whatever their
    // outcome.
    std::string read = part.ok() ? *part : "<error: " + part.error().Message() + ">";
    types::Result<platform::FileContent> opened = store->OpenInputPart(kTask, index);
    EXPECT_TRUE(read == (opened.ok() ? testing_support::BytesOf(*opened) : "<error: " + opened.error().Message() + ">"))
        << "part " << index << " opened is not the part read";
    return read;
  }

  InputMetadata Metadata() {
    types::Result<InputMetadata> metadata = store->GetInputMetadata(kTask);
    EXPECT_TRUE(metadata.ok()) << metadata.error().Message();
    return metadata.ok() ? *metadata : InputMetadata{};
  }

  // The error reading a part gives; opening it to be sent gives the same.
  std::string ReadError(std::int64_t index) {
    types::Result<std::string> part = store->ReadInputPart(kTask, index);
    EXPECT_FALSE(part.ok()) << "part " << index << " was read";
    types::Result<platform::FileContent> opened = store->OpenInputPart(kTask, index);
    // ErrorText lets the two different result types be compared by their error text.
    EXPECT_EQ(ErrorText(opened), ErrorText(part));
    return part.ok() ? std::string() : part.error().Message();
  }

  TempDir dir;
  std::shared_ptr<DataStore> store = NewDataStore(dir.path());
};

TEST_F(DataStoreTest, SealedPartsReadBackAndMissingOnesAreReported) {
  Write(0, "alpha");
  // The embedded NUL checks that parts are stored as raw bytes, not as C strings.
  Write(1, std::string("b\0ta", 4));
  Write(2, "");
  // Declares five parts although only three exist; sealing does not check the declared totals.
  const InputMetadata sealed = Seal(5, 42, "text/plain");
  EXPECT_EQ(sealed, (InputMetadata{5, 3, true, 42, "text/plain"}));

  EXPECT_EQ(Part(0), "alpha");
  EXPECT_EQ(Part(1), std::string("b\0ta", 4));
  EXPECT_EQ(Part(2), "");
  const std::string id(kTask);
  // Index 4 is in bounds but was never written, so it fails at the read as missing.
  EXPECT_EQ(ReadError(4), "task " + id + " part 4 is catastrophically missing from disk");
  EXPECT_EQ(ReadError(5), "task " + id + " partIndex 5 is out of bounds (total parts expected 5)");
  EXPECT_EQ(ReadError(-1), "task " + id + " partIndex -1 is out of bounds (total parts expected 5)");
}

// A part opened to be sent is the file as it was when opened, read whole
// after the part was replaced by hand and after the task's input was removed
// (the cleaner), without reading a byte of it before.
TEST_F(DataStoreTest, AnOpenedPartIsTheFileAsItWasWhenOpened) {
  std::string part(512 * 1024, '\0');
  // A pattern repeating every 251 bytes, so bytes out of place would not match.
  for (std::size_t i = 0; i < part.size(); ++i) part[i] = static_cast<char>(i % 251);
  Write(0, part);
  Seal(1, static_cast<std::int64_t>(part.size()), "");
  types::Result<platform::FileContent> opened = store->OpenInputPart(kTask, 0);
  ASSERT_TRUE(opened.ok()) << opened.error().Message();
  // The content is an open file, not bytes read in at opening.
  EXPECT_TRUE(std::holds_alternative<platform::OpenFile>(opened->value));
  EXPECT_EQ(opened->size(), part.size());

  WriteText(InputDir() / "replacement", "other bytes");
  // A rename puts a new file at the part's name; reads from now on see it, while the opened file
  // keeps the old bytes.
  fs::rename(InputDir() / "replacement", InputDir() / "part_000000");
  EXPECT_EQ(Part(0), "other bytes");
  EXPECT_TRUE(testing_support::BytesOf(*opened) == part);
  // Deleting the input succeeds while a part of it is open.
  EXPECT_FALSE(store->CleanupTaskInput(kTask).has_value());
  EXPECT_FALSE(fs::exists(InputDir()));
  EXPECT_TRUE(testing_support::BytesOf(*opened) == part);
}

TEST_F(DataStoreTest, MetadataFileIsIndentedJsonWithHtmlCharactersEscaped) {
  Write(0, "x");
  Write(1, "y");
  Seal(2, 2, "text/<html>&more");
  EXPECT_EQ(ReadText(InputDir() / "metadata.json"),
            "{\n"
            "  \"totalParts\": 2,\n"
            "  \"receivedParts\": 2,\n"
            "  \"sealed\": true,\n"
            "  \"totalBytes\": 2,\n"
            "  \"contentType\": \"text/\\u003chtml\\u003e\\u0026more\"\n"
            "}");
}

TEST_F(DataStoreTest, PartsCannotBeReadBeforeSealing) {
  Write(0, "x");
  EXPECT_EQ(ReadError(0),
            "task " + std::string(kTask) + " input is not sealed (cannot read parts until sealed)");
}

TEST_F(DataStoreTest, SealingWithoutPartsFailsAndLeavesNothing) {
  types::Result<InputMetadata> sealed = store->SealInput(kTask, 1, 10, "text/plain");
  ASSERT_FALSE(sealed.ok());
  EXPECT_EQ(sealed.error().Message(),
            "open " + (InputDir() / "metadata.json").string() + ": No such file or directory");
  // Nothing at all was created under the tasks folder, not even the task folder.
  EXPECT_TRUE(EntryNames(dir.path()).empty());

  // A task with no files reads as fresh metadata rather than as an error.
  EXPECT_EQ(Metadata(), InputMetadata{});
}

TEST_F(DataStoreTest, SealedInputRefusesPartsAndKeepsItsFirstTotals) {
  Write(0, "x");
  const InputMetadata first = Seal(1, 1, "text/plain");
  const std::string fileBefore = ReadText(InputDir() / "metadata.json");

  const types::Status late = store->WriteInputPart(kTask, 1, "late");
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->Message(),
            "task " + std::string(kTask) + " input is already sealed and cannot receive new parts");
  // The refused part left no file behind.
  EXPECT_FALSE(fs::exists(InputDir() / "part_000001"));

  EXPECT_EQ(Seal(9, 999, "application/zip"), first);
  // The second seal did not rewrite the file: it is the same byte for byte.
  EXPECT_EQ(ReadText(InputDir() / "metadata.json"), fileBefore);
}

TEST_F(DataStoreTest, RewritingAPartKeepsOnlyTheLastUpload) {
  Write(1, "first upload, longer");
  Write(1, "second");
  // Both uploads went to the same file name, so one part is counted.
  EXPECT_EQ(Metadata().ReceivedParts, 1);
  Seal(2, 6, "");
  EXPECT_EQ(Part(1), "second");
}

TEST_F(DataStoreTest, PartFileNamesPadTheIndexToSixPlaces) {
  struct Case {
    std::int64_t index;
    const char* file;
  };
  const Case cases[] = {
      {0, "part_000000"},      {7, "part_000007"},      {123456, "part_123456"},
      {1234567, "part_1234567"}, {-1, "part_-00001"},   {-12345, "part_-12345"},
      {-123456, "part_-123456"},
  };
  std::set<std::string> expected;
  for (const Case& c : cases) {
    Write(c.index, std::to_string(c.index));
    expected.insert(c.file);
    EXPECT_EQ(ReadText(InputDir() / c.file), std::to_string(c.index));
  }
  // The folder holds exactly these names: no temporary file is left behind.
  EXPECT_EQ(EntryNames(InputDir()), expected);
  // Seven cases, seven part files.
  EXPECT_EQ(Metadata().ReceivedParts, static_cast<std::int64_t>(std::size(cases)));
}

TEST_F(DataStoreTest, NegativePartIsCountedButNeverReadable) {
  Write(-1, "negative");
  // The negative part counts toward ReceivedParts, but the bounds check never lets it be read.
  EXPECT_EQ(Seal(1, 8, "").ReceivedParts, 1);
  EXPECT_EQ(ReadError(-1),
            "task " + std::string(kTask) + " partIndex -1 is out of bounds (total parts expected 1)");
}

TEST_F(DataStoreTest, CountsEveryPartFileButNoFolderOrOtherName) {
  Write(0, "real");
  WriteText(InputDir() / "part_x", "stray");
  WriteText(InputDir() / "part_", "stray");
  fs::create_directory(InputDir() / "part_dir");
  WriteText(InputDir() / "notes.txt", "other");
  WriteText(InputDir() / "Part_000009", "other case");
  // Three: part_000000, part_x and part_.
  EXPECT_EQ(Metadata().ReceivedParts, 3);
}

TEST_F(DataStoreTest, ReceivedPartsIsCountedAfreshOnEveryRead) {
  Write(0, "a");
  Seal(3, 3, "");
  // Written by hand, not through the store.
  WriteText(InputDir() / "part_000001", "b");  // appears after sealing, as on another writer's disk
  const InputMetadata metadata = Metadata();
  EXPECT_EQ(metadata.ReceivedParts, 2);
  EXPECT_EQ(metadata.TotalParts, 3);
  // The file still holds the count taken at sealing.
  EXPECT_NE(ReadText(InputDir() / "metadata.json").find("\"receivedParts\": 1"), std::string::npos);
}

TEST_F(DataStoreTest, UnreadableMetadataIsPassedOnByEveryOperation) {
  Write(0, "a");
  const std::string broken = "{\"totalParts\": 2,";
  WriteText(InputDir() / "metadata.json", broken);
  // The expected message comes from the JSON library itself, so the check does not depend on its
  // wording.
  const types::Status expected = types::json::Validate(broken);
  ASSERT_TRUE(expected.has_value());

  const std::string text = expected->Message();
  EXPECT_EQ(ErrorText(store->GetInputMetadata(kTask)), text);
  // The part write fails on the metadata before touching the part file.
  EXPECT_EQ(ErrorText(store->WriteInputPart(kTask, 1, "b")), text);
  EXPECT_EQ(ErrorText(store->SealInput(kTask, 1, 1, "")), text);
  EXPECT_EQ(ErrorText(store->ReadInputPart(kTask, 0)), text);

  WriteText(InputDir() / "metadata.json", R"({"totalParts": "two"})");
  EXPECT_EQ(ErrorText(store->GetInputMetadata(kTask)),
            "json: cannot unmarshal string into field \"totalParts\" of type integer");
}

TEST_F(DataStoreTest, FileSystemFailuresNameTheirCause) {
  Write(0, "a");
  // A part path that cannot be opened for writing or read as a file.
  fs::create_directory(InputDir() / "part_000001");  // a folder where a part file belongs
  const std::string partPath = (InputDir() / "part_000001").string();

  const types::Status write = store->WriteInputPart(kTask, 1, "b");
  ASSERT_TRUE(write.has_value());
  // The write's cause is named by the failing open.
  EXPECT_EQ(write->Message(), "failed to write part 1 to storage: open " + partPath + ": Is a directory");

  Seal(2, 2, "");
  // Not NotFound, so the read gets the "failed to read" form instead of "missing".
  EXPECT_EQ(ReadError(1), "failed to read task " + std::string(kTask) + " part 1 from storage: read " +
                              partPath + ": Is a directory");
}

TEST_F(DataStoreTest, InputFolderThatCannotBeCreatedIsReported) {
  WriteText(dir.path() / kTask, "a file where the task folder belongs");
  const types::Status status = store->WriteInputPart(kTask, 0, "a");
  ASSERT_TRUE(status.has_value());
  // Fails while creating the folders, before any part is written.
  EXPECT_EQ(status->Message(), "mkdir " + (dir.path() / kTask).string() + ": Not a directory");
}

TEST_F(DataStoreTest, CleanupRemovesTheInputFolderOnly) {
  Write(0, "a");
  Seal(1, 1, "");
  WriteText(dir.path() / kTask / "keep", "other");
  EXPECT_FALSE(store->CleanupTaskInput(kTask).has_value());
  // The file next to the input folder is kept.
  EXPECT_EQ(EntryNames(dir.path() / kTask), std::set<std::string>{"keep"});

  EXPECT_FALSE(store->CleanupTaskInput(kTask).has_value());  // nothing left to delete
  // A task that never had input deletes nothing and fails nothing.
  EXPECT_FALSE(store->CleanupTaskInput("task_never_written").has_value());
  EXPECT_EQ(Metadata(), InputMetadata{});
}

TEST_F(DataStoreTest, RefusesIDsThatAreNotOneFolderName) {
  // A store one level down, so that an escape through ".." would land in `dir`.
  const fs::path base = dir.path() / "tasks";
  fs::create_directory(base);
  std::shared_ptr<DataStore> nested = NewDataStore(base);
  for (const std::string& id : testing_support::UnsafeTaskIDs()) {
    SCOPED_TRACE(types::Quote(id));
    const std::string expected = "invalid task id " + types::Quote(id);
    EXPECT_EQ(ErrorText(nested->WriteInputPart(id, 0, "x")), expected);
    EXPECT_EQ(ErrorText(nested->SealInput(id, 1, 1, "")), expected);
    EXPECT_EQ(ErrorText(nested->GetInputMetadata(id)), expected);
    EXPECT_EQ(ErrorText(nested->ReadInputPart(id, 0)), expected);
    EXPECT_EQ(ErrorText(nested->CleanupTaskInput(id)), expected);
  }
  // No refused id created or removed anything, inside the store's folder or one level above it.
  EXPECT_EQ(EntryNames(dir.path()), std::set<std::string>{"tasks"});
  EXPECT_TRUE(EntryNames(base).empty());
}

TEST_F(DataStoreTest, ConcurrentWritersAllLandBeforeTheSeal) {
  // 8 writers of 20 parts each: 160 parts.
  constexpr int kWriters = 8;
  constexpr int kPartsPerWriter = 20;
  {
    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([this, w] {
        for (int p = 0; p < kPartsPerWriter; ++p) {
          const int index = w * kPartsPerWriter + p;
          EXPECT_FALSE(store->WriteInputPart(kTask, index, std::to_string(index)).has_value());
          // A shared metadata read mixed in with exclusive writes must always succeed.
          EXPECT_TRUE(store->GetInputMetadata(kTask).ok());
        }
      });
    }
  }
  const InputMetadata sealed = Seal(kWriters * kPartsPerWriter, 0, "");
  EXPECT_EQ(sealed.ReceivedParts, kWriters * kPartsPerWriter);
  for (int index = 0; index < kWriters * kPartsPerWriter; ++index) {
    EXPECT_EQ(Part(index), std::to_string(index));
  }
}

// ---- ordering between operations ----------------------------------------------

// Parts and metadata are on disk whole or not at all: a write that fills the
// disk leaves nothing behind, so once there is room again the same input is
// written, sealed and read back as if nothing had happened.
TEST_F(DataStoreTest, WritesThatDoNotFitLeaveNothingAndSucceedOnceThereIsRoom) {
  // A disk with less room than one 100'000-byte part needs.
  auto disk = std::make_shared<::testing_support::FullDisk>(90'112);
  std::shared_ptr<DataStore> onFullDisk = NewDataStore(dir.path(), disk);
  const std::string part(100'000, 'p');

  EXPECT_EQ(ErrorText(onFullDisk->WriteInputPart(kTask, 0, part)),
            "failed to write part 0 to storage: write " + (InputDir() / "part_000000").string() +
                ": No space left on device");
  // The failed write left no temporary file in the input folder.
  EXPECT_TRUE(EntryNames(InputDir()).empty());
  // No part was ever written: the input cannot be sealed, as for a new task.
  EXPECT_FALSE(std::filesystem::exists(InputDir()));
  disk->SetSpace(::testing_support::FullDisk::kRoomy);
  // With no part on disk there is no input folder, so the seal fails as it would for a new task.
  EXPECT_FALSE(onFullDisk->SealInput(kTask, 1, 100'000, "text/plain").ok());

  ASSERT_FALSE(onFullDisk->WriteInputPart(kTask, 0, part).has_value());
  // No room at all, so writing the metadata file fails.
  disk->SetSpace(0);
  types::Result<InputMetadata> failedSeal = onFullDisk->SealInput(kTask, 2, 100'005, "text/plain");
  ASSERT_FALSE(failedSeal.ok());
  EXPECT_EQ(failedSeal.error().Message(),
            "write " + (InputDir() / "metadata.json").string() + ": No space left on device");
  // The failed seal left neither metadata.json nor its temporary file.
  EXPECT_EQ(EntryNames(InputDir()), std::set<std::string>{"part_000000"});

  disk->SetSpace(::testing_support::FullDisk::kRoomy);
  ASSERT_FALSE(onFullDisk->WriteInputPart(kTask, 1, "tail.").has_value());
  types::Result<InputMetadata> sealed = onFullDisk->SealInput(kTask, 2, 100'005, "text/plain");
  ASSERT_TRUE(sealed.ok()) << sealed.error().Message();
  // Both parts are counted once there is room again.
  EXPECT_EQ(sealed->ReceivedParts, 2);
  EXPECT_EQ(Part(0), part);
  EXPECT_EQ(Part(1), "tail.");
  EXPECT_EQ(EntryNames(InputDir()), (std::set<std::string>{"metadata.json", "part_000000", "part_000001"}));
}

// A second valid id, used to show that one task's lock does not block another's.
constexpr std::string_view kOtherTask = "task_5b0e8d1f-3c2a-4e7b-8f60-1d2c3b4a5e6f";

TEST_F(DataStoreTest, HeldPartWriteHoldsUpNoOtherTask) {
  fs::create_directories(InputDir());
  // A part is written under its temporary name first.
  HeldFile held(platform::TemporaryNameFor(InputDir() / "part_000000"), dir.path() / "held");
  auto write = std::async(std::launch::async, [this] { return store->WriteInputPart(kTask, 0, "slow part"); });
  ASSERT_TRUE(HeldFile::SomeoneWaits());

  // The whole life of another task's input passes while the write is held.
  EXPECT_FALSE(store->WriteInputPart(kOtherTask, 0, "other").has_value());
  EXPECT_TRUE(store->SealInput(kOtherTask, 1, 5, "").ok());
  EXPECT_EQ(store->GetInputMetadata(kOtherTask)->ReceivedParts, 1);
  EXPECT_EQ(*store->ReadInputPart(kOtherTask, 0), "other");
  EXPECT_FALSE(store->CleanupTaskInput(kOtherTask).has_value());

  EXPECT_EQ(held.TakeWrite(), "slow part");
  EXPECT_FALSE(write.get().has_value());
}

TEST_F(DataStoreTest, WritersRacingTheSealEitherLandBeforeItOrAreRefused) {
  // 6 writers of 30 parts each; the seal is asked for once half of them, 90, have landed.
  constexpr int kWriters = 6;
  constexpr int kPartsPerWriter = 30;
  std::atomic<int> landed{0};
  std::atomic<bool> sealNow{false};
  std::vector<std::vector<bool>> accepted(kWriters, std::vector<bool>(kPartsPerWriter));
  // Starts as an error, so a seal that never ran fails the ASSERT below.
  types::Result<InputMetadata> sealed = types::Error("not sealed");
  {
    std::vector<std::jthread> threads;
    for (int w = 0; w < kWriters; ++w) {
      threads.emplace_back([&, w] {
        for (int p = 0; p < kPartsPerWriter; ++p) {
          const types::Status status = store->WriteInputPart(kTask, w * kPartsPerWriter + p, "x");
          accepted[w][p] = !status.has_value();
          if (status) {
            EXPECT_EQ(status->Message(),
                      "task " + std::string(kTask) + " input is already sealed and cannot receive new parts");
          } else if (++landed == kWriters * kPartsPerWriter / 2) {
            sealNow = true;
          }
        }
      });
    }
    threads.emplace_back([&] {
      while (!sealNow) std::this_thread::yield();
      sealed = store->SealInput(kTask, kWriters * kPartsPerWriter, 0, "");
    });
  }
  ASSERT_TRUE(sealed.ok());
  // Every accepted part is on disk and was counted by the seal; no refused one is.
  std::int64_t acceptedCount = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int p = 0; p < kPartsPerWriter; ++p) {
      const int index = w * kPartsPerWriter + p;
      EXPECT_EQ(fs::exists(InputDir() / fmt::format("part_{:06d}", index)), accepted[w][p]) << index;
      acceptedCount += accepted[w][p] ? 1 : 0;
    }
  }
  // The seal counted exactly the parts that were accepted, so no accepted write landed after it.
  EXPECT_EQ(sealed->ReceivedParts, acceptedCount);
  EXPECT_EQ(Metadata().ReceivedParts, acceptedCount);
}

TEST_F(DataStoreTest, DeletionWaitsForAPartReadInProgress) {
  Write(0, "placeholder");
  Seal(1, 4, "");
  // The real part is removed so that the held file can take its place.
  fs::remove(InputDir() / "part_000000");
  HeldFile held(InputDir() / "part_000000", dir.path() / "held");
  // The read holds the task's shared lock while it is stuck waiting for bytes.
  auto read = std::async(std::launch::async, [this] { return store->ReadInputPart(kTask, 0); });
  ASSERT_TRUE(HeldFile::SomeoneWaits());
  // The deletion needs the exclusive lock, so it blocks until the read finishes.
  auto cleanup = std::async(std::launch::async, [this] { return store->CleanupTaskInput(kTask); });

  // The read holds the task, so the deletion has not begun: the folder is
  // still there while the read waits for its bytes.
  EXPECT_TRUE(fs::exists(InputDir() / "metadata.json"));
  // Supplies the bytes, which lets the read finish and then the deletion run.
  held.GiveRead("body");
  const types::Result<std::string> part = read.get();
  ASSERT_TRUE(part.ok()) << part.error().Message();
  EXPECT_EQ(*part, "body");
  EXPECT_FALSE(cleanup.get().has_value());
  // The deletion ran only after the read, and it removed the whole input folder.
  EXPECT_FALSE(fs::exists(InputDir()));
}

}  // namespace
}  // namespace task
