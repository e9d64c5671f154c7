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

// The reply fed to one stream in pieces that end at the given offsets, then finished.
std::string ConvertInPieces(std::string_view dmap, const std::vector<std::size_t>& pieceEnds) {
  DmapXmlStream stream;
  std::string xml;
  std::size_t fed = 0;
  for (std::size_t end : pieceEnds) {
    stream.Feed(dmap.substr(fed, end - fed), xml);
    fed = end;
  }
  stream.Feed(dmap.substr(fed), xml);
  stream.Finish(xml);
  return xml;
}

class DmapToXmlFormat : public testing::TestWithParam<ConversionCase> {};

TEST_P(DmapToXmlFormat, ConvertsReply) {
  EXPECT_EQ(ConvertDmapToXml(GetParam().dmap), GetParam().xml);
}

// A record's header, its length bytes and its value may each be cut anywhere by the network.
TEST_P(DmapToXmlFormat, ConvertsReplySplitAnywhere) {
  const std::string& dmap = GetParam().dmap;
  std::vector<std::size_t> eachByte;
  for (std::size_t split = 0; split <= dmap.size(); ++split) {
    EXPECT_EQ(ConvertInPieces(dmap, {split}), GetParam().xml) << "split at " << split;
    eachByte.push_back(split);
  }
  EXPECT_EQ(ConvertInPieces(dmap, eachByte), GetParam().xml) << "byte by byte";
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
    {"BrowseListEndsWhereItsLengthSays",
     Record("abro",
            Record("abar", Record("mlit", "A") + Record("mlit", "B")) + Record("mlit", "C")),
     "<abro>\n <abar>\n  <mlit indent=\"2\" expected_length=\"1\">A</mlit>\n"
     "  <mlit indent=\"2\" expected_length=\"1\">B</mlit>\n </abar>\n"
     " <mlit indent=\"1\" expected_length=\"1\">C</mlit>\n</abro>\n"},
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

// Between pieces the stream holds only the record that has not fully arrived; a container is
// open as soon as its header is there, and a value that cannot fit its container is skipped, not
// held.
TEST(DmapXmlStream, HoldsBackOnlyTheIncompleteRecord) {
  const std::string record = Record("mstt", Bytes({0, 0, 0, 1}));
  const std::string recordXml = "<mstt indent=\"0\" expected_length=\"4\">1</mstt>\n";
  const struct {
    const char* name;
    std::string dmap;
    std::size_t held;
    std::string xml;
  } cases[] = {
      {"nothing", "", 0, ""},
      {"part of a header", "1234567", 7, ""},
      {"a whole record", record, 0, recordXml},
      {"a record and part of the next header", record + "abc", 3, recordXml},
      {"a header and part of its value", record + Header("minm", 9) + "x", 9, recordXml},
      {"a container header", Header("mlog", 100), 0, "<mlog>\n"},
      {"a value longer than its container", Header("mlog", 100) + Header("minm", 1000) + "x", 0,
       "<mlog>\n"},
      {"leftover bytes of a container", Header("mlog", 3) + "ab", 0, "<mlog>\n"},
  };
  for (const auto& c : cases) {
    DmapXmlStream stream;
    std::string xml;
    stream.Feed(c.dmap, xml);
    EXPECT_EQ(stream.PendingBytes(), c.held) << c.name;
    EXPECT_EQ(xml, c.xml) << c.name;
  }
}

TEST(DmapXmlStream, HoldsAValueUntilItHasArrived) {
  const std::string value(100000, 'x');
  const std::string dmap = Record("mlog", Record("minm", value));
  constexpr std::size_t kPiece = 1000;
  DmapXmlStream stream;
  std::string xml;
  stream.Feed(dmap.substr(0, 8 + kPiece), xml);
  EXPECT_EQ(xml, "<mlog>\n");
  for (std::size_t fed = 8 + kPiece; fed < dmap.size(); fed += kPiece) {
    EXPECT_EQ(stream.PendingBytes(), fed - 8);
    stream.Feed(dmap.substr(fed, kPiece), xml);
  }
  EXPECT_EQ(stream.PendingBytes(), 0u);
  EXPECT_EQ(xml, "<mlog>\n <minm indent=\"1\" expected_length=\"100000\">" + value +
                     "</minm>\n</mlog>\n");
}

TEST(DmapXmlStream, AppendsToTheCallersText) {
  DmapXmlStream stream;
  std::string xml = "before\n";
  stream.Feed(Record("minm", "x"), xml);
  EXPECT_EQ(xml, "before\n<minm indent=\"0\" expected_length=\"1\">x</minm>\n");
  xml = "drained\n";
  stream.Finish(xml);
  EXPECT_EQ(xml, "drained\n");
}

// The player stopped sending: what arrived is shown, the open containers are closed, and the
// stream starts afresh for the next reply (also out of the browse list it was in).
TEST(DmapXmlStream, FinishClosesACutOffReply) {
  DmapXmlStream stream;
  std::string xml;
  stream.Feed(Header("abro", 1000) + Record("mstt", Bytes({0, 0, 0, 0xC8})) + Header("abar", 900) +
                  Record("mlit", "Adele") + Header("mlit", 20) + "Be",
              xml);
  EXPECT_EQ(stream.PendingBytes(), 10u);
  stream.Finish(xml);
  EXPECT_EQ(xml,
            "<abro>\n <mstt indent=\"1\" expected_length=\"4\">200</mstt>\n <abar>\n"
            "  <mlit indent=\"2\" expected_length=\"5\">Adele</mlit>\n </abar>\n</abro>\n");
  EXPECT_EQ(stream.PendingBytes(), 0u);

  xml.clear();
  stream.Feed(Record("mlit", ""), xml);
  stream.Finish(xml);
  EXPECT_EQ(xml, "<mlit>\n</mlit>\n");
}

// A hostile reply that grows most when converted: nesting to just below the bound, then empty
// containers, each 8 bytes in and two deeply indented lines out. Fed in pieces and drained
// between them, as the bridge does, the stream holds at most a header's bytes and each piece's
// text is bounded by the piece.
TEST(DmapXmlStream, HoldsLittleWhileAHostileReplyGrows) {
  constexpr int kNesting = kMaxDmapDepth - 1;
  constexpr std::size_t kEmptyContainers = 200000;
  std::string dmap;
  for (int i = 0; i < kNesting; ++i) dmap += Header("mlcl", 0xFFFFFFFF);
  for (std::size_t i = 0; i < kEmptyContainers; ++i) dmap += Header("mlcl", 0);
  const std::string expected = ConvertDmapToXml(dmap);

  // An odd piece size cuts headers; the deepest lines are 2 * (63 + 8) characters per 8 bytes.
  constexpr std::size_t kPiece = 16 * 1024 + 3;
  constexpr std::size_t kMostTextPerPiece = kPiece / 8 * 2 * (kNesting + 8) + 4096;
  DmapXmlStream stream;
  std::string xml;
  std::string collected;
  for (std::size_t fed = 0; fed < dmap.size(); fed += kPiece) {
    stream.Feed(std::string_view(dmap).substr(fed, kPiece), xml);
    ASSERT_LT(stream.PendingBytes(), 8u);
    ASSERT_LE(xml.size(), kMostTextPerPiece);
    collected += xml;
    xml.clear();
  }
  stream.Finish(xml);
  collected += xml;
  EXPECT_GT(collected.size(), 17 * dmap.size());
  EXPECT_EQ(collected, expected);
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
