// The C library: errors, song information, the same samples as render, seeks, subsongs, loop counts,
// and several handles rendering at once on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "cli/commands.h"
#include "cli/playback_commands.h"
#include "cli_support.h"
#include "pellidor/pellidor.h"
#include "song_fixture.h"

using namespace pellidor::testing;

namespace {

// The caller picks the chunk, because the samples must not depend on how the render is cut up. A
// negative result also ends the loop, so the check after it tells an error from the real end.
std::vector<int16_t> RenderAll(pellidor_song* s, int32_t chunk = 1000) {
  std::vector<int16_t> out;
  std::vector<int16_t> buffer(static_cast<size_t>(chunk));
  int32_t n;
  while ((n = pellidor_render(s, buffer.data(), chunk)) > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  EXPECT_EQ(n, 0);
  return out;
}

// Samples until render returns 0, or -1 past limit.
int64_t CountRendered(pellidor_song* s, int64_t limit, int32_t chunk = 4096) {
  // Keeps only the count, not the sound. The limit bounds the run if a song fails to stop; a total
  // exactly at the limit is still returned as a count.
  std::vector<int16_t> buffer(static_cast<size_t>(chunk));
  int64_t total = 0;
  for (int32_t n; (n = pellidor_render(s, buffer.data(), chunk)) > 0;)
    if ((total += n) > limit) return -1;
  return total;
}

TEST(Library, ASongThatNeverEndsStopsAfterTheScanCapTimesTheLoopCount) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "a single thread rendering 126000 ticks; the seeks into the cut below run here";
#endif
  // 255 Hz at 8000 Hz: 31 samples per tick in blocks of 19 ticks, so the cut falls inside a block.
  struct Case {
    int loops;
    int32_t chunk;
  } cases[] = {{1, 4096}, {2, 777}};
  // 8000 / 255 is 31.37, cut to 31 samples a tick. One pass of 42000 ticks is not a multiple of
  // the 19-tick block: 2210 blocks make 41990 ticks, so the cut comes 10 ticks into the next.
  const std::vector<uint8_t> song = EndlessSong(255).Build();
  for (const Case& c : cases) {
    pellidor_song* s;
    ASSERT_EQ(pellidor_open_memory(song.data(), song.size(), "endless.d00", 8000, &s), PELLIDOR_OK);
    ASSERT_EQ(pellidor_set_loop_count(s, c.loops), PELLIDOR_OK);
    // 42000 ticks for each loop give 1302000 samples for one loop and 2604000 for two. The same
    // number serves as the limit, so a single sample too many comes back as -1.
    const int64_t expected = int64_t{42000} * c.loops * 31;
    EXPECT_EQ(CountRendered(s, expected, c.chunk), expected) << c.loops << " loops";
    int16_t buffer[16];
    // Once ended, the handle keeps returning 0 until something moves it.
    EXPECT_EQ(pellidor_render(s, buffer, 16), 0);
    pellidor_close(s);
  }
}

TEST(Library, LengthsOfManySubsongsThatNeverEnd) {
  // 255 subsongs of one channel that never reads ahead, each with its own pattern: 12 KB.
  pellidor::testing::SongFixture f(4, 70);
  f.Instrument(kFixtureInstrument);
  for (int k = 0; k < 255; ++k) {
    // Every subsong gets a pattern of its own, so a result worked out for one cannot simply stand
    // for the next.
    const int p = f.Pattern({static_cast<uint16_t>(0x0100 | (k % 90)), 0x0230, 0xFFFF});
    f.Track(k, k % 9, 128, 0, {static_cast<uint16_t>(p), 0xFFFF, 0});
  }
  const std::vector<uint8_t> song = f.Build();
  pellidor_song* s;
  ASSERT_EQ(pellidor_open_memory(song.data(), song.size(), "many.d00", 44100, &s), PELLIDOR_OK);
  ASSERT_EQ(pellidor_subsong_count(s), 255);
  // The cap of 42000 ticks lasts 600 seconds at 70 Hz, and the default of two loops doubles it to
  // 1200000 ms.
  for (int k = 0; k < 255; ++k) EXPECT_EQ(pellidor_subsong_length_ms(s, k), 600 * 2 * 1000) << k;
  pellidor_close(s);
}

TEST(Library, SeeksIntoAndPastTheCutOfASongThatNeverEnds) {
  // 255 Hz at 8000 Hz, two passes: the cut after tick 84000, at sample 84000 x 31 (325500 ms).
  const std::vector<uint8_t> song = EndlessSong(255).Build();
  pellidor_song* s;
  ASSERT_EQ(pellidor_open_memory(song.data(), song.size(), "endless.d00", 8000, &s), PELLIDOR_OK);
  int16_t buffer[64];
  // INT32_MAX comes again at the end, so a far seek is also tried from a handle that already
  // stands at the cut. 400000 ms is only a little past the 325500 ms that exist.
  for (int32_t far : {INT32_MAX, INT32_MAX - 1, 400000, INT32_MAX}) {
    ASSERT_EQ(pellidor_seek(s, far), PELLIDOR_OK);
    EXPECT_EQ(pellidor_position_ms(s), 325500) << far;
    EXPECT_EQ(pellidor_render(s, buffer, 64), 0) << far;
    EXPECT_EQ(pellidor_position_frame(s), 84000 * 31) << far;
  }
  // The largest sample number is accepted and clamped to the cut like the millisecond seeks, so
  // the seek must not overflow on it.
  EXPECT_EQ(pellidor_seek_frame(s, INT64_MAX), PELLIDOR_OK);
  EXPECT_EQ(pellidor_position_frame(s), 84000 * 31);
  // 325000 ms is sample 2600000: 4000 samples are left. A negative target is the start.
  ASSERT_EQ(pellidor_seek(s, 325000), PELLIDOR_OK);
  // Two passes hold 2604000 samples, and 325000 ms x 8 is 2600000. A limit equal to the expected
  // count makes any overrun show as -1.
  EXPECT_EQ(CountRendered(s, 4000), 4000);
  ASSERT_EQ(pellidor_seek(s, -5), PELLIDOR_OK);
  EXPECT_EQ(pellidor_position_ms(s), 0);
  EXPECT_EQ(pellidor_render(s, buffer, 64), 64);
  pellidor_close(s);
}

TEST(Library, OpenErrors) {
  // A pointer that is neither null nor valid: the null check after the failed open passes only if
  // the library overwrites it.
  pellidor_song* s = reinterpret_cast<pellidor_song*>(1);
  EXPECT_EQ(pellidor_open_file(TempPath("missing.d00").c_str(), 44100, &s), PELLIDOR_ERROR_UNREADABLE);
  EXPECT_EQ(s, nullptr);
  // The array is padded with zeros to 200 bytes, longer than a header, so the text is refused for
  // its content and not for its length.
  const char text[200] = "not a song";
  EXPECT_EQ(pellidor_open_memory(text, sizeof text, "x.d00", 44100, &s), PELLIDOR_ERROR_INVALID);
  // An empty or null input is the caller's mistake and gives the argument error; the invalid-song
  // error is kept for bytes that were looked at.
  EXPECT_EQ(pellidor_open_memory(text, 0, "x.d00", 44100, &s), PELLIDOR_ERROR_ARGUMENT);
  EXPECT_EQ(pellidor_open_memory(nullptr, 10, "x.d00", 44100, &s), PELLIDOR_ERROR_ARGUMENT);
  EXPECT_EQ(pellidor_open_file("x.d00", 44100, nullptr), PELLIDOR_ERROR_ARGUMENT);
  // 7999 and 192001 lie just outside the accepted rates. A missing file would report UNREADABLE,
  // as above, so the argument error shows that the rate is checked before the file is opened.
  for (int32_t rate : {0, -1, 7999, 192001})
    EXPECT_EQ(pellidor_open_file("x.d00", rate, &s), PELLIDOR_ERROR_ARGUMENT) << rate;
  EXPECT_STREQ(pellidor_error_message(PELLIDOR_ERROR_INVALID), "not a D00 or D01 song");
  EXPECT_STREQ(pellidor_error_message(77), "unknown error");
  // Closing null must do nothing, so callers can close after a failed open without a test.
  pellidor_close(nullptr);
}

TEST(Library, WhatCannotBeASongIsRefusedUnread) {
  pellidor_song* s;
  // A folder counts as unreadable, not as an invalid song.
  EXPECT_EQ(pellidor_open_file(::testing::TempDir().c_str(), 44100, &s), PELLIDOR_ERROR_UNREADABLE);
  // 256 KiB is the bound, from a file or from memory.
  std::vector<uint8_t> song = EndlessSong(70).Build();
  // The song is padded with zeros to exactly 262144 bytes. Trailing bytes after its data do no
  // harm, and the bound itself is still allowed.
  song.resize(256 * 1024);
  EXPECT_EQ(pellidor_open_memory(song.data(), song.size(), nullptr, 44100, &s), PELLIDOR_OK);
  pellidor_close(s);
  // One byte over the bound turns the same song into a refusal, from memory here and from a file
  // below.
  song.push_back(0);
  EXPECT_EQ(pellidor_open_memory(song.data(), song.size(), nullptr, 44100, &s), PELLIDOR_ERROR_INVALID);
  const std::string big = TempPath("big.d00");
  if (FILE* f = std::fopen(big.c_str(), "wb")) {
    std::fwrite(song.data(), 1, song.size(), f);
    std::fclose(f);
  }
  EXPECT_EQ(pellidor_open_file(big.c_str(), 44100, &s), PELLIDOR_ERROR_INVALID);
  EXPECT_EQ(s, nullptr);
}

TEST(Library, SameSamplesAsRenderAndSeeks) {
  const std::string path = SharedSong("v4_notes.d00");
  SKIP_WITHOUT(path);
  // The command line's render to a WAV file gives the reference samples. It must use the same rate
  // as the handle opened below, or the two could not be equal.
  pellidor::cli::PlaybackOptions o;
  o.file = path;
  o.output = TempPath("lib.wav");
  o.quiet = true;
  o.rate = "22050";
  ASSERT_EQ(pellidor::cli::RunRender(o), 0);
  const Wav wav = ParseWav(ReadFile(o.output));

  pellidor_song* s;
  ASSERT_EQ(pellidor_open_file(path.c_str(), 22050, &s), PELLIDOR_OK);
  EXPECT_EQ(pellidor_sample_rate(s), 22050);
  EXPECT_EQ(pellidor_loop_count(s), 2);
  EXPECT_EQ(pellidor_version(s), 4);
  EXPECT_EQ(pellidor_tick_rate(s), 70);
  EXPECT_EQ(pellidor_is_d01(s), 0);
  EXPECT_STRNE(pellidor_title(s), "");
  // 777 samples at a time does not match the tick length, so blocks end in the middle of ticks and
  // must still join without a seam.
  const std::vector<int16_t> all = RenderAll(s, 777);
  EXPECT_TRUE(all == wav.samples);
  // With a count of 0 the buffer is not needed, and null is accepted.
  EXPECT_EQ(pellidor_render(s, nullptr, 0), 0);

  // A seek after the end plays again; the position counts what was handed out.
  ASSERT_EQ(pellidor_seek(s, 1000), PELLIDOR_OK);
  EXPECT_EQ(pellidor_position_ms(s), 1000);
  int16_t buffer[630];
  EXPECT_EQ(pellidor_render(s, buffer, 630), 630);
  EXPECT_EQ(pellidor_position_ms(s), 1029);  // sample 22050 + 630, rounded to ms
  ASSERT_EQ(pellidor_seek(s, 0), PELLIDOR_OK);  // backwards: from the start
  const std::vector<int16_t> again = RenderAll(s);
  EXPECT_EQ(again.size(), all.size());
  ASSERT_EQ(pellidor_seek(s, 100000000), PELLIDOR_OK);  // past the last pass
  EXPECT_EQ(pellidor_render(s, buffer, 630), 0);

  // One pass is shorter; the loop count clamps.
  EXPECT_EQ(pellidor_set_loop_count(s, 0), PELLIDOR_OK);
  EXPECT_EQ(pellidor_loop_count(s), 1);
  // Selecting a subsong, even the current one, starts it from the beginning. This is needed here
  // because the seek above left the handle at its end.
  EXPECT_EQ(pellidor_select_subsong(s, 0), PELLIDOR_OK);
  EXPECT_LT(RenderAll(s).size(), all.size());
  EXPECT_EQ(pellidor_set_loop_count(s, 99), PELLIDOR_OK);
  EXPECT_EQ(pellidor_loop_count(s), 10);
  // Valid indices stop at the count minus one, so the count itself is the first to be refused. The
  // length call has no error code and answers 0 for it instead.
  EXPECT_EQ(pellidor_select_subsong(s, pellidor_subsong_count(s)), PELLIDOR_ERROR_ARGUMENT);
  EXPECT_EQ(pellidor_select_subsong(s, -1), PELLIDOR_ERROR_ARGUMENT);
  EXPECT_EQ(pellidor_subsong_length_ms(s, pellidor_subsong_count(s)), 0);
  pellidor_close(s);
}

TEST(Library, MemoryOpenWithSamplesAndLengths) {
  const std::string path = SharedSong("d01_samples.d01");
  SKIP_WITHOUT(path);
  const std::vector<uint8_t> song = ReadFile(path), samples = ReadFile(SharedSong("d01_samples.s01"));
  pellidor_song *fromFile, *fromMemory;
  ASSERT_EQ(pellidor_open_file(path.c_str(), 44100, &fromFile), PELLIDOR_OK);
  // A song from memory has a name but no folder to search, so its samples have to be attached by
  // hand, while the file open finds them beside the song.
  ASSERT_EQ(pellidor_open_memory(song.data(), song.size(), "d01_samples.d01", 44100, &fromMemory), PELLIDOR_OK);
  EXPECT_EQ(pellidor_is_d01(fromMemory), 1);
  // The song's own bytes are not a sample file. The refusal must leave the handle usable, since
  // the next line attaches the right samples to it.
  EXPECT_EQ(pellidor_attach_samples(fromMemory, song.data(), song.size()), PELLIDOR_ERROR_INVALID);
  ASSERT_EQ(pellidor_attach_samples(fromMemory, samples.data(), samples.size()), PELLIDOR_OK);
  EXPECT_TRUE(RenderAll(fromFile) == RenderAll(fromMemory));
  EXPECT_STREQ(pellidor_comments(fromFile), pellidor_comments(fromMemory));
  pellidor_close(fromFile);
  pellidor_close(fromMemory);

  const std::string corpus = CorpusSong("d_e1m8.d00");
  SKIP_WITHOUT(corpus);
  pellidor_song* s;
  ASSERT_EQ(pellidor_open_file(corpus.c_str(), 44100, &s), PELLIDOR_OK);
  // Two passes at 66 Hz, 668 samples a tick, in ms rounded: the second pass is not the first's length.
  EXPECT_EQ(pellidor_subsong_length_ms(s, 0), 372429);
  EXPECT_EQ(pellidor_subsong_length_ms(s, 1), 338590);
  pellidor_close(s);
}

TEST(Library, HandlesPlayAtOnceOnSeveralThreads) {
  const std::string path = SharedSong("v4_notes.d00");
  SKIP_WITHOUT(path);
  pellidor_song* s;
  ASSERT_EQ(pellidor_open_file(path.c_str(), 32000, &s), PELLIDOR_OK);
  const std::vector<int16_t> expected = RenderAll(s);
  pellidor_close(s);
  // Sized before the threads start and never resized after, so each thread can write its own
  // element without a lock.
  std::vector<std::vector<int16_t>> results(6);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      pellidor_song* h;
      // On failure the result stays empty, and the comparison after the join reports it from the
      // main thread.
      if (pellidor_open_file(path.c_str(), 32000, &h) != PELLIDOR_OK) return;
      // Each thread uses another chunk, from 100 to 285 samples, so their calls do not run in
      // step.
      results[t] = RenderAll(h, static_cast<int32_t>(100 + 37 * t));
      pellidor_close(h);
    });
  // All threads must be joined before results is read, and before it and path go out of scope,
  // since the threads hold references to both.
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_TRUE(r == expected);
}

}  // namespace

