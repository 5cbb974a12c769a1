// Real files: song texts in both forms of the extended information and in the classic title, sample
// files by any case of their names and only when regular, ANSI names of any length, and the licence
// in the module's version resource.
#include <cstdio>
#include <string>
#include <vector>

#include "extended_exports.h"
#include "host_player.h"

#include <psapi.h>  // after windows.h

namespace pellidor::wine {
namespace {

// Checks the module against files on disk: texts with control and non-ASCII characters, names
// beyond the usual path length, sample files of awkward kinds, and the licence in the version
// resource. RealFiles calls Init, fills the table of exports and hands it to the steps that need
// it. The playlist is positional: the song with the odd texts, the song that gets copied under
// long names, then optionally a folder of sample-file cases. The sample-file step reads the last
// line of the format text to learn whether samples were found, and also bounds time and peak
// memory.
std::string LastLine(const std::string& text) {
  const size_t at = text.rfind("\r\n");
  return at == std::string::npos ? text : text.substr(at + 2);
}

std::wstring Wide(const std::string& ansi) {
  // Asking for the size first allows names of any length, unlike a fixed buffer. The count
  // includes the terminator, which the final resize drops: "abc" gives 4 and ends as 3. A failed
  // conversion ends as an empty name.
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
  std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide.data(), n);
  wide.resize(wide.size() - 1);
  return wide;
}

// The peak never falls, so the difference of two readings shows growth between them even if the
// memory has been freed since. A failed query gives 0.
size_t PeakMemory() {
  PROCESS_MEMORY_COUNTERS m{};
  m.cb = sizeof m;
  return GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m) ? m.PeakWorkingSetSize : 0;
}

void Texts(const Extended& e, Checks& c, const std::string& song) {
  c.Group("real-files: song texts");
  // The header's control bytes, such as the escape before "[2J", are expected as U+FFFD, written
  // here as EF BF BD. Its other high bytes are read as code page 437: 0x81 becomes ü, 0x82 é.
  const char* const title = "Café Müller £░\xEF\xBF\xBD[2J\xEF\xBF\xBD";
  c.Equal(InfoW(e, WidePath(song), "title"), title, "the title (wide)");
  c.Equal(InfoW(e, WidePath(song), "artist"), "Jürgen \xEF\xBF\xBD]0;pwned\xEF\xBF\xBD", "the artist (wide)");
  c.Equal(InfoW(e, WidePath(song), "comment"), "╔══╗ Line one: naïve\r\nLine two \xEF\xBF\xBD[2J\xEF\xBF\xBD end\r\n",
          "the comment (wide)");
  const std::string ansi = InfoA(e, song, "title");
  // The exact bytes hold for this code page alone. The pound sign has a place in it at A3; the
  // shade character and both U+FFFD become '?'.
  if (GetACP() == 1252)
    c.Equal(ansi, "Caf\xE9 M\xFCller \xA3??[2J?", "the title in code page 1252, '?' for what it lacks");
  for (const char* field : {"title", "artist", "comment"}) {
    bool clean = true;
    // Without the cast a byte such as 0xE9 would be negative where char is signed, and would count
    // as a control character. CR and LF are let through as the comment's line breaks.
    for (const char ch : InfoA(e, song, field)) clean = clean && (static_cast<unsigned char>(ch) >= 0x20 || ch == '\r' || ch == '\n');
    c.Check(clean, "no control character in the ANSI %s (code page %u)", field, GetACP());
  }
  // The classic record's title keeps the header's bytes.
  char classic[512] = "";
  int length = -1;
  Player().record->GetFileInfo(const_cast<char*>(song.c_str()), classic, &length);
  c.Equal(classic, "J\x81rgen \x1b]0;pwned\x07 - Caf\x82 M\x81ller \x9c\xb0\x1b[2J\x07", "the classic title");
}

// folder holds upper.d01 + UPPER.S01, fifo.d01 + a FIFO fifo.s01, sparse.d01 + a 1 GB sparse sparse.s01,
// plain.d01 + plain.s01.
void SampleFiles(const Extended& e, Checks& c, const std::string& folder) {
  c.Group("real-files: sample files");
  const std::string beside = "Samples: the .s01 file beside the song";
  c.Equal(LastLine(InfoA(e, folder + "\\upper.d01", "formatinformation")), beside, "an upper-case sample file");
  // Taken before the first request, so the limit covers both the information and the opening. The
  // unsigned difference stays right if the tick counter wraps.
  const DWORD start = GetTickCount();
  c.Equal(LastLine(InfoA(e, folder + "\\fifo.d01", "formatinformation")), "Samples: none found", "a FIFO");
  Decode fifo;
  void* h = e.open((folder + "\\fifo.d01").c_str(), &fifo.size, &fifo.bitsPerSample, &fifo.channels, &fifo.sampleRate);
  if (c.Check(h != nullptr, "the song beside a FIFO opens for decoding")) e.close(h);
  c.Check(GetTickCount() - start < 5000, "the FIFO is never waited on (%u ms)", static_cast<unsigned>(GetTickCount() - start));

  // Read before the sparse file is first touched, so that loading it counts as growth.
  const size_t before = PeakMemory();
  c.Equal(LastLine(InfoA(e, folder + "\\sparse.d01", "formatinformation")), beside, "a 1 GB sparse sample file");
  Decode plain, sparse;
  for (auto [name, d] : {std::pair{"plain", &plain}, std::pair{"sparse", &sparse}}) {
    void* r = e.open((folder + "\\" + name + ".d01").c_str(), &d->size, &d->bitsPerSample, &d->channels, &d->sampleRate);
    if (!c.Check(r != nullptr, "%s.d01 opens for decoding", name)) return;
    ReadToEnd(e, r, d);
    e.close(r);
  }
  // Two empty decodes would compare equal, hence the separate test for bytes.
  c.Check(!plain.bytes.empty() && plain.bytes == sparse.bytes, "the sparse file's first bytes play as the plain file");
  // The limit is 64 MB, a sixteenth of the sparse file's nominal size, so reading that file whole
  // into memory would exceed it.
  c.Check(PeakMemory() - before < (64u << 20), "memory stays small (peak grew %u KB)",
          static_cast<unsigned>((PeakMemory() - before) / 1024));
}

