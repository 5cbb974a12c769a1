// Memory and file hooks, and whole-file images.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/hooks.h"

using namespace pellidor;

namespace {

struct CountingFiles {
  static inline int opened = 0, closed = 0;
  static void* Open(const char* name) {
    void* h = DefaultFileHooks().open(name);
    if (h) ++opened;
    return h;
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
    saved_ = CurrentFileHooks();
    FileHooks counting = DefaultFileHooks();
    counting.open = CountingFiles::Open;
    counting.close = CountingFiles::Close;
    InstallFileHooks(counting);
    CountingFiles::opened = CountingFiles::closed = 0;
    dir_ = std::filesystem::temp_directory_path() / ("pellidor-hooks-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    InstallFileHooks(saved_);
    std::filesystem::remove_all(dir_);
  }
  std::string Write(const char* name, const std::string& bytes) {
    auto p = dir_ / name;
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
  EXPECT_EQ(CountingFiles::opened, 1);
  EXPECT_EQ(CountingFiles::closed, 1);
  EXPECT_EQ(LoadImageFromFile(dir_.c_str()), nullptr);  // a directory opens but cannot be read
  EXPECT_EQ(CountingFiles::opened, 1);
}

TEST_F(Hooks, WholeFileImageAndReadsThatContinue) {
  ModuleImage* image = LoadImageFromFile(Write("song.d00", "abcdefgh").c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size, 8);
  EXPECT_EQ(CountingFiles::closed, 1);
  char first[4] = {}, second[5] = {};
  ReadImage(first, 3, image);
  ReadImage(second, 4, image);
  EXPECT_STREQ(first, "abc");
  EXPECT_STREQ(second, "defg");
  EXPECT_EQ(image->cursor, 7);
  ReleaseImage(image);
  ReleaseImage(nullptr);
}

TEST_F(Hooks, SizeRestoresThePosition) {
  FILE* f = std::fopen(Write("twenty", std::string(20, 'x')).c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 10, SEEK_SET);
  EXPECT_EQ(DefaultFileHooks().size(f), 20);
  EXPECT_EQ(std::ftell(f), 10);
  std::fclose(f);
  EXPECT_EQ(DefaultFileHooks().size(nullptr), 0);
}

TEST_F(Hooks, ImagesFromMemory) {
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
  MemFill(buffer, 0, 4);
  EXPECT_EQ(buffer[0], 'a');
  EXPECT_EQ(CreateImageFromMemory("xyz", 3), nullptr);
  InstallMemoryHooks(saved);
}

}  // namespace
