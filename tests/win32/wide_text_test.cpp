#include "platform/win32/wide_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vo {
namespace {

struct TextCase {
  const char* name;
  std::string utf8;
  std::wstring utf16;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class WideTextTest : public testing::TestWithParam<TextCase> {};

// Widening byte by byte would turn each byte of a multi-byte character into a character of its
// own; a conversion by code page would depend on the machine's language.
TEST_P(WideTextTest, ConvertsEachCharacterBothWays) {
  const TextCase& c = GetParam();
  EXPECT_EQ(WideFromUtf8(c.utf8), c.utf16);
  EXPECT_EQ(Utf8FromWide(c.utf16), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WideTextTest,
    testing::Values(TextCase{"Empty", "", L""}, TextCase{"Ascii", "Port 8910", L"Port 8910"},
                    TextCase{"TwoByteCharacters", "J\xC3\xBCrgen", L"J\u00FCrgen"},
                    TextCase{"ThreeByteCharacters", "A \xE2\x80\x93 B", L"A \u2013 B"},
                    TextCase{"SurrogatePair", "\xF0\x9F\x8E\xB5", L"\U0001F3B5"},
                    TextCase{"InnerNul", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
                    TextCase{"Long", std::string(100000, 'x'), std::wstring(100000, L'x')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WideTextTest, TextThatIsNotUtf8HasNoWideForm) {
  const std::string broken[] = {
      "\x80",               // a continuation byte on its own
      "abc\xC3",            // a sequence cut short at the end
      "\xE2\x80 more",      // and in the middle
      "\xC0\xAF",           // an overlong '/'
      "\xED\xA0\x80",       // a surrogate's encoding
      "\xF4\x90\x80\x80",   // past U+10FFFF
      "Latin-1 J\xFCrgen",  // another code page's text
  };
  for (const std::string& text : broken) EXPECT_EQ(WideFromUtf8(text), std::nullopt) << text;
}

TEST(WideTextTest, LoneSurrogateFromWindowsBecomesAReplacementCharacter) {
  EXPECT_EQ(Utf8FromWide(std::wstring(L"a") + wchar_t(0xD800) + L"b"),
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace vo