TEST(Library, ProbeSampleNameAndSource) {
  const std::string path = SharedSong("d01_samples.d01");
  SKIP_WITHOUT(path);
  std::vector<uint8_t> song = ReadFile(path);
  EXPECT_EQ(pellidor_probe(song.data(), song.size(), "x.d01"), 1);
  EXPECT_EQ(pellidor_probe(song.data(), 131, nullptr), 0);  // shorter than a header
  // A null pointer answers 0 whatever size is claimed, so it must be tested before any byte is
  // read.
  EXPECT_EQ(pellidor_probe(nullptr, 500, nullptr), 0);
  const std::vector<uint8_t> v4 = ReadFile(SharedSong("v4_notes.d00"));
  EXPECT_EQ(pellidor_probe(v4.data(), v4.size(), nullptr), 1);
  std::vector<uint8_t> version9 = v4;
  version9[7] = 9;  // no replay for it, but a D01 name takes any version
  EXPECT_EQ(pellidor_probe(version9.data(), version9.size(), "x.d00"), 0);
  EXPECT_EQ(pellidor_probe(version9.data(), version9.size(), "x.D01"), 1);
  // The old layout (no signature) also needs a subsong and table offsets inside the file.
  std::vector<uint8_t> old(400, 0);
  old[2] = 1;
  // Sets the low bytes of the words at 3, 5, 7 and 9, so all four offsets are 20: past the header
  // words and inside the 400 bytes.
  for (int at = 3; at < 11; at += 2) old[at] = 20;
  EXPECT_EQ(pellidor_probe(old.data(), old.size(), nullptr), 1);
  // 400 is 0x0190, stored as 0x90 and 0x01, so the text starts exactly at the end of the file.
  old[9] = static_cast<uint8_t>(old.size()), old[10] = static_cast<uint8_t>(old.size() >> 8);
  EXPECT_EQ(pellidor_probe(old.data(), old.size(), nullptr), 1);  // an empty info text at the end
  for (const char* name : {"v0_duration.d00", "v1_notes.d00"}) {
    const std::vector<uint8_t> bytes = ReadFile(SharedSong(name));
    EXPECT_EQ(pellidor_probe(bytes.data(), bytes.size(), nullptr), 1) << name;
  }
  struct OldCase {
    const char* what;
    size_t at;
    uint8_t value;
  };
  // Each case changes one byte of the accepted file. A 2 at byte 10 turns the text offset 0x0190
  // into 0x0290, 656 in a file of 400 bytes, and a 10 at byte 5 points into the header words.
  for (const OldCase& c : {OldCase{"all zero", 2, 0}, OldCase{"first byte 2", 0, 2}, OldCase{"offset in the header", 5, 10},
                           OldCase{"offset past the end", 10, 2}}) {
    std::vector<uint8_t> bytes = old;
    // Position 2 marks the all-zero case, which swaps the whole file for 4096 zeros instead of
    // changing one byte.
    if (c.at == 2) bytes.assign(4096, 0);
    bytes[c.at] = c.value;
    EXPECT_EQ(pellidor_probe(bytes.data(), bytes.size(), nullptr), 0) << c.what;
  }
  // The end of the file, allowed for the text, is copied to the word at 7. That word locates a
  // table, which needs bytes of its own, so the same offset is refused there.
  std::vector<uint8_t> tableAtEnd = old;
  tableAtEnd[7] = old[9], tableAtEnd[8] = old[10];
  EXPECT_EQ(pellidor_probe(tableAtEnd.data(), tableAtEnd.size(), nullptr), 0);

  struct NameCase {
    const char* song;
    size_t capacity;
    const char* written;
    size_t length;
  };
  // The capacity includes the terminating zero: 6 leaves room for the five characters of "tune."
  // while the return value stays the full 8. A caller can compare the two to see that the name was
  // cut.
  for (const NameCase& c : {NameCase{"dir/tune.d01", 64, "dir/tune.s01", 12}, NameCase{"tune.d01", 6, "tune.", 8},
                            NameCase{"tune.d01", 7, "tune.s", 8}, NameCase{"ab", 64, "", 0},
                            NameCase{nullptr, 64, "", 0}}) {
    // The buffer starts with other text, so an empty result has to be written and cannot be there
    // by chance.
    char buffer[64] = "junk";
    EXPECT_EQ(pellidor_sample_file_name(c.song, buffer, c.capacity), c.length) << (c.song ? c.song : "null");
    EXPECT_STREQ(buffer, c.written);
  }
  EXPECT_EQ(pellidor_sample_file_name("tune.d01", nullptr, 0), 8u);

  const std::vector<uint8_t> samples = ReadFile(SharedSong("d01_samples.s01"));
  pellidor_song *file, *bare, *builtIn, *d00;
  ASSERT_EQ(pellidor_open_file(path.c_str(), 44100, &file), PELLIDOR_OK);
  ASSERT_EQ(pellidor_open_memory(song.data(), song.size(), "song.d01", 44100, &bare), PELLIDOR_OK);
  // Only the name differs from the handle before it, so the built-in samples are chosen by the
  // song's file name, with the folder in front of it ignored.
  ASSERT_EQ(pellidor_open_memory(song.data(), song.size(), "/music/Crooner.d01", 44100, &builtIn), PELLIDOR_OK);
  ASSERT_EQ(pellidor_open_memory(v4.data(), v4.size(), nullptr, 44100, &d00), PELLIDOR_OK);
  EXPECT_EQ(pellidor_sample_source(file), PELLIDOR_SAMPLES_FILE);
  EXPECT_EQ(pellidor_sample_source(bare), PELLIDOR_SAMPLES_NONE);
  EXPECT_EQ(pellidor_sample_source(builtIn), PELLIDOR_SAMPLES_BUILT_IN);
  EXPECT_EQ(pellidor_sample_source(d00), PELLIDOR_SAMPLES_NONE);
  // Attached samples count as coming from a file even though they were passed from memory.
  ASSERT_EQ(pellidor_attach_samples(bare, samples.data(), samples.size()), PELLIDOR_OK);
  EXPECT_EQ(pellidor_sample_source(bare), PELLIDOR_SAMPLES_FILE);
  // A D00 song takes no samples at all, so this is an argument error and not a complaint about the
  // bytes, which are good.
  EXPECT_EQ(pellidor_attach_samples(d00, samples.data(), samples.size()), PELLIDOR_ERROR_ARGUMENT);
  EXPECT_EQ(pellidor_sample_source(d00), PELLIDOR_SAMPLES_NONE);
  for (pellidor_song* s : {file, bare, builtIn, d00}) pellidor_close(s);
}

