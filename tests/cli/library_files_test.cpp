// The library on real files: converted texts, the song-or-not test of the probe and the opens, the
// sample-file names and bounded, regular-file-only reads of sample files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "cli_support.h"
#include "pellidor/pellidor.h"

using namespace pellidor::testing;
namespace fs = std::filesystem;

namespace {

const std::string kDemo = std::string(PELLIDOR_SOURCE_DIR) + "/examples/demo.d00";
const std::string kTextFixture = std::string(PELLIDOR_SOURCE_DIR) + "/tests/fixtures/text.d00";

// Stores the low 16 bits of value, low byte first, and drops any higher bits. Nothing is
// bounds-checked, so at + 1 must lie inside b: Put16(b, 9, 200) writes 0xC8 at 9 and 0x00 at 10.
void Put16(std::vector<uint8_t>& b, size_t at, unsigned value) {
  b[at] = static_cast<uint8_t>(value);
  b[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The vector comes in by value, so the caller's song stays whole and one good base can serve many
// cases. Bytes are overwritten in place and the size never changes, so at plus the list's length
// must fit.
std::vector<uint8_t> Edited(std::vector<uint8_t> b, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t v : bytes) b[at++] = v;
  return b;
}

// A well-formed old-layout version-0 song: one subsong, one track of one pattern.
std::vector<uint8_t> OldLayout() {
  // Zero-filling also sets byte 0, the version. The header words end before byte 13, so 13 is the
  // lowest offset that does not point back into them.
  std::vector<uint8_t> b(200, 0);
  b[2] = 1;          // one subsong
  Put16(b, 3, 13);   // subsong table
  Put16(b, 5, 60);   // pattern table
  Put16(b, 7, 70);   // instrument table
  // 200 equals the size: an empty text may sit exactly at the end. NonSongs moves it to 201 to get
  // a refusal.
  Put16(b, 9, 200);  // comments: empty, at the end
  Put16(b, 13, 50);  // subsong 0, channel 0: the track at 50
  return b;
}

std::vector<uint8_t> Wave() {
  // Only the tags of the 44-byte header are filled in; its size and format fields stay 0. The 4000
  // samples after it take two bytes each.
  std::vector<uint8_t> b(44 + 2 * 4000, 0);
  std::memcpy(b.data(), "RIFF", 4);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  std::memcpy(b.data() + 36, "data", 4);
  for (size_t i = 0; i < 4000; ++i)
    Put16(b, 44 + 2 * i, static_cast<unsigned>(static_cast<int16_t>(8000 * std::sin(i * 0.05))) & 0xFFFF);
  return b;
}

// Raw signed 16-bit sound from its first sample, 0: bytes 0 and 1 are 0.
std::vector<uint8_t> RawPcm() {
  // Dropping the header leaves sound that begins with sin(0), two zero bytes. It therefore starts
  // like an old-layout song of version 0, and only the checks after the first byte can refuse it.
  std::vector<uint8_t> b = Wave();
  return {b.begin() + 44, b.end()};
}

// A 16 x 16 icon of 32-bit pixels: 00 00 01 00, one entry, the bitmap.
std::vector<uint8_t> Icon() {
  // 22 bytes of directory and entry, a 40-byte bitmap header, 16 x 16 pixels of 4 bytes and a
  // 64-byte mask: 1150 bytes in all.
  std::vector<uint8_t> b(22 + 40 + 16 * 16 * 4 + 64, 0x40);
  const uint8_t head[] = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
  std::memcpy(b.data(), head, sizeof head);
  // The entry's 32-bit size and offset are written as two words each, low word first: 1150 - 22 =
  // 1128 at 14, and 22 at 18. The high words must be cleared because the buffer was filled with
  // 0x40.
  Put16(b, 14, static_cast<unsigned>(b.size() - 22));
  Put16(b, 16, 0);
  Put16(b, 18, 22);
  Put16(b, 20, 0);
  return b;
}

// Grows head to size with fill bytes. A head longer than size would be cut, so size must be at
// least the head's length for the signature to survive.
std::vector<uint8_t> WithHead(std::vector<uint8_t> head, size_t size, uint8_t fill) {
  head.resize(size, fill);
  return head;
}

// The start of a Java runtime's time-zone database, then names and zeros.
std::vector<uint8_t> TimeZones() {
  std::vector<uint8_t> b = {0x01, 0x00, 0x04, 0x54, 0x5A, 0x44, 0x42, 0x00, 0x01, 0x00, 0x05};
  const std::string text = "2024a\x02\x55\x00\x0e" "Africa/Abidjan\x00\x0c" "Africa/Accra";
  b.insert(b.end(), text.begin(), text.end());
  b.resize(4000, 0);
  return b;
}

// The sample-file form: the signature, "Creative Voice File" at 64.
std::vector<uint8_t> SampleFile(const std::vector<uint8_t>& demo) {
  // The first six bytes are taken from a real song, so the signature matches and the refusal has
  // to come from what follows it.
  std::vector<uint8_t> b(demo.begin(), demo.begin() + 6);
  b.resize(500, 0);
  std::memcpy(b.data() + 64, "Creative Voice File", 19);
  return b;
}

// One refused input. The text is appended to each failure message, since the cases share one loop
// and could not be told apart otherwise.
struct NonSong {
  const char* what;
  std::vector<uint8_t> bytes;
};

// Most cases start from a song the probe accepts and spoil one field, so that a refusal points at
// the check for that field. The offsets are written through Put16, so demo has to be smaller than
// 64 KB for size + 1 to be stored whole.
std::vector<NonSong> NonSongs(const std::vector<uint8_t>& demo) {
  const size_t size = demo.size();
  std::vector<uint8_t> cut = demo;
  Put16(cut, 109, static_cast<unsigned>(size + 1));
  std::vector<uint8_t> table = demo;
  // The offset itself is inside the file, but only 16 bytes follow it. A check of the offset alone
  // would let this through; the table's extent has to be checked too.
  Put16(table, 107, static_cast<unsigned>(size - 16));
  std::vector<uint8_t> oldTrack = OldLayout();
  // 199 is the last byte of the 200, so the track starts inside the file and has a single byte
  // left.
  Put16(oldTrack, 13, 199);
  std::vector<uint8_t> oldInHeader = OldLayout();
  // 7 falls among the header words at 3 to 12, where no table can start.
  Put16(oldInHeader, 5, 7);
  return {
      {"4 KB of zeros", std::vector<uint8_t>(4096, 0)},
      {"a tick rate of 0", Edited(demo, 8, {0})},
      {"no subsong", Edited(demo, 9, {0})},
      {"a subsong table running past the end", table},
      {"a pattern table past the end", cut},
      {"the time-zone database", TimeZones()},
      {"an old layout version 1 at 0 Hz", Edited(OldLayout(), 0, {1, 0})},
      {"an old layout without subsongs", Edited(OldLayout(), 2, {0})},
      {"an old layout pointing into its header words", oldInHeader},
      {"an old layout whose comments lie past the end", Edited(OldLayout(), 9, {201, 0})},
      {"an old layout whose track lies past the end", oldTrack},
      {"an old layout larger than a song can be", WithHead(OldLayout(), 300000, 0)},
      {"a WAV file", Wave()},
      {"raw 16-bit sound", RawPcm()},
      {"unsigned 8-bit silence", std::vector<uint8_t>(3000, 0x80)},
      {"an icon", Icon()},
      {"a PNG image", WithHead({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}, 600, 0)},
      {"a TrueType font", WithHead({0, 1, 0, 0, 0, 12, 0, 128, 0, 3, 0, 32}, 2000, 0)},
      {"an MP4 file", WithHead({0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'}, 3000, 0)},
      {"a D01 sample file", SampleFile(demo)},
  };
}

// Opens at 44100 Hz and passes the result code out through result. The handle starts as a non-null
// value, so a null return shows that the library itself wrote null on failure. On success the
// caller must close it.
pellidor_song* OpenMemory(const std::vector<uint8_t>& bytes, const char* name, int* result) {
  pellidor_song* s = reinterpret_cast<pellidor_song*>(&s);  // a caller's stale value is cleared
  *result = pellidor_open_memory(bytes.data(), bytes.size(), name, 44100, &s);
  return s;
}

// A folder that does not exist is passed over, so the list can be empty and the caller has to deal
// with that. Extensions are compared as written: a file ending in .D00 is not picked up.
std::vector<std::string> SharedAndCorpusSongs() {
  std::vector<std::string> songs;
  for (const char* folder : {"/songs", "/corpus"}) {
    const fs::path dir = std::string(PELLIDOR_SHARED_DIR) + folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".d00" || ext == ".d01") songs.push_back(e.path().string());
    }
  }
  // A directory iterator gives its entries in no fixed order; sorting makes each run visit the
  // songs alike.
  std::sort(songs.begin(), songs.end());
  return songs;
}

// Collects samples until render returns 0 or a negative value. Only the first n of the buffer are
// kept, because the last block is usually short.
std::vector<int16_t> RenderAll(pellidor_song* s) {
  std::vector<int16_t> out, buffer(4096);
  for (int32_t n; (n = pellidor_render(s, buffer.data(), 4096)) > 0;) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  return out;
}

// Resident memory in bytes.
int64_t Resident() {
  // The second field of statm is the resident set in pages, hence the multiplication by the page
  // size. If the file cannot be read the result is 0.
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

// Anything left by an earlier run is deleted first, so a test sees only the files it puts there
// itself. The path comes back without a trailing slash.
std::string Folder(const std::string& name) {
  const std::string dir = TempPath(name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

TEST(LibraryFiles, TextsAreUtf8FromCodePage437AndTheRawBytesStayAvailable) {
  pellidor_song* s;
  ASSERT_EQ(pellidor_open_file(kTextFixture.c_str(), 44100, &s), PELLIDOR_OK);
  // Byte 0x82 of code page 437 becomes é, while the control bytes ESC and BEL become U+FFFD, so
  // the sequence reaches a terminal as plain text. In the comments CR LF also turns into a single
  // LF.
  EXPECT_STREQ(pellidor_title(s), "Café Müller £░\xEF\xBF\xBD[2J\xEF\xBF\xBD");
  EXPECT_STREQ(pellidor_author(s), "Jürgen \xEF\xBF\xBD]0;pwned\xEF\xBF\xBD");
  EXPECT_STREQ(pellidor_comments(s), "╔══╗ Line one: naïve\nLine two \xEF\xBF\xBD[2J\xEF\xBF\xBD end\n");
  EXPECT_STREQ(pellidor_raw_title(s), "Caf\x82 M\x81ller \x9c\xb0\x1b[2J\x07");
  EXPECT_STREQ(pellidor_raw_author(s), "J\x81rgen \x1b]0;pwned\x07");
  EXPECT_STREQ(pellidor_raw_comments(s), "\xc9\xcd\xcd\xbb Line one: na\x8bve\r\nLine two \x1b[2J\x07 end\r\n");
  // The cast matters: where char is signed, the bytes of a UTF-8 sequence are negative and would
  // fail the comparison with 0x20. A line feed is the one control character let through.
  for (const char* text : {pellidor_title(s), pellidor_author(s), pellidor_comments(s)})
    for (const char* p = text; *p; ++p) EXPECT_TRUE(static_cast<unsigned char>(*p) >= 0x20 || *p == '\n') << text;
  pellidor_close(s);
  // Blank texts take the loader's defaults in both forms; a null handle gives empty texts.
  std::vector<uint8_t> blank = ReadFile(kDemo);
  // Bytes 11 to 74 cover both the title and the author, so one fill blanks the two texts.
  std::fill(blank.begin() + 11, blank.begin() + 75, ' ');
  int r;
  s = OpenMemory(blank, nullptr, &r);
  ASSERT_EQ(r, PELLIDOR_OK);
  EXPECT_STREQ(pellidor_title(s), "Untitled");
  EXPECT_STREQ(pellidor_raw_author(s), "Unknown Composer");
  pellidor_close(s);
  for (const auto call : {pellidor_title, pellidor_author, pellidor_comments, pellidor_raw_title, pellidor_raw_author,
                          pellidor_raw_comments})
    EXPECT_STREQ(call(nullptr), "");
}

TEST(LibraryFiles, NonSongsAreRefusedByTheProbeAndEveryOpen) {
  const std::vector<uint8_t> demo = ReadFile(kDemo);
  // Both unedited bases must pass first. If they did not, the refusals below would prove nothing
  // about the edited fields.
  ASSERT_EQ(pellidor_probe(demo.data(), demo.size(), nullptr), 1);
  ASSERT_EQ(pellidor_probe(OldLayout().data(), OldLayout().size(), nullptr), 1);
  const std::string path = TempPath("nonsong.d00");
  for (const NonSong& c : NonSongs(demo)) {
    EXPECT_EQ(pellidor_probe(c.bytes.data(), c.bytes.size(), nullptr), 0) << c.what;
    // A D01 name makes the probe take any version number, so each case is tried under that name
    // too: the laxer rule must not let it in.
    EXPECT_EQ(pellidor_probe(c.bytes.data(), c.bytes.size(), "x.d01"), 0) << c.what;
    int r;
    EXPECT_EQ(OpenMemory(c.bytes, "x.d00", &r), nullptr) << c.what;
    EXPECT_EQ(r, PELLIDOR_ERROR_INVALID) << c.what;
    // The same path is rewritten for each case, which sends identical bytes through the file open
    // as well as the memory open.
    WriteFile(path, c.bytes);
    pellidor_song* s = nullptr;
    EXPECT_EQ(pellidor_open_file(path.c_str(), 44100, &s), PELLIDOR_ERROR_INVALID) << c.what;
    EXPECT_EQ(s, nullptr) << c.what;
  }
  std::remove(path.c_str());
  EXPECT_STREQ(pellidor_error_message(PELLIDOR_ERROR_INVALID), "not a D00 or D01 song");
}

TEST(LibraryFiles, NoEffectOrSampleTableIsNotAnOffsetOutsideTheFile) {
  // 0xFFFF stands for no table: such a song opens and plays.
  const std::vector<uint8_t> demo = ReadFile(kDemo);
  for (const char* name : {"x.d00", "x.d01"}) {
    std::vector<uint8_t> none = demo;
    // Two neighbouring words become 0xFFFF. A plain bounds check would refuse 65535 in any smaller
    // file, so this value has to be exempt from it.
    none[115] = none[116] = none[117] = none[118] = 0xFF;
    int r;
    pellidor_song* s = OpenMemory(none, name, &r);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(pellidor_probe(none.data(), none.size(), name), 1) << name;
    int16_t buffer[4096];
    EXPECT_EQ(pellidor_render(s, buffer, 4096), 4096) << name;
    pellidor_close(s);
  }
}

TEST(LibraryFiles, RandomOldLayoutShapedBytesAreNotSongs) {
  // A first byte of 0 or 1 and header words that point inside the file; the rest is noise.
  std::mt19937 random(20);
  int taken = 0;
  for (int k = 0; k < 4000; ++k) {
    // Sizes run from 132 to 8131. A file of 131 bytes would be refused for its length alone and
    // test nothing else.
    std::vector<uint8_t> b(132 + random() % 8000);
    for (uint8_t& v : b) v = static_cast<uint8_t>(random());
    b[0] = static_cast<uint8_t>(k & 1);
    // Each word lands between 13 and size - 1, past the header words and inside the file. Checks
    // on these offsets alone would accept the noise, so the refusal must come from what they point
    // at.
    for (size_t at = 3; at < 13; at += 2) Put16(b, at, static_cast<unsigned>(13 + random() % (b.size() - 13)));
    // The probe answers 1 or 0, so the sum counts the inputs wrongly taken for songs.
    taken += pellidor_probe(b.data(), b.size(), nullptr);
  }
  EXPECT_EQ(taken, 0);
}

TEST(LibraryFiles, EverySharedSongOpensUnderItsNameAndRenamed) {
  const std::vector<std::string> songs = SharedAndCorpusSongs();
  if (songs.empty()) GTEST_SKIP() << "no shared songs";
  const std::string dir = Folder("renamed");
  for (const std::string& song : songs) {
    const std::vector<uint8_t> bytes = ReadFile(song);
    const std::string name = fs::path(song).filename().string();
    EXPECT_EQ(pellidor_probe(bytes.data(), bytes.size(), name.c_str()), 1) << name;
    EXPECT_EQ(pellidor_probe(bytes.data(), bytes.size(), nullptr), 1) << name;
    pellidor_song* s;
    ASSERT_EQ(pellidor_open_file(song.c_str(), 44100, &s), PELLIDOR_OK) << name;
    pellidor_close(s);
    // No extension, an unrelated one and another format's: the open must go by the content, not by
    // the name.
    for (const char* renamed : {"song.bin", "SONG", "song.mp3"}) {
      WriteFile(dir + "/" + renamed, bytes);
      ASSERT_EQ(pellidor_open_file((dir + "/" + renamed).c_str(), 44100, &s), PELLIDOR_OK) << name << " as " << renamed;
      pellidor_close(s);
    }
  }
  fs::remove_all(dir);
}

TEST(LibraryFiles, SampleFileCandidatesInOrder) {
  struct Case {
    const char* song;
    std::vector<std::string> names;
  } cases[] = {
      {"tune.d01", {"tune.s01", "tune.S01", "TUNE.S01"}},
      {"TUNE.D01", {"TUNE.s01", "TUNE.S01", "tune.s01"}},
      {"dir/Mixed.D01", {"dir/Mixed.s01", "dir/Mixed.S01", "dir/MIXED.S01", "dir/mixed.s01"}},
      {"C:\\Music\\Tune.d01", {"C:\\Music\\Tune.s01", "C:\\Music\\Tune.S01", "C:\\Music\\TUNE.S01",
                                "C:\\Music\\tune.s01"}},
      {"Caf\xC3\xA9.d01", {"Caf\xC3\xA9.s01", "Caf\xC3\xA9.S01", "CAF\xC3\xA9.S01", "caf\xC3\xA9.s01"}},
      {"x01", {"s01", "S01"}},
      {"ab", {}},
      {"", {}},
  };
  char buffer[64];
  for (const Case& c : cases) {
    std::vector<std::string> got;
    // The call returns 0 past the last candidate, which ends the loop, and it must also empty the
    // buffer. Otherwise the previous name would still be there for the check below.
    for (int k = 0; pellidor_sample_file_candidate(c.song, k, buffer, sizeof buffer) > 0; ++k) got.push_back(buffer);
    EXPECT_EQ(got, c.names) << c.song;
    EXPECT_EQ(buffer[0], '\0') << c.song;  // past the last: an empty name
  }
  EXPECT_EQ(pellidor_sample_file_candidate(nullptr, 0, buffer, sizeof buffer), 0u);
  EXPECT_EQ(pellidor_sample_file_candidate("tune.d01", -1, buffer, sizeof buffer), 0u);
  // Cut to the buffer, the whole length returned; index 0 is pellidor_sample_file_name's.
  EXPECT_EQ(pellidor_sample_file_candidate("tune.d01", 2, buffer, 4), 8u);
  EXPECT_STREQ(buffer, "TUN");
  // With no buffer the call still returns the full length, 8, so a caller can ask how much room is
  // needed.
  EXPECT_EQ(pellidor_sample_file_candidate("tune.d01", 1, nullptr, 0), 8u);
  char first[64];
  pellidor_sample_file_name("Some/Song.D01", first, sizeof first);
  pellidor_sample_file_candidate("Some/Song.D01", 0, buffer, sizeof buffer);
  EXPECT_STREQ(first, buffer);
}

TEST(LibraryFiles, SampleFilesAreFoundByEveryCandidateAndOnlyRegularFilesAreRead) {
  const std::string song = SharedSong("d01_samples.d01"), samples = SharedSong("d01_samples.s01");
  SKIP_WITHOUT(song);
  const std::vector<uint8_t> songBytes = ReadFile(song), sampleBytes = ReadFile(samples);
  pellidor_song* s;
  ASSERT_EQ(pellidor_open_file(song.c_str(), 44100, &s), PELLIDOR_OK);
  ASSERT_EQ(pellidor_sample_source(s), PELLIDOR_SAMPLES_FILE);
  // The song played with its own sample file is the reference: a case that finds the samples under
  // another name must give exactly these samples.
  const std::vector<int16_t> expected = RenderAll(s);
  pellidor_close(s);
  // The underscore keeps the enumerator from hiding the function Folder, which the loop below
  // calls.
  enum Kind { Regular, Fifo, Folder_, Sparse };
  struct Case {
    const char* what;
    const char* song;
    std::vector<std::pair<const char*, Kind>> files;
    int source;
  } cases[] = {
      {"upper-case names", "TUNE.D01", {{"TUNE.S01", Regular}}, PELLIDOR_SAMPLES_FILE},
      {"an upper-case sample file", "tune.d01", {{"TUNE.S01", Regular}}, PELLIDOR_SAMPLES_FILE},
      {"an upper-case extension", "Tune.d01", {{"Tune.S01", Regular}}, PELLIDOR_SAMPLES_FILE},
      {"a FIFO", "tune.d01", {{"tune.s01", Fifo}}, PELLIDOR_SAMPLES_NONE},
      {"a FIFO before a file", "tune.d01", {{"tune.s01", Fifo}, {"TUNE.S01", Regular}}, PELLIDOR_SAMPLES_FILE},
      {"a folder", "tune.d01", {{"tune.s01", Folder_}}, PELLIDOR_SAMPLES_NONE},
      {"a 1 GB sparse file", "tune.d01", {{"tune.s01", Sparse}}, PELLIDOR_SAMPLES_FILE},
  };
  for (const Case& c : cases) {
    // The folder is emptied for each case; a sample file left from the previous one would be found
    // and change the result.
    const std::string dir = Folder("samples");
    WriteFile(dir + "/" + c.song, songBytes);
    for (const auto& [name, kind] : c.files) {
      const std::string path = dir + "/" + name;
      if (kind == Fifo) {
        // Nobody writes to this FIFO, so a plain blocking open for reading would wait forever and
        // hang the test.
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      }
      if (kind == Folder_) fs::create_directory(path);
      if (kind == Regular || kind == Sparse) WriteFile(path, sampleBytes);
      if (kind == Sparse) {
        // Extends the file to 1 GiB without writing data. The real samples stay at its start, so
        // the song must still find them while most of the file goes unread.
        ASSERT_EQ(truncate(path.c_str(), int64_t{1} << 30), 0);
      }
    }
    const int64_t before = Resident();
    ASSERT_EQ(pellidor_open_file((dir + "/" + c.song).c_str(), 44100, &s), PELLIDOR_OK) << c.what;
    EXPECT_LT(Resident() - before, int64_t{8} << 20) << c.what;  // at most 128 KiB of a sample file is read
    EXPECT_EQ(pellidor_sample_source(s), c.source) << c.what;
    if (c.source == PELLIDOR_SAMPLES_FILE) {
      EXPECT_TRUE(RenderAll(s) == expected) << c.what;
    }
    pellidor_close(s);
    fs::remove_all(dir);
  }
}

TEST(LibraryFiles, TheVgmTagHoldsTheConvertedTextsInUtf16) {
  pellidor_song* s;
  ASSERT_EQ(pellidor_open_file(kTextFixture.c_str(), 44100, &s), PELLIDOR_OK);
  // The first call, without a buffer, returns the size; the second must write exactly that many
  // bytes. The vector owns the result, so the song can be closed before it is read.
  std::vector<uint8_t> vgm(static_cast<size_t>(pellidor_vgm(s, nullptr, 0)));
  ASSERT_EQ(pellidor_vgm(s, vgm.data(), static_cast<int32_t>(vgm.size())), static_cast<int32_t>(vgm.size()));
  pellidor_close(s);
  // The offset stored at 0x14 counts from its own position, so 0x14 is added to get a place in the
  // file.
  size_t at = 0x14 + Le(vgm, 0x14);
  ASSERT_EQ(std::string(vgm.begin() + static_cast<long>(at), vgm.begin() + static_cast<long>(at) + 4), "Gd3 ");
  std::vector<std::u16string> texts(1);
  // Skips the tag's 12 bytes of signature, version and length. The strings follow as
  // zero-terminated UTF-16: each zero unit starts a new entry, and the loop stops after the
  // eleventh terminator. Entry 0 is the title, 6 the author and 10 the notes.
  for (at += 12; at + 1 < vgm.size() && texts.size() <= 11; at += 2) {
    const auto unit = static_cast<char16_t>(Le(vgm, at, 2));
    if (unit) texts.back() += unit;
    else texts.emplace_back();
  }
  ASSERT_GE(texts.size(), 11u);
  EXPECT_EQ(texts[0], u"Café Müller £░\uFFFD[2J\uFFFD");
  EXPECT_EQ(texts[6], u"Jürgen \uFFFD]0;pwned\uFFFD");
  EXPECT_EQ(texts[10], u"╔══╗ Line one: naïve\nLine two \uFFFD[2J\uFFFD end\n");
}
