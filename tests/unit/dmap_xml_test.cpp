#include "bridge/dmap_xml.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vo {
namespace {

using namespace std::string_literals;

std::string BigEndian32(std::uint32_t n) {
  return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}

// One DMAP record: tag, big-endian length of the value, the value.
std::string Record(std::string_view tag, std::string_view value) {
  return std::string(tag) + BigEndian32(std::uint32_t(value.size())) + std::string(value);
}

// A record header that declares a length, followed by whatever bytes the case supplies.
std::string Header(std::string_view tag, std::uint32_t declaredLength) {
  return std::string(tag) + BigEndian32(declaredLength);
}

std::string Bytes(std::initializer_list<unsigned> bytes) {
  std::string s;
  for (unsigned b : bytes) s += char(b);
  return s;
}

struct ConversionCase {
  const char* name;
  std::string dmap;
  std::string xml;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.name;
}

class DmapToXmlFormat : public testing::TestWithParam<ConversionCase> {};

TEST_P(DmapToXmlFormat, ConvertsReply) {
  EXPECT_EQ(ConvertDmapToXml(GetParam().dmap), GetParam().xml);
}

const ConversionCase kFormatCases[] = {
    {"EmptyReply", "", ""},
    {"TruncatedHeader", "mlog\0\0\0"s, ""},
    {"ContainerHoldingText", Record("mlog", Record("minm", "My Player")),
     "<mlog>\n <minm indent=\"1\" expected_length=\"9\">My Player</minm>\n</mlog>\n"},
    {"EmptyContainer", Record("mlog", ""), "<mlog>\n</mlog>\n"},
    {"EmptyText", Record("minm", ""), "<minm indent=\"0\" expected_length=\"0\"></minm>\n"},
    {"OneByteInteger", Record("caps", Bytes({0xFF})),
     "<caps indent=\"0\" expected_length=\"1\">255</caps>\n"},
    {"FourByteInteger", Record("mstt", Bytes({0, 0, 0, 0xC8})),
     "<mstt indent=\"0\" expected_length=\"4\">200</mstt>\n"},
    {"FourByteIntegerIsUnsigned", Record("mlid", Bytes({0xFF, 0xFF, 0xFF, 0xFF})),
     "<mlid indent=\"0\" expected_length=\"4\">4294967295</mlid>\n"},
    {"EightByteInteger", Record("asai", Bytes({0, 0, 0, 1, 0, 0, 0, 0})),
     "<asai indent=\"0\" expected_length=\"8\">4294967296</asai>\n"},
    {"EightByteIntegerIsUnsigned", Record("asai", std::string(8, '\xFF')),
     "<asai indent=\"0\" expected_length=\"8\">18446744073709551615</asai>\n"},
    {"NameOfFourBytesIsText", Record("minm", "abcd"),
     "<minm indent=\"0\" expected_length=\"4\">abcd</minm>\n"},
    {"NameOfOneByteIsText", Record("minm", "x"),
     "<minm indent=\"0\" expected_length=\"1\">x</minm>\n"},
    {"TwoBytesStartingWithZeroAreEmptyText", Record("aeSV", Bytes({0x00, 0x01})),
     "<aeSV indent=\"0\" expected_length=\"2\"></aeSV>\n"},
    {"TwoBytesAreRawText", Record("asyr", Bytes({0x07, 0xD9})),
     "<asyr indent=\"0\" expected_length=\"2\">\x07\xD9</asyr>\n"},
    {"OtherLengthsAreText", Record("asar", "Adele") + Record("ascm", "abc"),
     "<asar indent=\"0\" expected_length=\"5\">Adele</asar>\n"
     "<ascm indent=\"0\" expected_length=\"3\">abc</ascm>\n"},
    {"TextIsEscaped", Record("minm", "a<b&c>\"'"),
     "<minm indent=\"0\" expected_length=\"8\">a&lt;b&amp;c&gt;\"'</minm>\n"},
    {"TextBytesPassUnchanged", Record("minm", "Caf\xC3\xA9 \xE2\x99\xAB \xFF\x80"),
     "<minm indent=\"0\" expected_length=\"12\">Caf\xC3\xA9 \xE2\x99\xAB \xFF\x80</minm>\n"},
    {"TextEndsAtZeroByte", Record("minm", "ab\0cd"s),
     "<minm indent=\"0\" expected_length=\"5\">ab</minm>\n"},
    {"TagEndsAtZeroByte", Record("ab\0d"s, "xy"),
     "<ab indent=\"0\" expected_length=\"2\">xy</ab>\n"},
    {"NestingIndentsOneSpacePerLevel",
     Record("apso", Record("mlcl", Record("mlit", Record("miid", Bytes({0, 0, 0, 7}))))),
     "<apso>\n <mlcl>\n  <mlit>\n   <miid indent=\"3\" expected_length=\"4\">7</miid>\n"
     "  </mlit>\n </mlcl>\n</apso>\n"},
    {"ItemOutsideBrowseListIsContainer", Record("mlit", Record("minm", "x")),
     "<mlit>\n <minm indent=\"1\" expected_length=\"1\">x</minm>\n</mlit>\n"},
    {"ItemInsideBrowseListIsText",
     Record("abro", Record("mstt", Bytes({0, 0, 0, 0xC8})) +
                        Record("abar", Record("mlit", "Adele") + Record("mlit", "Beck"))),
     "<abro>\n <mstt indent=\"1\" expected_length=\"4\">200</mstt>\n <abar>\n"
     "  <mlit indent=\"2\" expected_length=\"5\">Adele</mlit>\n"
     "  <mlit indent=\"2\" expected_length=\"4\">Beck</mlit>\n </abar>\n</abro>\n"},
    {"ContainerAfterBrowseListIsValue",
     Record("abal", Record("mlit", "A")) + Record("mshl", Record("mlit", "B")),
     "<abal>\n <mlit indent=\"1\" expected_length=\"1\">A</mlit>\n</abal>\n"
     "<mshl indent=\"0\" expected_length=\"9\">mlit</mshl>\n"},
    {"RecordsFollowEachOther", Record("mstt", Bytes({0, 0, 0, 1})) + Record("minm", "x"),
     "<mstt indent=\"0\" expected_length=\"4\">1</mstt>\n"
     "<minm indent=\"0\" expected_length=\"1\">x</minm>\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DmapToXmlFormat, testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Replies whose declared lengths do not fit the bytes: nothing outside a record's container is
// read, and the conversion goes on after the container at its declared end.
const ConversionCase kMalformedCases[] = {
    {"ValuePastEndOfReplyIsLeftOut",
     Record("mstt", Bytes({0, 0, 0, 1})) + Header("minm", 100) + "short",
     "<mstt indent=\"0\" expected_length=\"4\">1</mstt>\n"},
    {"LengthNearFourGigabytesIsLeftOut", Header("minm", 0xFFFFFFFF) + "abc", ""},
    {"ValuePastEndOfContainerDoesNotReadTheNextRecord",
     Header("mlog", 12) + Header("mstt", 8) + "abcd" + Record("minm", "next"),
     "<mlog>\n</mlog>\n<minm indent=\"0\" expected_length=\"4\">next</minm>\n"},
    {"ContainerCutShortShowsWhatArrived",
     Header("mlog", 1000) + Record("mstt", Bytes({0, 0, 0, 0xC8})) + Header("mlid", 4) + "\0"s,
     "<mlog>\n <mstt indent=\"1\" expected_length=\"4\">200</mstt>\n</mlog>\n"},
    {"ContainerCutShortByItsParentEndsThere",
     Header("apso", 20) + Header("mlcl", 0xFFFFFFF0) + Record("minm", "abcd") +
         Record("minm", "after"),
     "<apso>\n <mlcl>\n  <minm indent=\"2\" expected_length=\"4\">abcd</minm>\n </mlcl>\n</apso>\n"
     "<minm indent=\"0\" expected_length=\"5\">after</minm>\n"},
    {"LeftoverBytesInContainerAreSkipped",
     Record("mlog", Record("minm", "x") + "\x01\x02\x03") + Record("minm", "y"),
     "<mlog>\n <minm indent=\"1\" expected_length=\"1\">x</minm>\n</mlog>\n"
     "<minm indent=\"0\" expected_length=\"1\">y</minm>\n"},
};

INSTANTIATE_TEST_SUITE_P(Malformed, DmapToXmlFormat, testing::ValuesIn(kMalformedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DmapToXml, ReturnsBytesOfWholeRecords) {
  const std::string record = Record("mstt", Bytes({0, 0, 0, 1}));
  const struct {
    std::string dmap;
    std::size_t consumed;
  } cases[] = {
      {"", 0},
      {"1234567", 0},
      {record, record.size()},
      {record + record, 2 * record.size()},
      {record + "abc", record.size()},
      {record + Header("minm", 9) + "x", record.size()},
  };
  for (const auto& c : cases) {
    DmapConversion conversion;
    EXPECT_EQ(DmapToXml(conversion, c.dmap, 0), c.consumed) << testing::PrintToString(c.dmap);
  }
}

TEST(DmapToXml, AppendsToTextAndKeepsBrowseFlagOfItsConversion) {
  DmapConversion conversion;
  conversion.text = "before\n";
  conversion.inBrowseList = true;
  DmapToXml(conversion, Record("mlit", "x"), 1);
  EXPECT_EQ(conversion.text, "before\n <mlit indent=\"1\" expected_length=\"1\">x</mlit>\n");

  DmapConversion other;
  DmapToXml(other, Record("abar", ""), 0);
  EXPECT_TRUE(other.inBrowseList);
  EXPECT_EQ(ConvertDmapToXml(Record("mlit", "")), "<mlit>\n</mlit>\n");
}

TEST(DmapToXml, NestingBeyondBoundPrintsAsValue) {
  std::string dmap = Record("minm", "deep");
  for (int i = 0; i < kMaxDmapDepth + 10; ++i) dmap = Record("mlcl", dmap);

  const std::string xml = ConvertDmapToXml(dmap);

  const std::string bottom = std::string(kMaxDmapDepth, ' ') + "<mlcl indent=\"" +
                             std::to_string(kMaxDmapDepth) + "\" expected_length=\"";
  EXPECT_NE(xml.find(bottom), std::string::npos);
  EXPECT_EQ(xml.find("deep"), std::string::npos);
  EXPECT_EQ(xml.rfind("</mlcl>\n"), xml.size() - 8);
}

// Texts are scanned a word at a time: an entity or the end of the text may fall anywhere in a
// word or in the last, partial one.
TEST(DmapToXml, EscapesAndEndsTextAtAnyPosition) {
  const struct {
    char byte;
    std::string written;
    bool endsText;
  } specials[] = {
      {'&', "&amp;", false}, {'<', "&lt;", false}, {'>', "&gt;", false}, {'\0', "", true}};
  for (std::size_t length = 1; length <= 24; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const auto& special : specials) {
        std::string value(length, 'x');
        value[at] = special.byte;
        const std::string text = std::string(at, 'x') + special.written +
                                 (special.endsText ? "" : std::string(length - at - 1, 'x'));
        EXPECT_EQ(ConvertDmapToXml(Record("minm", value)), "<minm indent=\"0\" expected_length=\"" +
                                                               std::to_string(length) + "\">" +
                                                               text + "</minm>\n")
            << "length " << length << ", byte " << int(special.byte) << " at " << at;
      }
    }
  }
}

// Outputs far larger than the reply grows the text past its first reservation.
TEST(DmapToXml, LongOutputsAreWhole) {
  std::string manyEmpty;
  std::string manyEmptyXml;
  for (int i = 0; i < 20000; ++i) {
    manyEmpty += Record("minm", "");
    manyEmptyXml += "<minm indent=\"0\" expected_length=\"0\"></minm>\n";
  }
  EXPECT_EQ(ConvertDmapToXml(manyEmpty), manyEmptyXml);

  const std::string ampersands(300000, '&');
  std::string escaped;
  for (char c : ampersands) escaped += c == '&' ? "&amp;" : "";
  EXPECT_EQ(ConvertDmapToXml(Record("minm", ampersands)),
            "<minm indent=\"0\" expected_length=\"300000\">" + escaped + "</minm>\n");
}

TEST(DmapTags, SetsAreExactAndCaseSensitive) {
  for (std::string_view tag :
       {"abal", "abgn", "abcp", "cmst", "mlog", "agal", "mlcl", "mshl", "mlit", "abro", "abar",
        "apso", "caci", "avdb", "cmgt", "aply", "adbs", "cmpa"}) {
    EXPECT_TRUE(IsDmapContainer(tag)) << tag;
  }
  for (std::string_view tag : {"abal", "abar", "abcp", "abgn"}) {
    EXPECT_TRUE(IsBrowseListTag(tag)) << tag;
  }
  for (std::string_view tag : {"minm", "MLIT", "mli", "mlitx", ""}) {
    EXPECT_FALSE(IsDmapContainer(tag)) << tag;
  }
  for (std::string_view tag : {"mlit", "abro", "ABAR"}) {
    EXPECT_FALSE(IsBrowseListTag(tag)) << tag;
  }
}

}  // namespace
}  // namespace vo
