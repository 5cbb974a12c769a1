// Every shared reference song: trace and length equal the reference files, up to the point where the
// reference leaves the outcome open ("oos"). A song whose replay is missing fails, and every reference
// file must have been compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/trace.h"
#include "engine/scan.h"
#include "sample/sample_file.h"

namespace fs = std::filesystem;
using namespace pellidor;

namespace {

// Binary mode keeps line endings as stored. A file that can't be opened yields an empty string,
// not an error.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// getline drops the newline and adds no empty line after a final one, so texts that differ only in
// that last newline give equal lists.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct SharedSong {
  fs::path song;
  std::vector<fs::path> traces;  // NAME.sK.trace
  fs::path length;
};

// A missing directory gives an empty list, which SetUp turns into a skip.
std::vector<SharedSong> FindSongs() {
  std::vector<SharedSong> songs;
  fs::path dir = fs::path(PELLIDOR_SHARED_DIR) / "songs";
  if (!fs::is_directory(dir)) return songs;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    // extension() returns only the last suffix, so "x.d00.s0.trace" and "x.d00.length" are passed
    // over here and found through their song.
    if (ext != ".d00" && ext != ".d01") continue;
    SharedSong s{e.path(), {}, fs::path(e.path().string() + ".length")};
    // Every number is probed, so a gap in the subsong numbers doesn't hide later traces.
    for (int k = 0; k < 256; ++k) {
      fs::path t = e.path().string() + ".s" + std::to_string(k) + ".trace";
      if (fs::exists(t)) s.traces.push_back(t);
    }
    songs.push_back(s);
  }
  // Directory iteration has no specified order; sorting keeps runs and their messages comparable.
  std::sort(songs.begin(), songs.end(), [](auto& a, auto& b) { return a.song < b.song; });
  return songs;
}

// Compares our trace with a reference that may stop at an "oos" line: the line before it holds
// only the writes made up to the open case, so ours must start with it.
void ExpectTraceMatches(const std::string& ours, const std::string& reference, const std::string& label) {
  auto got = Lines(ours), want = Lines(reference);
  size_t stop = want.size();
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i].rfind("oos", 0) == 0) {
      stop = i;
      break;
    }
  const bool open = stop < want.size();
  for (size_t i = 0; i < stop; ++i) {
    // Guards got[i] below. A failed ASSERT leaves only this helper, so the caller goes on with the
    // next trace.
    ASSERT_LT(i, got.size()) << label << ": our trace is shorter";
    if (open && i + 1 == stop) {
      EXPECT_EQ(got[i].substr(0, want[i].size()), want[i]) << label << " line " << i + 1;
    } else {
      ASSERT_EQ(got[i], want[i]) << label << " line " << i + 1;
    }
  }
  if (!open) {
    EXPECT_EQ(got.size(), want.size()) << label;
  }
}

class SharedSongs : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallDefaultHooksOnce();
    songs_ = FindSongs();
    if (songs_.empty()) GTEST_SKIP() << "no shared songs";
  }
  std::vector<SharedSong> songs_;
};

TEST_F(SharedSongs, TracesMatchReference) {
  int compared = 0, references = 0;
  std::map<int, int> perVariant;  // traces compared per replay variant
  for (const SharedSong& s : songs_) {
    references += static_cast<int>(s.traces.size());
    for (const fs::path& t : s.traces) {
      std::string name = t.filename().string();
      // For "x.d00.s12.trace" the last ".s" precedes "12.trace", and stoi stops at the dot, giving
      // 12.
      int subsong = std::stoi(name.substr(name.rfind(".s") + 2));
      Song song{};
      std::string out;
      // Loaded afresh for each trace, so no playing state carries over from one subsong to the
      // next.
      int r = LoadSongFile(s.song.c_str(), &song);
      if (r != LoadOk) {
        // A song that fails to load is still compared: its reference must hold just this line with
        // the same result code.
        out = "load " + std::to_string(r) + "\n";
      } else {
        const bool built = Variant(song.variant).built;
        ++perVariant[song.variant];
        if (built) TraceSong(&song, subsong, 3000, out);
        // Released before the assertion, which returns from the test on failure.
        ReleaseSong(&song);
        ASSERT_TRUE(built) << name << ": its replay variant is not built";
      }
      ExpectTraceMatches(out, ReadText(t), name);
      ++compared;
    }
  }
  EXPECT_EQ(compared, references) << "every reference trace is compared";
  for (const auto& [variant, count] : perVariant) RecordProperty("variant" + std::to_string(variant), count);
}

TEST_F(SharedSongs, LengthsMatchReference) {
  int compared = 0, references = 0;
  for (const SharedSong& s : songs_) {
    if (!fs::exists(s.length)) continue;
    std::string want = ReadText(s.length);
    // An open length has nothing to compare, so it isn't counted as a reference either.
    if (want.rfind("oos", 0) == 0) continue;
    ++references;
    Song song{};
    ASSERT_EQ(LoadSongFile(s.song.c_str(), &song), LoadOk) << s.song.filename() << " has a length but does not load";
    const bool built = Variant(song.variant).built;
    ReleaseSong(&song);
    ASSERT_TRUE(built) << s.song.filename() << ": its replay variant is not built";
    SongHeader header;
    int32_t ticks = ScanSongTicks(s.song.c_str(), &header, 0);
    // Whole seconds, rounded down: 1000 ticks at rate 70 give 14. A zero rate gives 0 instead of
    // dividing by it.
    int32_t seconds = header.tickRate ? ticks / header.tickRate : 0;
    std::string got = "ticks " + std::to_string(ticks) + " rate " + std::to_string(header.tickRate) + " seconds " +
                      std::to_string(seconds) + "\n";
    // Compared as raw text, so here the final newline counts too.
    EXPECT_EQ(got, want) << s.song.filename();
    ++compared;
  }
  EXPECT_EQ(compared, references) << "every reference length is compared";
}

}  // namespace
