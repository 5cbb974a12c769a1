// The documents show the help as the command prints it: README's overview and docs/usage.md's block
// for each subcommand; the man page names every option.
#include <gtest/gtest.h>

#include "cli_support.h"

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

}  // namespace
