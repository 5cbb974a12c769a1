// Songs loaded from files, with the companion sample file of a D01 song, in a private temporary
// folder. Byte 0: the song's name (bits 0-1), what stands at the companion's name (bits 2-3: no
// file, the sample bytes, a folder, an empty file), whether the C API opens it (bit 4) and whether
// a folder stands at the song's name (bit 5). Bytes
// 1-2: the song's length; the rest after the song is the sample file. A file must load as the same
// bytes do from memory (through the C API: when it passes the song-or-not test), and take its
// companion exactly when that has the sample-file form.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "check.h"
#include "pellidor/pellidor.h"
#include "sample/sample_file.h"
#include "song/song.h"

namespace {

// Song names and the names their companion takes.
constexpr const char* kNames[4][2] = {
    {"tune.d01", "tune.s01"}, {"TUNE.D01", "TUNE.s01"}, {"tune.d00", nullptr}, {"crooner.d01", "crooner.s01"}};

std::string gFolder;

void Put(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Check(f && std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0);
}

// Removes whatever the last input left at path.
void Clear(const std::string& path) {
  if (std::remove(path.c_str()) != 0) rmdir(path.c_str());
}

// Removes what earlier inputs left at any song's name or any of its companion's candidate names, so
// that no input finds another's sample file.
void ClearAll() {
  for (const auto& names : kNames) {
    Clear(gFolder + "/" + names[0]);
    char candidate[64];
    for (int i = 0; pellidor_sample_file_candidate(names[0], i, candidate, sizeof candidate) > 0; ++i)
      Clear(gFolder + "/" + candidate);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/fuzz_file.XXXXXX";
  Check(mkdtemp(pattern.data()) != nullptr);
  gFolder = pattern;
  std::atexit([] {
    ClearAll();
    rmdir(gFolder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellidor;
  InstallDefaultHooksOnce();
  if (size < 3 || size > 70000) return 0;
  const int which = data[0] & 3, companionKind = data[0] >> 2 & 3;
  const bool api = data[0] & 16, folder = data[0] & 32;
  size_t songSize = static_cast<size_t>(data[1] | data[2] << 8);
  data += 3;
  size -= 3;
  if (songSize > size) songSize = size;
  const uint8_t* samples = data + songSize;
  const size_t samplesSize = size - songSize;

  const std::string song = gFolder + "/" + kNames[which][0];
  ClearAll();
  if (folder) Check(mkdir(song.c_str(), 0700) == 0);
  else Put(song, data, songSize);
  const char* companionName = kNames[which][1];
  const std::string companion = companionName ? gFolder + "/" + companionName : std::string();
  if (companionName) {
    if (companionKind == 1) Put(companion, samples, samplesSize);
    if (companionKind == 2) Check(mkdir(companion.c_str(), 0700) == 0);
    if (companionKind == 3) Put(companion, samples, 0);
  }
  const bool takesSamples = companionName && companionKind == 1 &&
                            IsSampleImage(samples, static_cast<int32_t>(samplesSize));

  Song fromMemory{};
  const int expected = songSize && !folder ? LoadSong(CreateImageFromMemory(data, static_cast<int32_t>(songSize)), &fromMemory,
                                           song.c_str())
                                : LoadUnreadable;
  if (api) {
    pellidor_song* h = nullptr;
    const int r = pellidor_open_file(song.c_str(), 44100, &h);
    // The library takes only what passes the song-or-not test.
    const bool isSong = expected == LoadOk && IsSongImage(data, static_cast<int32_t>(songSize), song.c_str());
    Check(r == (expected == LoadOk && !isSong ? PELLIDOR_ERROR_INVALID : expected) && (r == PELLIDOR_OK) == (h != nullptr));
    if (h) {
      const int source = pellidor_sample_source(h);
      const bool builtIn = which == 3 && !takesSamples;
      Check(source == (takesSamples ? PELLIDOR_SAMPLES_FILE : builtIn ? PELLIDOR_SAMPLES_BUILT_IN : PELLIDOR_SAMPLES_NONE));
      Check(pellidor_subsong_count(h) == fromMemory.header.subsongCount);
      int16_t buffer[2048];
      Check(pellidor_render(h, buffer, 2048) >= 0);
      pellidor_close(h);
    }
  } else {
    Song loaded{};
    Check(LoadSongFile(song.c_str(), &loaded) == expected);
    if (expected == LoadOk) {
      Check(std::memcmp(&loaded.header, &fromMemory.header, sizeof(SongHeader)) == 0);
      Check(loaded.songImage->size == static_cast<int32_t>(songSize) &&
            std::memcmp(loaded.songImage->data, data, songSize) == 0);
      Check((loaded.sampleImage != nullptr) == takesSamples);
      if (takesSamples)
        Check(loaded.sampleImage->size == static_cast<int32_t>(samplesSize) &&
              std::memcmp(loaded.sampleImage->data, samples, samplesSize) == 0);
      BindSong(&loaded, Silent);
      StartSong(&loaded, 0);
      for (int t = 0; t < 100; ++t) TickSong(&loaded);
    }
    ReleaseSong(&loaded);
  }
  ReleaseSong(&fromMemory);
  return 0;
}
