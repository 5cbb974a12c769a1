// The documents show the help as the command prints it: README's overview and docs/usage.md's block
// for each subcommand; the man page names every option.
#include <gtest/gtest.h>

#include "cli_support.h"
#include "song_fixture.h"

using namespace pellidor::testing;

namespace {

const char* const kSubcommands[] = {"render", "play", "vgm", "midi", "info", "trace", "length", "opl"};

// The fenced block that follows the line `marker` in text, or empty.
std::string BlockAfter(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker + "\n```text\n");
  if (at == std::string::npos) return {};
  const size_t begin = at + marker.size() + 9, end = text.find("```\n", begin);
  return end == std::string::npos ? std::string() : text.substr(begin, end - begin);
}

// The option names (--long or -s) at the start of the help's option lines.
std::vector<std::string> Options(const std::string& help) {
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = help.find("\n  -", at)) != std::string::npos) {
    at += 3;
    const size_t end = help.find_first_of(" \n", at);
    names.push_back(help.substr(at, end - at));
  }
  return names;
}

TEST(Docs, UsageAndReadmeShowTheHelpExactly) {
  const std::string usage = ReadText(std::string(PELLIDOR_SOURCE_DIR) + "/docs/usage.md");
  const std::string readme = ReadText(std::string(PELLIDOR_SOURCE_DIR) + "/README.md");
  const std::string man = ReadText(std::string(PELLIDOR_SOURCE_DIR) + "/docs/pellidor.1");
  const CommandResult top = RunCommand("--help");
  EXPECT_EQ(BlockAfter(readme, "<!-- pellidor --help -->"), top.out);
  for (const char* sub : kSubcommands) {
    const CommandResult help = RunCommand(std::string(sub) + " --help");
    ASSERT_EQ(help.exit, 0) << sub;
    EXPECT_EQ(BlockAfter(usage, std::string("<!-- pellidor ") + sub + " --help -->"), help.out) << sub;
    for (const std::string& option : Options(help.out)) {
      if (option == "-h,--help") continue;
      // The man page writes dashes as \-.
      std::string escaped;
      for (char ch : option.substr(0, option.find(','))) escaped += ch == '-' ? std::string("\\-") : std::string(1, ch);
      EXPECT_NE(man.find(escaped), std::string::npos) << sub << " " << option;
    }
  }
}

// The indented command lines of a document that start with "pellidor ", comments cut.
std::vector<std::string> Examples(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while ((at = text.find("\n    pellidor ", at)) != std::string::npos) {
    at += 5;
    std::string line = text.substr(at, text.find('\n', at) - at);
    if (const size_t hash = line.find("  #"); hash != std::string::npos) line.resize(hash);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(Docs, TheExamplesWorkWhenPasted) {
  const std::string d01 = SharedSong("d01_samples.d01");
  SKIP_WITHOUT(d01);
  // A folder as the examples take it: song.d00, song.d01 and a music folder.
  const std::string dir = TempPath("examples");
  std::system(("rm -rf " + dir + " && mkdir -p " + dir + "/music").c_str());
  // A song of a second (the examples are about the command line, not the music).
  pellidor::testing::SongFixture f(4, 70);
  f.Instrument({0xF1, 0x53, 0x05, 0x01, 0x00, 0xF2, 0x74, 0x1C, 0x01, 0x00, 0x06});
  f.Track(0, 0, 64, 0, {static_cast<uint16_t>(f.Pattern({0x0130, 0x0134, 0x0137, 0x0130, 0x0134, 0x0137, 0xFFFF})), 0xFFFF, 0});
  for (const char* to : {"/song.d00", "/music/demo.d00"}) WriteFile(dir + to, f.Build());
  for (const char* to : {"/song.d01", "/music/tune.d01"}) WriteFile(dir + to, ReadFile(d01));
  std::vector<std::string> examples;
  for (const char* document : {"/README.md", "/docs/usage.md"})
    for (const std::string& line : Examples(ReadText(std::string(PELLIDOR_SOURCE_DIR) + document)))
      examples.push_back(line);
  ASSERT_GE(examples.size(), 8u);
  for (const std::string& line : examples) {
    // play needs a device: without one it still takes the line and says so.
    const bool play = line.rfind("pellidor play", 0) == 0;
    const CommandResult r = RunScript("cd " + dir + "\npellidor() { SDL_AUDIODRIVER=none $P \"$@\"; }\n" +
                                      "aplay() { cat >/dev/null; }\n" + line);
    EXPECT_EQ(r.exit, play ? 1 : 0) << line << "\n" << r.err;
    if (play) {
      EXPECT_EQ(r.err.rfind("pellidor: no audio device", 0), 0u) << r.err;
    }
  }
}

}  // namespace