// Sample positions: after a seek to a sample the render goes on exactly as the continuous render does
// from that sample, whatever played before; the length is the samples the render gives.
TEST(Library, SamplePositions) {
  const std::string path = SharedSong("v4_notes.d00");
  SKIP_WITHOUT(path);
  const int32_t rate = 48000, perTick = 48000 / 70;  // 685: a tick is not a whole number of ms
  pellidor_song* s;
  ASSERT_EQ(pellidor_open_file(path.c_str(), rate, &s), PELLIDOR_OK);
  const std::vector<int16_t> all = RenderAll(s);
  EXPECT_EQ(pellidor_subsong_length_frames(s, 0), static_cast<int64_t>(all.size()));
  EXPECT_EQ(pellidor_subsong_length_frames(s, 1), 0);
  EXPECT_EQ(pellidor_subsong_length_frames(nullptr, 0), 0);
  // Unlike the seek in milliseconds, which treats a negative target as the start, the seek by
  // sample refuses it.
  EXPECT_EQ(pellidor_seek_frame(s, -1), PELLIDOR_ERROR_ARGUMENT);

  // With 685 samples a tick the targets are the start, 68800 inside a tick, 20550 on a tick
  // boundary and 4794, one sample before a boundary.
  for (const int64_t frame : {int64_t{0}, int64_t{perTick} * 100 + 300, int64_t{perTick} * 30, int64_t{perTick} * 7 - 1}) {
    int16_t played[4000];  // something else plays first
    // Leaves the handle at sample 24000 with notes sounding, so 68800 is a seek forwards and the
    // others go backwards. State left over from this playing would show in the comparison below.
    ASSERT_EQ(pellidor_seek_frame(s, 20000), PELLIDOR_OK);
    ASSERT_EQ(pellidor_render(s, played, 4000), 4000);
    ASSERT_EQ(pellidor_seek_frame(s, frame), PELLIDOR_OK);
    EXPECT_EQ(pellidor_position_frame(s), frame);
    const std::vector<int16_t> after = RenderAll(s);
    // The form with both end iterators also compares the lengths, so a render that stops early or
    // runs on fails too.
    EXPECT_TRUE(std::equal(after.begin(), after.end(), all.begin() + frame, all.end())) << frame;
  }
  EXPECT_EQ(pellidor_seek_frame(s, int64_t{1} << 40), PELLIDOR_OK);  // past the last pass: the end
  EXPECT_TRUE(RenderAll(s).empty());
  pellidor_close(s);
}

