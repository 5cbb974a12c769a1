// The Audacious input plug-in: D00 and D01 songs through libpellidor, one playlist entry per subsong.
#include <libaudcore/audstrings.h>
#include <libaudcore/hook.h>
#include <libaudcore/playlist.h>
#include <libaudcore/plugin.h>
#include <libaudcore/plugins.h>
#include <libaudcore/preferences.h>
#include <libaudcore/runtime.h>

#include <string>

#include "pellidor/pellidor.h"

class PellidorPlugin;
extern PellidorPlugin aud_plugin_instance;

namespace {

constexpr const char* kSection = "pellidor";
constexpr const char* const kDefaults[] = {"sample_rate", "44100", "loop_count", "2", nullptr};
constexpr const char* const kExtensions[] = {"d00", "d01", nullptr};
constexpr const char* const kMimes[] = {"audio/x-d00", nullptr};
// The library's test is strict (a signature, or an old-layout header whose tables all lie in the
// file): it is asked before the decoders of weaker tests, such as the MPEG plug-in's.
constexpr int kProbePriority = 0;
constexpr int kBlockFrames = 2048;

// An open song that closes itself.
class Song {
 public:
  Song() = default;
  Song(const Song&) = delete;
  Song& operator=(const Song&) = delete;
  ~Song() { pellidor_close(song_); }
  pellidor_song** out() { return &song_; }
  pellidor_song* get() const { return song_; }

 private:
  pellidor_song* song_ = nullptr;
};

// A playlist URI split into the file's URI and its subsong (0 when the URI names none: the first).
struct Entry {
  String uri;
  int subsong;
};

Entry ParseEntry(const char* filename) {
  const char* sub = nullptr;
  int number = 0;
  uri_parse(filename, nullptr, nullptr, &sub, &number);
  return {String(str_copy(filename, sub - filename)), number > 0 ? number - 1 : 0};
}

Index<char> ReadUpTo(VFSFile& file, int limit) {
  Index<char> bytes;
  char chunk[4096];
  while (bytes.len() < limit) {
    const int64_t n = file.fread(chunk, 1, aud::min<int64_t>(sizeof chunk, limit - bytes.len()));
    if (n <= 0) break;
    bytes.insert(chunk, -1, static_cast<int>(n));
  }
  return bytes;
}

// A song file is never larger than the library's bound: one byte more tells a file too large.
Index<char> ReadSongBytes(VFSFile& file) { return ReadUpTo(file, PELLIDOR_MAX_SONG_BYTES + 1); }

// Opens the song a VFS file holds. The library takes the decoded URI as the song's name: a .d01
// name makes a D01 song, and a name with a folder may pick a built-in sample file.
bool OpenSong(const char* uri, VFSFile& file, int rate, Song& song) {
  const Index<char> bytes = ReadSongBytes(file);
  if (bytes.len() == 0 || bytes.len() > PELLIDOR_MAX_SONG_BYTES) return false;
  return pellidor_open_memory(bytes.begin(), bytes.len(), str_decode_percent(uri), rate, song.out()) == PELLIDOR_OK;
}

std::string Candidate(const char* uri, int index) {
  std::string name(pellidor_sample_file_candidate(uri, index, nullptr, 0), '\0');
  if (!name.empty()) pellidor_sample_file_candidate(uri, index, name.data(), name.size() + 1);
  return name;
}

// Gives a D01 song its sample file: the library's candidate names beside it, in order, through the
// VFS so any URI scheme works. Only a regular file is opened (a FIFO would block), and of it only
// what the library can use is read.
void AttachCompanion(const char* uri, pellidor_song* song) {
  if (!pellidor_is_d01(song)) return;
  const std::string first = Candidate(uri, 0);
  for (int i = 0; pellidor_sample_source(song) != PELLIDOR_SAMPLES_FILE; ++i) {
    const std::string name = Candidate(uri, i);
    if (name.empty()) break;
    if (!VFSFile::test_file(name.c_str(), VFS_IS_REGULAR)) continue;
    VFSFile file(name.c_str(), "r");
    if (!file) continue;
    const Index<char> bytes = ReadUpTo(file, PELLIDOR_MAX_SAMPLE_BYTES);
    if (bytes.len() > 0 && pellidor_attach_samples(song, bytes.begin(), bytes.len()) != PELLIDOR_OK)
      AUDWARN("%s is not a sample file.\n", name.c_str());
  }
  if (pellidor_sample_source(song) == PELLIDOR_SAMPLES_NONE)
    AUDWARN("No samples for %s: looked for %s; the sampled voice stays silent.\n", uri, first.c_str());
}

int SampleRate() {
  const int rate = aud_get_int(kSection, "sample_rate");
  return rate >= PELLIDOR_MIN_RATE && rate <= PELLIDOR_MAX_RATE ? rate : 44100;
}

int LoopCount() { return aud_get_int(kSection, "loop_count"); }

// A new loop count changes every entry's length: the playlists read our entries again.
void RefreshLengths() {
  static int shown = -1;
  if (LoopCount() == shown) return;
  const bool first = shown < 0;
  shown = LoopCount();
  if (first) return;
  PluginHandle* ours = aud_plugin_by_header(&aud_plugin_instance);
  for (int p = 0; p < Playlist::n_playlists(); ++p) {
    const Playlist playlist = Playlist::by_index(p);
    for (int i = 0; i < playlist.n_entries(); ++i)
      if (playlist.entry_decoder(i, Playlist::NoWait) == ours) Playlist::rescan_file(playlist.entry_filename(i));
  }
}
// The settings window calls RefreshLengths; a change made elsewhere (audtool config-set) is seen
// within a second.
void WatchLoopCount(void*) { RefreshLengths(); }

// "Title 2/5" when the file holds several subsongs, else the title alone.
StringBuf TitleText(pellidor_song* song, int subsong) {
  const int count = pellidor_subsong_count(song);
  if (count < 2) return str_copy(pellidor_title(song));
  return str_printf("%s %d/%d", pellidor_title(song), subsong + 1, count);
}

StringBuf CodecText(pellidor_song* song) {
  if (pellidor_is_d01(song)) return str_copy("EdLib D01");
  return str_printf("EdLib D00 version %d", pellidor_version(song));
}

constexpr ComboItem kRates[] = {ComboItem("11025", 11025), ComboItem("22050", 22050), ComboItem("44100", 44100),
                                ComboItem("48000", 48000)};
constexpr PreferencesWidget kWidgets[] = {
    WidgetCombo("Sample Rate", WidgetInt(kSection, "sample_rate"), {{kRates}, nullptr}),
    WidgetSpin("Play", WidgetInt(kSection, "loop_count", RefreshLengths), {1, 10, 1, "time(s)"}),
};
constexpr PluginPreferences kPreferences = {{kWidgets}, nullptr, nullptr, nullptr};

constexpr const char kAbout[] =
    "Plays EdLib's D00 and D01 songs, OPL2 FM music, with its own YM3812 emulator.\n"
    "Each subsong of a file is an entry of its own.";

}  // namespace

