/*
 * Checks the request-line helpers with table-driven gtest cases: SplitRequestTarget, which splits
 * the text after the method into a target, a path and a parameter map; DecodeParameterValue, which
 * undoes form escapes; and Base64Decode. Each suite is value-parameterised. Its case struct
 * carries a name that both PrintTo and the instantiation's name generator use, so a failing case
 * is reported by that name. The tables pin down behaviour on malformed and boundary input as well
 * as on ordinary requests.
 */
#include "http/request_decoding.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vo {
namespace {

using Params = std::map<std::string, std::string>;

// One row of the split table. The name becomes the gtest parameter suffix, so it must be unique
// and use only letters, digits or underscores. The other three fields after raw are the expected
// results.
struct SplitCase {
  const char* name;
  std::string raw;
  std::string target;
  std::string path;
  Params params;
};

// gtest finds this overload by argument-dependent lookup and uses it instead of dumping the
// struct's bytes, so failure messages show only the case name.
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

class SplitRequestTargetTest : public testing::TestWithParam<SplitCase> {};

// Each of the three results is compared separately, so a failure names the field that differs.
TEST_P(SplitRequestTargetTest, GivesTargetPathAndParameters) {
  const SplitCase& c = GetParam();
  SplitTarget split = SplitRequestTarget(c.raw);
  EXPECT_EQ(split.target, c.target);
  EXPECT_EQ(split.path, c.path);
  EXPECT_EQ(split.params, c.params);
}

// Worked rows: "ExtraSpacesBeforeVersionStay" shows that only the one space before the version
// goes with it, leaving two of the three spaces. The eight- and nine-character rows show that a
// bare version is kept, while a version with its space is removed whole. Params is a std::map, so
// expected entries are in key order. A repeated name keeps its first value, and the empty items
// made by "&&" and the trailing "&" collapse into one {"", ""} entry.
INSTANTIATE_TEST_SUITE_P(
    Targets, SplitRequestTargetTest,
    testing::Values(
        SplitCase{"VersionAndCrLf", "/a HTTP/1.1\r\n", "/a", "/a", {}},
        SplitCase{"CrLfWithoutVersion", "/a\r\n", "/a", "/a", {}},
        SplitCase{"LfOnly", "/a HTTP/1.0\n", "/a", "/a", {}},
        SplitCase{"NoLineEnd", "/a HTTP/1.1", "/a", "/a", {}},
        // Only two line-end characters go; the third stays and hides the version.
        SplitCase{"ThreeLineEndChars", "/a HTTP/1.1\n\r\n", "/a HTTP/1.1\n", "/a HTTP/1.1\n", {}},
        SplitCase{"ExtraSpacesBeforeVersionStay", "/a   HTTP/1.1\r\n", "/a  ", "/a  ", {}},
        SplitCase{"EightCharsLeftAlone", "HTTP/1.1", "HTTP/1.1", "HTTP/1.1", {}},
        SplitCase{"NineCharsAllRemoved", " HTTP/1.1", "", "", {}},
        SplitCase{"OtherVersionKept", "/a HTTP/2.0\r\n", "/a HTTP/2.0", "/a HTTP/2.0", {}},
        SplitCase{"Empty", "", "", "", {}},
        SplitCase{"TwoParameters",
                  "/ctrl-int/1/getproperty?a=1&b=2 HTTP/1.1\r\n",
                  "/ctrl-int/1/getproperty?a=1&b=2",
                  "/ctrl-int/1/getproperty",
                  {{"a", "1"}, {"b", "2"}}},
        SplitCase{"FirstOccurrenceWins", "/p?x=1&x=2", "/p?x=1&x=2", "/p", {{"x", "1"}}},
        SplitCase{"FlagIsItsOwnValue", "/p?flag", "/p?flag", "/p", {{"flag", "flag"}}},
        SplitCase{"EmptyItemOnce",
                  "/p?a=1&&b=2&",
                  "/p?a=1&&b=2&",
                  "/p",
                  {{"", ""}, {"a", "1"}, {"b", "2"}}},
        SplitCase{"QuestionMarkAlone", "/p?", "/p?", "/p", {{"", ""}}},
        SplitCase{"NameNotDecoded", "/p?abc%41=1", "/p?abc%41=1", "/p", {{"abc%41", "1"}}},
        SplitCase{"ValueDecoded", "/p?q=a+b%2Bc", "/p?q=a+b%2Bc", "/p", {{"q", "a b+c"}}},
        SplitCase{"ValueKeepsLaterEquals", "/p?q=a=b", "/p?q=a=b", "/p", {{"q", "a=b"}}},
        SplitCase{
            "LaterQuestionMarkInQuery", "/p?a=?&b", "/p?a=?&b", "/p", {{"a", "?"}, {"b", "b"}}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// One text in, one text out: the cases of both decoders.
struct TextCase {
  const char* name;
  std::string input;
  std::string output;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

// Name generator shared by both decoder suites, giving ids such as
// Values/DecodeParameterValueTest.Decodes/PlusAndEscapedPlus.
std::string CaseName(const testing::TestParamInfo<TextCase>& info) {
  return info.param.name;
}

using namespace std::string_literals;

class DecodeParameterValueTest : public testing::TestWithParam<TextCase> {};

TEST_P(DecodeParameterValueTest, Decodes) {
  EXPECT_EQ(DecodeParameterValue(GetParam().input), GetParam().output);
}

// Decoding is a single pass: in "%2541" the escape "%25" becomes '%' and the following "41" is
// copied as is, giving "%41". Expected values that hold a zero byte use the s suffix or a
// character list, because a plain literal would end the std::string at the first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Values, DecodeParameterValueTest,
    testing::Values(
        TextCase{"PlusAndEscapedPlus", "a+b%2Bc", "a b+c"}, TextCase{"TwoEscapes", "%41%42", "AB"},
        TextCase{"EscapedPercentNotDecodedAgain", "%2541", "%41"},
        TextCase{"EscapedSpace", "x%20y", "x y"}, TextCase{"LowerCaseHex", "%c3%a9", "\xC3\xA9"},
        TextCase{"ZeroByte", "a%00b", "a\0b"s}, TextCase{"HighByte", "%FF", "\xFF"},
        TextCase{"Plain", "abc", "abc"}, TextCase{"Empty", "", ""},
        // A malformed escape takes the '%' and two characters, its byte made of the
        // leading hexadecimal digits, never reading past the value.
        TextCase{"PercentAtEnd", "ab%", "ab\0"s}, TextCase{"OneDigitAtEnd", "ab%4", "ab\x04"},
        TextCase{"DigitThenLetter", "%4gz", "\x04z"},
        TextCase{"TwoNonHex", "%zz1", std::string{'\0', '1'}},
        TextCase{"PercentPercent", "%%41", std::string{'\0', '1'}},
        TextCase{"PlusInsideEscape", "%+1x", std::string{'\0', 'x'}}),
    CaseName);

class Base64DecodeTest : public testing::TestWithParam<TextCase> {};

// Base64Decode stops at the first character outside the standard alphabet, '=' included. So
// "=QUJD" gives nothing and "QQ==QUJD" gives only the bytes before the padding.
TEST_P(Base64DecodeTest, Decodes) {
  EXPECT_EQ(Base64Decode(GetParam().input), GetParam().output);
}

// Groups of four characters give three bytes, a final group of three gives two, a final group of
// two gives one, and a single leftover character gives none. The URL-safe '-' and '_' and a zero
// byte also end decoding. The s suffix on the zero-byte row keeps the second group in the input.
INSTANTIATE_TEST_SUITE_P(Texts, Base64DecodeTest,
                         testing::Values(TextCase{"Empty", "", ""},
                                         TextCase{"StartsWithPadding", "=QUJD", ""},
                                         TextCase{"FourCharsThreeBytes", "QUJD", "ABC"},
                                         TextCase{"Credentials", "dXNlcjpwYXNz", "user:pass"},
                                         TextCase{"ThreeCharsTwoBytes", "QUI", "AB"},
                                         TextCase{"TwoCharsOneByte", "QQ", "A"},
                                         TextCase{"OneLeftoverCharNothing", "QUJDR", "ABC"},
                                         TextCase{"PaddingAndAfterIgnored", "QQ==QUJD", "A"},
                                         TextCase{"StopsAtForeignChar", "QUJD QUJD", "ABC"},
                                         TextCase{"StopsAtUrlSafeChar", "QUJD-_", "ABC"},
                                         TextCase{"StopsAtZeroByte", "QUJD\0QUJD"s, "ABC"},
                                         TextCase{"WholeAlphabetRange", "+/+/", "\xFB\xFF\xBF"},
                                         TextCase{"AllZeroBits", "AAAA", "\0\0\0"s}),
                         CaseName);

}  // namespace
}  // namespace vo
