// Wide and ANSI names in the core's UTF-8 form, and back.
#include <gtest/gtest.h>

#include <string>

#include "base/hooks.h"
#include "fake_platform.h"
#include "host/names.h"

using namespace pellidor;

namespace {

// Converts names between UTF-16 and UTF-8, both into allocated strings that go back through
// MemFree and into a caller's buffer, then turns ANSI text into UTF-8 through the installed host
// platform. This initializer installs the default hooks before a test body runs. The ANSI test
// ends with the inert platform in place.
const bool kHooks = (InstallDefaultHooksOnce(), true);

TEST(Names, WideToUtf8AndBack) {
  const struct {
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {u"C:\\music\\song.d00", "C:\\music\\song.d00"},
      {u"\u041F\u0435\u0441\u043D\u044F.d00", "\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F.d00"},  // Cyrillic
      {u"\u66F2\u540D.d01", "\xE6\x9B\xB2\xE5\x90\x8D.d01"},                                   // Japanese
      {u"\U0001F3B5.d00", "\xF0\x9F\x8E\xB5.d00"},                                             // a surrogate pair
      {u"a\xD800" u"b", "a\xED\xA0\x80" "b"},                                                   // an unpaired surrogate
      {u"", ""},
  };
  for (const auto& c : cases) {
    const auto* wide = reinterpret_cast<const uint16_t*>(c.wide.c_str());
    char* utf8 = Utf8NameFromWide(wide);
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(std::string(utf8), c.utf8);
    uint16_t* back = WideNameFromUtf8(utf8);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(back)), c.wide);
    MemFree(utf8);
    MemFree(back);
  }
}

TEST(Names, RejectsWhatIsNotUtf8AndWhatDoesNotFit) {
  // In turn: overlong forms of a slash in two and three bytes, a lone continuation byte, a
  // sequence cut short, U+110000, which is past the last code point, and a byte UTF-8 does not
  // use.
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\x80", "a\xD0", "\xF4\x90\x80\x80", "\xFF"})
    EXPECT_EQ(WideNameFromUtf8(bad), nullptr) << bad;
  char small[4];
  // Two letters take 4 bytes and leave no room for the ending zero; one takes 2, and the result
  // does not count the zero.
  EXPECT_EQ(Utf16ToUtf8(reinterpret_cast<const uint16_t*>(u"\u041F\u0435"), small, sizeof small), -1);
  EXPECT_EQ(Utf16ToUtf8(reinterpret_cast<const uint16_t*>(u"\u041F"), small, sizeof small), 2);
  uint16_t units[2];
  EXPECT_EQ(Utf8ToUtf16("ab", units, 2), -1);
  EXPECT_EQ(Utf8ToUtf16("a", units, 2), 1);
}

TEST(Names, AnsiThroughThePlatform) {
  pellidor::testing::InstallFakePlatform();  // Latin-1
  const OwnedName name(Utf8NameFromAnsi("caf\xE9.d00"));
  ASSERT_NE(name.get(), nullptr);
  EXPECT_EQ(std::string(name.get()), "caf\xC3\xA9.d00");
  InstallHostPlatform(InertHostPlatform());
  const OwnedName none(Utf8NameFromAnsi("x.d00"));
  EXPECT_EQ(none.get(), nullptr);
}

}  // namespace
