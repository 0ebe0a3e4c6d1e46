// The request frames of each transport and the reassembly of replies from a stream.

#include "applet/ds/ds_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Hands the string's bytes and length to FrameRequest, so each expected frame can be written as a
// string literal and compared whole.
std::string Frame(DSFraming framing, const std::string& text) {
    return FrameRequest(framing, reinterpret_cast<const BYTE*>(text.data()),
                        static_cast<int>(text.size()));
}

// Udp sends the text bare, with nothing added. Telnet and Serial wrap it in a leading 0x02 and a
// trailing CR. Inband puts 0xFF before that 0x02.
TEST(FramingTest, RequestFramesOfEachTransport) {
    EXPECT_EQ(Frame(DSFraming::Udp, "GPN|1f"), "GPN|1f");
    EXPECT_EQ(Frame(DSFraming::Inband, "GPN"), std::string("\xFF\x02GPN\r"));
    EXPECT_EQ(Frame(DSFraming::Telnet, "GPN"), std::string("\x02GPN\r"));
    EXPECT_EQ(Frame(DSFraming::Serial, "V"), std::string("\x02V\r"));
}

// CR, 0x02, 0xFF and the pipe are refused anywhere in a text. The optional second argument adds
// further bytes to refuse: the slash passes by default and is refused once it is named there.
TEST(FramingTest, RefusesTheBytesThatBreakAFrame) {
    EXPECT_TRUE(IsFrameSafe("plain text 1.2.3.4"));
    for (const char* bad : {"a\rb", "a\x02", "\xFF", "a|1"})
        EXPECT_FALSE(IsFrameSafe(bad)) << bad;
    EXPECT_TRUE(IsFrameSafe("pass/word"));
    EXPECT_FALSE(IsFrameSafe("pass/word", "/"));
}

// Appends the pieces one at a time, as separate reads from a socket or port would deliver them.
// After each piece it drains every reply the reader has completed, so a reply split over pieces is
// collected only after its last piece.
std::vector<std::string> ReadAll(DSFraming framing, const std::vector<std::string>& pieces) {
    CDSFrameReader reader(framing);
    std::vector<std::string> replies;
    for (const std::string& piece : pieces) {
        reader.Append(reinterpret_cast<const BYTE*>(piece.data()), static_cast<int>(piece.size()));
        CString text;
        while (reader.Next(&text))
            replies.emplace_back(text.Str());
    }
    return replies;
}

// One stream case. name becomes the test's suffix, pieces are the chunks appended in order, and
// replies are the texts expected, in order.
struct ReassemblyCase {
    const char* name;
    DSFraming framing;
    std::vector<std::string> pieces;
    std::vector<std::string> replies;
};

class Reassembly : public ::testing::TestWithParam<ReassemblyCase> {};

TEST_P(Reassembly, FindsEveryWholeReply) {
    EXPECT_EQ(ReadAll(GetParam().framing, GetParam().pieces), GetParam().replies);
}

// A doubled FF counts as data, so in DataFFBeforeStart the 0x02 after it starts no frame and "x"
// is never a reply. An empty frame yields nothing, and Telnet needs no FF. Serial skips leading
// noise such as "zz". A Serial frame of 300 bytes is dropped, but the reader still finds the "A"
// that follows it.
INSTANTIATE_TEST_SUITE_P(
    Streams, Reassembly,
    ::testing::Values(
        ReassemblyCase{"Whole",
                       DSFraming::Inband,
                       {"\xFF\x02"
                        "A\r"},
                       {"A"}},
        ReassemblyCase{"ByteByByte", DSFraming::Inband, {"\xFF", "\x02", "A1", "2", "\r"}, {"A12"}},
        ReassemblyCase{"Joined",
                       DSFraming::Inband,
                       {"\xFF\x02"
                        "A1\r\xFF\x02"
                        "C\r"},
                       {"A1", "C"}},
        // Serial data around the replies, with a doubled FF, is not a reply.
        ReassemblyCase{"DataAround",
                       DSFraming::Inband,
                       {"data\xFF\xFFmore\xFF\x02"
                        "A7\rtail\xFF"},
                       {"A7"}},
        ReassemblyCase{"DataFFBeforeStart", DSFraming::Inband, {"\xFF\xFF\x02", "x\r"}, {}},
        ReassemblyCase{"EmptyIgnored",
                       DSFraming::Telnet,
                       {"\x02\r\x02"
                        "A\r"},
                       {"A"}},
        ReassemblyCase{"TelnetPieces",
                       DSFraming::Telnet,
                       {"\x02"
                        "AV3",
                        ".51b\r"},
                       {"AV3.51b"}},
        ReassemblyCase{"SerialNoise",
                       DSFraming::Serial,
                       {"zz\x02"
                        "A\r",
                        "\x02"
                        "D|3\r"},
                       {"A", "D|3"}},
        ReassemblyCase{"Overlong",
                       DSFraming::Serial,
                       {"\x02" + std::string(300, 'x') +
                        "\r\x02"
                        "A\r"},
                       {"A"}}),
    [](const ::testing::TestParamInfo<ReassemblyCase>& info) { return info.param.name; });

} // namespace