// A name of exactly length characters for the song: folders of 200 characters under the run's folder.
std::string LongName(const std::string& base, size_t length, const std::string& song) {
  std::string name = base;
  std::wstring prefix = L"\\\\?\\" + Wide(base);
  // Adds a folder while more than 8 characters would remain for the file name. With a base of 20
  // characters and a length of 1030 it adds four, reaching 824; the file then takes 201 times 'n'
  // plus ".d00", and 824 + 1 + 205 = 1030.
  while (name.size() + 1 + 200 + 1 + 8 < length) {
    const std::string part(200, 'f');
    name += "\\" + part;
    prefix += L"\\" + Wide(part);
    // Fails harmlessly when a shorter length has already made the folder.
    CreateDirectoryW(prefix.c_str(), nullptr);
  }
  const std::string file = std::string(length - name.size() - 1 - 4, 'n') + ".d00";
  name += "\\" + file;
  // The copy may fail where the file system cannot hold the name; the caller finds out by looking
  // for the file.
  CopyFileW((L"\\\\?\\" + Wide(song)).c_str(), (prefix + L"\\" + Wide(file)).c_str(), FALSE);
  return name;
}

void LongNames(const Extended& e, Checks& c, const Options& o, const std::string& two) {
  c.Group("real-files: long ANSI names");
  In_Module* r = Player().record;
  for (const size_t length : {size_t{260}, size_t{1030}, size_t{4000}}) {
    c.Group("real-files: an ANSI name of " + std::to_string(length) + " characters");
    const std::string name = LongName(o.folder, length, two);
    c.Equal(static_cast<long long>(name.size()), static_cast<long long>(length), "the name's length");
    // Swaps the last 'n' for an 'x', which keeps both the length and the folder.
    const std::string missing = name.substr(0, name.size() - 5) + "x.d00";
    c.Equal(InfoA(e, missing, "title"), "(0)", "a missing file's title");
    // Where the file system holds the name, the song is found by it.
    const bool exists = GetFileAttributesW((L"\\\\?\\" + Wide(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
    if (exists) c.Equal(InfoA(e, name, "title"), "Two Subsongs", "the title");
    Decode d;
    c.Check(e.open(missing.c_str(), &d.size, &d.bitsPerSample, &d.channels, &d.sampleRate) == nullptr,
            "a missing file does not open for decoding");
    char title[512] = "#";
    // Starts at -1 so that the expected 0 has to come from the module.
    int ms = -1;
    r->GetFileInfo(const_cast<char*>(missing.c_str()), title, &ms);
    c.Equal(ms, 0, "the classic length of a missing file");
    c.Check(r->Play(const_cast<char*>(missing.c_str())) != 0, "a missing file does not play");
    std::printf("%u characters: the file system %s the name\n", static_cast<unsigned>(length), exists ? "holds" : "cannot hold");
  }
}

void Licence(const Options& o, Checks& c) {
  c.Group("real-files: the module's version resource");
  const std::wstring module = Wide(o.plugin);
  DWORD ignored = 0;
  // The size is 0 when there is no version resource; the empty buffer then makes found false. The
  // text found later points into this buffer, so it has to outlive the check.
  std::vector<char> info(GetFileVersionInfoSizeW(module.c_str(), &ignored));
  wchar_t* text = nullptr;
  UINT length = 0;
  const bool found = !info.empty() && GetFileVersionInfoW(module.c_str(), 0, static_cast<DWORD>(info.size()), info.data()) &&
                     VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\LegalCopyright",
                                    reinterpret_cast<void**>(&text), &length);
  c.Check(found && std::wstring(text).find(L"MIT License") != std::wstring::npos, "LegalCopyright names the MIT licence");
}

}  // namespace

// Songs: text.d00, two.d00, then optionally the folder of sample-file cases.
void RealFiles(const Options& o, Checks& c) {
  CallInit();
  Extended e;
  // The steps below index the first two songs without a further test.
  if (!FindExtended(c, &e) || !c.Check(o.songs.size() >= 2, "text.d00 and two.d00 are given")) return;
  Licence(o, c);
  Texts(e, c, o.songs[0]);
  LongNames(e, c, o, o.songs[1]);
  if (o.songs.size() >= 3) SampleFiles(e, c, o.songs[2]);
}

}  // namespace pellidor::wine