class PellidorPlugin : public InputPlugin {
 public:
  constexpr PellidorPlugin()
      : InputPlugin({"Pellidor! .D00 File Player", "pellidor", kAbout, &kPreferences, 0},
                    InputInfo(FlagSubtunes).with_exts(kExtensions).with_mimes(kMimes).with_priority(kProbePriority)) {}

  bool init() override {
    aud_config_set_defaults(kSection, kDefaults);
    RefreshLengths();
    timer_add(TimerRate::Hz1, WatchLoopCount);
    return true;
  }

  void cleanup() override { timer_remove(TimerRate::Hz1, WatchLoopCount); }

  bool is_our_file(const char* filename, VFSFile& file) override {
    const Index<char> bytes = ReadSongBytes(file);
    return pellidor_probe(bytes.begin(), bytes.len(), str_decode_percent(ParseEntry(filename).uri)) == 1;
  }

  bool read_tag(const char* filename, VFSFile& file, Tuple& tuple, Index<char>*) override {
    const Entry entry = ParseEntry(filename);
    Song song;
    if (!OpenSong(entry.uri, file, SampleRate(), song)) return false;
    pellidor_song* s = song.get();
    const int count = pellidor_subsong_count(s);
    if (entry.subsong > 0 && entry.subsong >= count) return false;
    pellidor_set_loop_count(s, LoopCount());
    tuple.set_str(Tuple::Title, TitleText(s, entry.subsong));
    tuple.set_str(Tuple::Artist, pellidor_author(s));
    if (*pellidor_comments(s)) tuple.set_str(Tuple::Comment, pellidor_comments(s));
    tuple.set_int(Tuple::Length, pellidor_subsong_length_ms(s, entry.subsong));
    tuple.set_str(Tuple::Codec, CodecText(s));
    tuple.set_str(Tuple::Quality, "sequenced");
    tuple.set_int(Tuple::Channels, 1);
    if (count > 1) tuple.set_subtunes(static_cast<short>(count), nullptr);
    return true;
  }

  bool play(const char* filename, VFSFile& file) override {
    const Entry entry = ParseEntry(filename);
    const int rate = SampleRate();
    Song song;
    if (!OpenSong(entry.uri, file, rate, song)) return false;
    pellidor_song* s = song.get();
    AttachCompanion(entry.uri, s);
    if (entry.subsong > 0 && pellidor_select_subsong(s, entry.subsong) != PELLIDOR_OK) return false;
    open_audio(FMT_S16_NE, rate, 1);
    int loops = -1;
    int16_t block[kBlockFrames];
    while (!check_stop()) {
      // A loop count changed in the settings reaches the running song, and the seek bar with it.
      if (LoopCount() != loops) {
        loops = LoopCount();
        pellidor_set_loop_count(s, loops);
        Tuple tuple = get_playback_tuple();
        tuple.set_int(Tuple::Length, pellidor_subsong_length_ms(s, entry.subsong));
        set_playback_tuple(std::move(tuple));
      }
      const int seek = check_seek();
      if (seek >= 0) pellidor_seek(s, seek);
      const int32_t n = pellidor_render(s, block, kBlockFrames);
      if (n <= 0) break;
      write_audio(block, n * static_cast<int>(sizeof block[0]));
      pellidor_prepare_seeks(s, n * PELLIDOR_PREPARE_PER_FRAME);
    }
    return true;
  }
};

__attribute__((visibility("default"))) PellidorPlugin aud_plugin_instance;
