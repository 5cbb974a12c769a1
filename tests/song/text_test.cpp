// Song texts for display: code page 437 to UTF-8 and UTF-16, control characters, line breaks, cuts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "song/text.h"

using namespace pellidor;

namespace {

// Fills the buffer with 0x55 first, so within it a zero at out[n] has to come from the converter.
// The returned length leaves out the terminator. Capacity 0 is tested without this helper, since
// index 0 of an empty std::string reads as zero anyway.
std::string Utf8(const std::string& text, int kind, int32_t capacity = 400) {
  std::string out(static_cast<size_t>(capacity), '\x55');
  const int32_t n = SongTextToUtf8(text.c_str(), kind, out.data(), capacity);
  EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
  return out.substr(0, static_cast<size_t>(n));
}

// Decodes UTF-8, failing the test on a malformed sequence.
std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Counts the continuation bytes. 0xC0 and 0xC1 could only start overlong forms, and four-byte
    // leads are refused because code page 437 has nothing above U+FFFF.
    const int follow = b < 0x80 ? 0 : b >= 0xC2 && b < 0xE0 ? 1 : b >= 0xE0 && b < 0xF0 ? 2 : -1;
    EXPECT_GE(follow, 0) << "lead byte " << int(b);
    if (follow < 0 || i + static_cast<size_t>(follow) >= s.size()) return out;
    // The mask keeps the lead's payload bits, 0x1F or 0x0F. C3 A9 gives 3, then 3 << 6 | 0x29 =
    // 0xE9.
    char32_t c = follow ? b & (0x3F >> follow) : b;
    for (int k = 1; k <= follow; ++k) c = c << 6 | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
    out += c;
    i += static_cast<size_t>(follow) + 1;
  }
  return out;
}

}  // namespace

TEST(SongText, TheFixturesLettersAndControlBytes) {
  // In comments "\r\n", "\r" and "\n" each give one line break, but "\n\r" gives two. The literal
  // before "b" is split because a hex escape would swallow the b as another digit.
  struct Case {
    const char* bytes;
    int kind;
    const char* utf8;
  } cases[] = {
      {"Caf\x82 M\x81ller \x9c\xb0", SongTextLine, "Café Müller £░"},
      {"\x1b[2J\x07", SongTextLine, "\xEF\xBF\xBD[2J\xEF\xBF\xBD"},
      {"\xc9\xcd\xbb \xb3\xba \xc8\xcd\xbc \xdb", SongTextLine, "╔═╗ │║ ╚═╝ █"},
      {"na\x8bve \xe1 \xe3r\xfd \xf8 \xff.", SongTextLine, "naïve ß πr² ° \xC2\xA0."},
      {"a\r\nb", SongTextLine, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},  // a title has no lines
      {"\t\x7f", SongTextLine, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a\r\nb\rc\nd\n\re\r\n\r\nf", SongTextComments, "a\nb\nc\nd\n\ne\n\nf"},
      {"x\x1b]0;t\x07\r\n", SongTextComments, "x\xEF\xBF\xBD]0;t\xEF\xBF\xBD\n"},
      {"", SongTextComments, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(c.bytes, c.kind), c.utf8) << c.bytes;
}

TEST(SongText, EveryByteIsMappedAndOnlyControlsAreReplaced) {
  std::set<char32_t> upper;
  // Starts at 1, since a zero byte would end the C string.
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::u32string decoded = Decode(Utf8(byte, SongTextLine));
    ASSERT_EQ(decoded.size(), 1u) << b;
    const bool control = b < 0x20 || b == 0x7F;
    if (control) {
      EXPECT_EQ(decoded[0], U'\uFFFD') << b;
    } else if (b < 0x80) {
      EXPECT_EQ(decoded[0], static_cast<char32_t>(b)) << b;
    } else {
      EXPECT_TRUE(decoded[0] >= 0xA0 && decoded[0] != 0xFFFD) << b;  // a letter or sign, no C1 control
      upper.insert(decoded[0]);
    }
    EXPECT_EQ(SongTextCodePoint(static_cast<uint8_t>(b)), decoded[0]) << b;
  }
  // The set drops duplicates, so 128 entries for bytes 0x80 to 0xFF mean that no two share a
  // character.
  EXPECT_EQ(upper.size(), 128u);  // 128 different characters
}

TEST(SongText, ACutTextEndsBeforeTheFirstCharacterThatDoesNotFit) {
  // "é" takes two bytes, "░" three.
  struct Case {
    // Capacity counts the terminator: "a", two bytes and the zero need 4, so 3 still gives "a".
    int32_t capacity;
    const char* utf8;
  } cases[] = {{1, ""}, {2, "a"}, {3, "a"}, {4, "a\xC3\xA9"}, {6, "a\xC3\xA9"}, {7, "a\xC3\xA9\xE2\x96\x91"}};
  for (const Case& c : cases) EXPECT_EQ(Utf8("a\x82\xb0", SongTextLine, c.capacity), c.utf8) << c.capacity;
  char none = 'x';
  EXPECT_EQ(SongTextToUtf8("abc", SongTextLine, &none, 0), 0);
  EXPECT_EQ(none, 'x');
}

TEST(SongText, Utf16HasTheSameCharacters) {
  uint16_t out[16];
  // Nine source bytes give 8 units because "\r\n" becomes one; the loop below also compares the
  // terminator.
  ASSERT_EQ(SongTextToUtf16("Caf\x82\x1b\xb0\r\n!", SongTextComments, out, 16), 8);
  const uint16_t expected[] = {'C', 'a', 'f', 0xE9, 0xFFFD, 0x2591, '\n', '!', 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  EXPECT_EQ(SongTextToUtf16("abc", SongTextLine, out, 3), 2);  // cut, terminated
  EXPECT_EQ(out[2], 0);
}
