// The C library's calls one by one: every call's argument errors, every result's message, and the VGM
// call against the vgm command's file.
#include <gtest/gtest.h>

#include <functional>

#include "cli/playback_commands.h"
#include "cli_support.h"
#include "pellidor/pellidor.h"

using namespace pellidor::testing;

namespace {

// Ties an open song to a scope, so that a test left early by a failed assertion still closes its
// handle. The constructor uses EXPECT because the ASSERT macros return from the function and
// cannot be used in a constructor.
struct Opened {
  explicit Opened(const std::string& path, int32_t rate = 44100) {
    EXPECT_EQ(pellidor_open_file(path.c_str(), rate, &song), PELLIDOR_OK) << path;
  }
  ~Opened() { pellidor_close(song); }
  // The initializer runs before the constructor's body, so the handle is null until the open call
  // stores something in it.
  pellidor_song* song = nullptr;
};

TEST(LibraryCalls, ArgumentErrors) {
  const std::string path = SharedSong("v4_notes.d00");
  SKIP_WITHOUT(path);
  Opened d00(path);
  pellidor_song* h = d00.song;
  pellidor_song* out = nullptr;
  int16_t buffer[16];
  uint8_t bytes[16];
  // The first entry points to the buffer and the remaining ones are null. The same array serves
  // render_taps and render_voices.
  int16_t* taps[PELLIDOR_VOICES] = {buffer};  // taps or voices
  // Valid subsongs run from 0 to count - 1, so count itself is the smallest index past the end.
  const int count = pellidor_subsong_count(h);
  // Calls that return an amount, such as frames or bytes, report an error as its negated code, so
  // that it cannot be taken for an amount. Calls that return just a result use the code as it is.
  constexpr int64_t kArgument = PELLIDOR_ERROR_ARGUMENT, kNegative = -PELLIDOR_ERROR_ARGUMENT;
  // The calls return different integer types. Wrapping each one as a function giving int64_t lets
  // a single table and a single comparison serve them all.
  struct Case {
    const char* call;
    std::function<int64_t()> run;
    int64_t want;
  };
  // Some calls have no error code and answer with a neutral value: -1 for subsong_ticks, 0 for the
  // lengths, the probe and the sample file names. A null buffer is an error when frames are asked
  // for, but not when none are. The rates 7999 and 192001 lie one step outside the range.
  const Case cases[] = {
      {"open_file: null path", [&] { return pellidor_open_file(nullptr, 44100, &out); }, kArgument},
      {"open_file: null out", [&] { return pellidor_open_file(path.c_str(), 44100, nullptr); }, kArgument},
      {"open_file: rate 7999", [&] { return pellidor_open_file(path.c_str(), 7999, &out); }, kArgument},
      {"open_file: rate 192001", [&] { return pellidor_open_file(path.c_str(), 192001, &out); }, kArgument},
      {"open_memory: null data", [&] { return pellidor_open_memory(nullptr, 10, nullptr, 44100, &out); }, kArgument},
      {"open_memory: no bytes", [&] { return pellidor_open_memory(bytes, 0, nullptr, 44100, &out); }, kArgument},
      {"open_memory: null out", [&] { return pellidor_open_memory(bytes, 16, nullptr, 44100, nullptr); }, kArgument},
      {"open_memory: rate 0", [&] { return pellidor_open_memory(bytes, 16, nullptr, 0, &out); }, kArgument},
      {"attach_samples: null song", [&] { return pellidor_attach_samples(nullptr, bytes, 16); }, kArgument},
      {"attach_samples: a D00 song", [&] { return pellidor_attach_samples(h, bytes, 16); }, kArgument},
      {"select_subsong: null", [&] { return pellidor_select_subsong(nullptr, 0); }, kArgument},
      {"select_subsong: -1", [&] { return pellidor_select_subsong(h, -1); }, kArgument},
      {"select_subsong: past the count", [&] { return pellidor_select_subsong(h, count); }, kArgument},
      {"set_loop_count: null", [&] { return pellidor_set_loop_count(nullptr, 2); }, kArgument},
      {"render: null song", [&] { return pellidor_render(nullptr, buffer, 16); }, kNegative},
      {"render: null buffer", [&] { return pellidor_render(h, nullptr, 16); }, kNegative},
      {"render: negative frames", [&] { return pellidor_render(h, buffer, -1); }, kNegative},
      {"render: nothing asked", [&] { return pellidor_render(h, nullptr, 0); }, 0},
      {"render_taps: null song", [&] { return pellidor_render_taps(nullptr, buffer, 16, taps); }, kNegative},
      {"render_taps: negative frames", [&] { return pellidor_render_taps(h, buffer, -1, taps); }, kNegative},
      {"seek: null", [&] { return pellidor_seek(nullptr, 0); }, kArgument},
      {"seek_frame: null", [&] { return pellidor_seek_frame(nullptr, 0); }, kArgument},
      {"seek_frame: negative", [&] { return pellidor_seek_frame(h, -1); }, kArgument},
      {"vgm: null song", [&] { return pellidor_vgm(nullptr, bytes, 16); }, kNegative},
      {"vgm: null buffer", [&] { return pellidor_vgm(h, nullptr, 16); }, kNegative},
      {"vgm: negative capacity", [&] { return pellidor_vgm(h, bytes, -1); }, kNegative},
      {"subsong_ticks: -1", [&] { return pellidor_subsong_ticks(h, -1, nullptr); }, -1},
      {"subsong_ticks: past the count", [&] { return pellidor_subsong_ticks(h, count, nullptr); }, -1},
      {"subsong_length_ms: past the count", [&] { return pellidor_subsong_length_ms(h, count); }, 0},
      {"subsong_length_frames: -1", [&] { return pellidor_subsong_length_frames(h, -1); }, 0},
      {"probe: null", [&] { return pellidor_probe(nullptr, 200, nullptr); }, 0},
      {"sample_file_name: null", [&] { return static_cast<int64_t>(pellidor_sample_file_name(nullptr, nullptr, 0)); }, 0},
      {"sample_file_candidate: null", [&] { return static_cast<int64_t>(pellidor_sample_file_candidate(nullptr, 0, nullptr, 0)); }, 0},
      {"sample_file_candidate: -1", [&] { return static_cast<int64_t>(pellidor_sample_file_candidate("a.d01", -1, nullptr, 0)); }, 0},
      {"seek_frame_begin: null", [&] { return pellidor_seek_frame_begin(nullptr, 0); }, kArgument},
      {"seek_frame_begin: negative", [&] { return pellidor_seek_frame_begin(h, -1); }, kArgument},
      {"seek_continue: null", [&] { return pellidor_seek_continue(nullptr, 100); }, kNegative},
      {"seek_continue: negative budget", [&] { return pellidor_seek_continue(h, -1); }, kNegative},
      {"set_voice_mask: null", [&] { return pellidor_set_voice_mask(nullptr, 0); }, kArgument},
      {"render_voices: null song", [&] { return pellidor_render_voices(nullptr, buffer, 16, taps); }, kNegative},
      {"render_voices: negative frames", [&] { return pellidor_render_voices(h, buffer, -1, taps); }, kNegative},
      {"midi: null song", [&] { return pellidor_midi(nullptr, bytes, 16); }, kNegative},
      {"midi: null buffer", [&] { return pellidor_midi(h, nullptr, 16); }, kNegative},
      {"midi: negative capacity", [&] { return pellidor_midi(h, bytes, -1); }, kNegative},
  };
  for (const Case& c : cases) {
    // The value 1 is a marker that is compared but not followed as a pointer. A failing open that
    // receives &out must overwrite it with null. Calls that do not get &out leave the marker, and
    // for them the inner check is skipped.
    out = reinterpret_cast<pellidor_song*>(1);
    EXPECT_EQ(c.run(), c.want) << c.call;
    if (out != reinterpret_cast<pellidor_song*>(1)) {
      EXPECT_EQ(out, nullptr) << c.call << ": a failed open leaves no handle";
    }
  }
  // The song was not disturbed by the refused calls.
  EXPECT_EQ(pellidor_current_subsong(h), 0);
  EXPECT_EQ(pellidor_loop_count(h), 2);
}

TEST(LibraryCalls, EveryResultHasItsMessage) {
  // The last two entries are not among the named results. They check that an unknown number gives
  // a readable text and not a null pointer.
  const struct {
    int result;
    const char* message;
  } cases[] = {{PELLIDOR_OK, "no error"},
               {PELLIDOR_ERROR_UNREADABLE, "the file cannot be read"},
               {PELLIDOR_ERROR_INVALID, "not a D00 or D01 song"},
               {PELLIDOR_ERROR_ARGUMENT, "invalid argument"},
               {PELLIDOR_ERROR_MEMORY, "out of memory"},
               {-1, "unknown error"},
               {5, "unknown error"}};
  for (const auto& c : cases) EXPECT_STREQ(pellidor_error_message(c.result), c.message) << c.result;
}

TEST(LibraryCalls, VgmIsTheCommandsFileAndLeavesThePlaybackAlone) {
  const std::string path = SharedSong("v4_spfx_chain.d00");
  SKIP_WITHOUT(path);
  pellidor::cli::PlaybackOptions o;
  o.file = path;
  // The loop count must equal the one set on the handle below, as the two files are compared byte
  // for byte.
  o.loops = 3;
  o.output = TempPath("calls.vgm");
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(pellidor::cli::RunVgm(o), 0);
  ::testing::internal::GetCapturedStderr();
  const std::vector<uint8_t> file = ReadFile(o.output);

  // Song a is interrupted by the VGM calls between two renders, while b plays straight through as
  // the reference.
  Opened a(path), b(path);
  ASSERT_EQ(pellidor_set_loop_count(a.song, 3), PELLIDOR_OK);
  std::vector<int16_t> before(3000), after(3000), plain(6000);
  ASSERT_EQ(pellidor_render(a.song, before.data(), 3000), 3000);
  // A null buffer with capacity 0 asks for the size alone, so that the caller can allocate the
  // right amount. With a capacity above 0, as in the argument table, a null buffer is an error.
  const int32_t size = pellidor_vgm(a.song, nullptr, 0);
  ASSERT_EQ(size, static_cast<int32_t>(file.size()));
  std::vector<uint8_t> whole(file.size());
  EXPECT_EQ(pellidor_vgm(a.song, whole.data(), size), size);
  EXPECT_EQ(whole, file);
  // A short buffer gets the start of the file, and the whole size is still reported.
  std::vector<uint8_t> part(100, 0xEE);
  EXPECT_EQ(pellidor_vgm(a.song, part.data(), 64), size);
  EXPECT_TRUE(std::equal(part.begin(), part.begin() + 64, file.begin()));
  EXPECT_EQ(part[64], 0xEE);
  ASSERT_EQ(pellidor_render(a.song, after.data(), 3000), 3000);
  ASSERT_EQ(pellidor_render(b.song, plain.data(), 6000), 6000);
  // Two blocks of 3000 frames joined must equal b's 6000 frames. Had the VGM calls moved the
  // position or changed the state of the synthesis, the second block would differ.
  before.insert(before.end(), after.begin(), after.end());
  EXPECT_EQ(before, plain);
}

}  // namespace