// Channel taps: the mix stays the samples of pellidor_render; at the chip's rate the FM taps add up to
// the mix before the output stage drops its low bits, and the sampled voice's tap is what it adds.
TEST(LibraryTaps, LeaveTheMixAndAddUpToIt) {
  struct Case {
    const char* song;
    int32_t rate;
    int32_t chunk;
  };
  // The two cases at the native rate check that the taps add up; the other two check only that
  // asking for taps leaves the mix alone at converted rates.
  for (const Case& c : {Case{"d01_samples.d01", PELLIDOR_NATIVE_RATE, 1000}, Case{"v4_notes.d00", PELLIDOR_NATIVE_RATE, 333},
                        Case{"d01_samples.d01", 44100, 777}, Case{"v2_slides.d00", 22050, 4096}}) {
    SCOPED_TRACE(c.song + std::string(" ") + std::to_string(c.rate));
    const std::string path = SharedSong(c.song);
    SKIP_WITHOUT(path);
    pellidor_song *plain, *tapped;
    ASSERT_EQ(pellidor_open_file(path.c_str(), c.rate, &plain), PELLIDOR_OK);
    ASSERT_EQ(pellidor_open_file(path.c_str(), c.rate, &tapped), PELLIDOR_OK);
    const std::vector<int16_t> expected = RenderAll(plain);
    std::vector<int16_t> mix(static_cast<size_t>(c.chunk));
    std::vector<std::vector<int16_t>> taps(PELLIDOR_TAP_CHANNELS, std::vector<int16_t>(mix.size()));
    int16_t* table[PELLIDOR_TAP_CHANNELS];
    // The table holds raw pointers into the vectors, so these must not be resized while the loop
    // runs. Each has room for a whole chunk, as the render may fill that much.
    for (int ch = 0; ch < PELLIDOR_TAP_CHANNELS; ++ch) table[ch] = taps[ch].data();
    table[5] = nullptr;  // skipped: channel 5 plays nothing in these songs
    size_t at = 0, worst = 0;
    uint32_t keys = 0;
    bool fmHeard = false, voiceHeard = false;
    int32_t n;
    while ((n = pellidor_render_taps(tapped, mix.data(), c.chunk, table)) > 0) {
      // The bits are gathered over all blocks, since a single reading shows only the keys held at
      // that moment.
      keys |= pellidor_channel_keys(tapped);
      for (int32_t i = 0; i < n; ++i, ++at) {
        // Stops the test before a tapped render that runs too long could read past the end of
        // expected.
        ASSERT_LT(at, expected.size());
        ASSERT_EQ(mix[i], expected[at]) << "sample " << at;
        int32_t fm = 0;
        for (int ch = 0; ch < 9; ++ch) fm += table[ch] ? taps[ch][i] : 0;
        fmHeard |= fm != 0;
        voiceHeard |= taps[9][i] != 0;
        if (c.rate != PELLIDOR_NATIVE_RATE) continue;
        // The FM sum is limited to 16 bits before the sampled voice is added, and the total is
        // limited again. Adding everything first would differ wherever the FM part alone goes
        // over: 40000 - 10000 is 30000, but 32767 - 10000 is 22767.
        const int32_t sum = std::clamp(std::clamp(fm, -32768, 32767) + taps[9][i], -32768, 32767);
        worst = std::max(worst, static_cast<size_t>(std::abs(sum - mix[i])));
      }
    }
    EXPECT_EQ(n, 0);
    EXPECT_EQ(at, expected.size());
    // The mix lacks the low bits the output stage drops, so a difference below 64 is accepted. At
    // other rates worst stays 0 and this says nothing.
    EXPECT_LT(worst, 64u);
    EXPECT_TRUE(fmHeard);
    EXPECT_EQ(voiceHeard, std::string(c.song).ends_with(".d01"));
    EXPECT_NE(keys & 0x1FF, 0u);
    // Bits 0 to 8 belong to the FM channels and bit 9 to the sampled voice, in the order of the
    // taps, so a voice key must appear exactly when the voice's tap has sound.
    EXPECT_EQ((keys >> 9) != 0, voiceHeard);
    // A new subsong keeps the taps going.
    ASSERT_EQ(pellidor_select_subsong(tapped, 0), PELLIDOR_OK);
    // The handle had reached its end, so a full chunk here shows that selecting the subsong
    // restarted it.
    ASSERT_EQ(pellidor_render_taps(tapped, mix.data(), c.chunk, table), c.chunk);
    for (pellidor_song* s : {plain, tapped}) pellidor_close(s);
  }
}
