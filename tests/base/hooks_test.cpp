// Memory and file hooks, and whole-file images.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

#include "base/hooks.h"

using namespace pellidor;

namespace {

// Forwards to the default file hooks while counting calls. An open counts only when it yields a
// handle, so opened and closed match when nothing leaks. The members are static because the hook
// slots take plain functions without a context.
struct CountingFiles {
  static inline int opened = 0, closed = 0, reads = 0;
  static void* Open(const char* name) {
    void* h = DefaultFileHooks().open(name);
    if (h) ++opened;
    return h;
  }
  static int Read(void* h, void* destination, int32_t length) {
    ++reads;
    return DefaultFileHooks().read(h, destination, length);
  }
  static int Close(void* h) {
    ++closed;
    return DefaultFileHooks().close(h);
  }
};

class Hooks : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallDefaultHooksOnce();
    // The current hooks must be saved before the counting ones go in, so that TearDown can put
    // them back. Slots not replaced below keep their default behaviour.
    saved_ = CurrentFileHooks();
    FileHooks counting = DefaultFileHooks();
    counting.open = CountingFiles::Open;
    counting.close = CountingFiles::Close;
    counting.read = CountingFiles::Read;
    InstallFileHooks(counting);
    CountingFiles::opened = CountingFiles::closed = CountingFiles::reads = 0;
    // The process number in the folder name keeps test processes running at the same time apart.
    dir_ = std::filesystem::temp_directory_path() / ("pellidor-hooks-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    InstallFileHooks(saved_);
    std::filesystem::remove_all(dir_);
  }
  std::string Write(const char* name, const std::string& bytes) {
    auto p = dir_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the path is used.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  FileHooks saved_;
  std::filesystem::path dir_;
};

TEST_F(Hooks, MissingAndEmptyFilesGiveNoImageAndLeaveNothingOpen) {
  EXPECT_EQ(LoadImageFromFile((dir_ / "missing.d00").c_str()), nullptr);
  EXPECT_EQ(CountingFiles::opened, 0);
  EXPECT_EQ(LoadImageFromFile(Write("empty.d00", "").c_str()), nullptr);
  // Unlike the missing file, an empty one does open, so it must be closed again although it gives
  // no image.
  EXPECT_EQ(CountingFiles::opened, 1);
  EXPECT_EQ(CountingFiles::closed, 1);
  EXPECT_EQ(LoadImageFromFile(dir_.c_str()), nullptr);
  // Still 1: the directory was refused by the open itself.
  EXPECT_EQ(CountingFiles::opened, 1);
}

TEST_F(Hooks, WhatIsNotARegularFileDoesNotOpen) {
  // A FIFO without a writer would block an ordinary open, and a reader, for good: the load runs aside,
  // and a writer releases it should it wait.
  const std::string fifo = (dir_ / "fifo.d00").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto load = std::async(std::launch::async, [&] { return LoadImageFromFile(fifo.c_str()); });
  const bool waited = load.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
  // Opening for writing lets a blocked reader's open finish, and closing gives it the end of the
  // file. Without this a stuck load would also hang load.get() below.
  if (waited) std::fclose(std::fopen(fifo.c_str(), "wb"));
  EXPECT_FALSE(waited);
  EXPECT_EQ(load.get(), nullptr);
  for (const std::string& name : {dir_.string(), std::string("/dev/null"), std::string("/dev/zero")}) {
    EXPECT_EQ(DefaultFileHooks().open(name.c_str()), nullptr) << name;
    // An ordinary fopen succeeds on the device names, so there the null has to come from
    // KeepRegularFile.
    EXPECT_EQ(KeepRegularFile(std::fopen(name.c_str(), "rb")), nullptr) << name;  // for open slots of one's own
  }
  std::FILE* regular = KeepRegularFile(std::fopen(Write("regular", "x").c_str(), "rb"));
  EXPECT_NE(regular, nullptr);
  if (regular) std::fclose(regular);
  // The direct DefaultFileHooks calls bypass the counters, so these zeros speak for the FIFO load
  // alone.
  EXPECT_EQ(CountingFiles::opened, 0);
  EXPECT_EQ(CountingFiles::reads, 0);
}

TEST_F(Hooks, AFileOverTheBoundIsRefusedUnread) {
  const std::string file = Write("eight", "abcdefgh");
  struct Case {
    int32_t bound;
    int result;
  } cases[] = {{8, ImageOk}, {7, ImageTooLarge}, {1, ImageTooLarge}};
  for (const Case& c : cases) {
    CountingFiles::reads = 0;
    // A non-null start value shows that a refusal really writes null to the pointer.
    ModuleImage* image = reinterpret_cast<ModuleImage*>(1);
    EXPECT_EQ(LoadBoundedImage(file.c_str(), c.bound, &image), c.result) << c.bound;
    EXPECT_EQ(image != nullptr, c.result == ImageOk) << c.bound;
    // No reads on refusal means the size was checked first; an accepted file is taken in a single
    // read.
    EXPECT_EQ(CountingFiles::reads, c.result == ImageOk ? 1 : 0) << c.bound;
    ReleaseImage(image);
  }
  // Refused files were opened to learn their size, so they must have been closed as well.
  EXPECT_EQ(CountingFiles::opened, CountingFiles::closed);
  ModuleImage* image;
  EXPECT_EQ(LoadBoundedImage((dir_ / "missing").c_str(), 100, &image), ImageUnreadable);
  EXPECT_EQ(LoadBoundedImage(Write("empty", "").c_str(), 100, &image), ImageUnreadable);

  // Past 2 GiB the size saturates, and no image is made of it (a sparse file: nothing is written).
  const std::string huge = Write("huge", "");
  // The size is 3221225477, above INT32_MAX. Plain truncation to 32 bits would give a negative
  // number instead of the saturated one.
  std::filesystem::resize_file(huge, (int64_t{3} << 30) + 5);
  FILE* f = std::fopen(huge.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(DefaultFileHooks().size(f), INT32_MAX);
  std::fclose(f);
  EXPECT_EQ(LoadImageFromFile(huge.c_str()), nullptr);
  // The last loop case reset this counter, so the zero also covers the missing and empty files.
  EXPECT_EQ(CountingFiles::reads, 0);
}

TEST_F(Hooks, WholeFileImageAndReadsThatContinue) {
  ModuleImage* image = LoadImageFromFile(Write("song.d00", "abcdefgh").c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size, 8);
  EXPECT_EQ(CountingFiles::closed, 1);
  // Each array has one byte more than is read into it, and that zero ends the string for the
  // comparisons.
  char first[4] = {}, second[5] = {};
  ReadImage(first, 3, image);
  ReadImage(second, 4, image);
  EXPECT_STREQ(first, "abc");
  EXPECT_STREQ(second, "defg");
  // The reads of 3 and 4 bytes share one cursor, so the second begins at 'd' and the total is 7.
  EXPECT_EQ(image->cursor, 7);
  ReleaseImage(image);
  // Releasing null must be harmless, since ReleaseSong does so for a song without images.
  ReleaseImage(nullptr);
}

TEST_F(Hooks, SizeRestoresThePosition) {
  FILE* f = std::fopen(Write("twenty", std::string(20, 'x')).c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Measuring from the middle tells the whole size, 20, from the 10 bytes that remain.
  std::fseek(f, 10, SEEK_SET);
  EXPECT_EQ(DefaultFileHooks().size(f), 20);
  EXPECT_EQ(std::ftell(f), 10);
  std::fclose(f);
  EXPECT_EQ(DefaultFileHooks().size(nullptr), 0);
}

TEST_F(Hooks, ImagesFromMemory) {
  // Zero length gives no image even though the pointer is valid.
  EXPECT_EQ(CreateImageFromMemory("x", 0), nullptr);
  ModuleImage* image = CreateImageFromMemory("xyz", 3);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size, 3);
  EXPECT_EQ(image->data[2], 'z');
  ReleaseImage(image);
}

TEST(MemoryDispatch, EmptySlotsDoNothing) {
  InstallDefaultHooksOnce();
  const MemoryHooks saved = CurrentMemoryHooks();
  InstallMemoryHooks(MemoryHooks{});
  char buffer[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(MemAllocate(16), nullptr);
  EXPECT_EQ(MemFree(buffer), 0);
  EXPECT_EQ(MemCopy(buffer, "zz", 2), nullptr);
  // An empty fill slot must leave the buffer alone, so the first byte is still 'a' afterwards.
  MemFill(buffer, 0, 4);
  EXPECT_EQ(buffer[0], 'a');
  // Making an image needs memory, so the failed allocation has to come back as null.
  EXPECT_EQ(CreateImageFromMemory("xyz", 3), nullptr);
  // The checks above are all EXPECT, which carry on after a failure, so this line is reached. An
  // ASSERT would return early and leave later tests with empty hooks.
  InstallMemoryHooks(saved);
}

}  // namespace
