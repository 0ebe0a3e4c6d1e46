// The request parser: command texts as they arrive, read into what the device acts on.

#include "tests/dsemu/peer.h"
#include "tools/dsemu/request.h"

#include <gtest/gtest.h>

namespace dsemu::test {
namespace {

// One expected reading of a request text. std::nullopt for sequence or number means that field
// must be absent.
struct ParseCase {
    std::string text;
    RequestKind kind;
    bool wellFormed;
    std::optional<std::string> sequence;
    std::string name;
    std::string value;
    std::optional<long> number;
};

TEST(DsemuRequestParser, ReadsEachCommandOfTheProtocol) {
    // As these expectations show, on-fly commands keep a three-character name and read the digits
    // after it as the number. PBR3 gives PBR and 3, PG20 gives PG2 and 0, and PG0 is a name alone.
    // A GetSetting name longer than two characters, as in GBRX, is not well formed.
    const ParseCase cases[] = {
        {"X", RequestKind::Status, true, std::nullopt, "", "", std::nullopt},
        {"X|1f", RequestKind::Status, true, "1f", "", "", std::nullopt},
        {"W0.1.2.3.4.5|a", RequestKind::Select, true, "a", "", "", std::nullopt},
        {"Wnot-a-mac", RequestKind::Select, false, std::nullopt, "", "", std::nullopt},
        {"Lsecret", RequestKind::Login, true, std::nullopt, "", "", std::nullopt},
        {"L", RequestKind::Login, true, std::nullopt, "", "", std::nullopt},
        {"O|7", RequestKind::Logout, true, "7", "", "", std::nullopt},
        {"E", RequestKind::Reboot, true, std::nullopt, "", "", std::nullopt},
        {"I", RequestKind::Initialize, true, std::nullopt, "", "", std::nullopt},
        {"N|2", RequestKind::SwitchToLoader, true, "2", "", "", std::nullopt},
        {"V|ff", RequestKind::Version, true, "ff", "", "", std::nullopt},
        {"H", RequestKind::Identification, true, std::nullopt, "", "", std::nullopt},
        {"B|3", RequestKind::Buzz, true, "3", "", "", std::nullopt},
        {"U", RequestKind::RoutingStatus, true, std::nullopt, "", "", std::nullopt},
        {"GPW|10", RequestKind::GetSetting, true, "10", "PW", "", std::nullopt},
        {"GBRX", RequestKind::GetSetting, false, std::nullopt, "BRX", "", std::nullopt},
        {"SBR7|11", RequestKind::SetSetting, true, "11", "BR", "7", std::nullopt},
        {"SDI127.0.0.9", RequestKind::SetSetting, true, std::nullopt, "DI", "127.0.0.9",
         std::nullopt},
        {"S", RequestKind::SetSetting, false, std::nullopt, "", "", std::nullopt},
        {"Q", RequestKind::LoaderReset, true, std::nullopt, "", "", std::nullopt},
        {"T|5", RequestKind::Commit, true, "5", "", "", std::nullopt},
        {"PBR3", RequestKind::OnFly, true, std::nullopt, "PBR", "", 3},
        {"PNB20", RequestKind::OnFly, true, std::nullopt, "PNB", "", 20},
        {"PG20", RequestKind::OnFly, true, std::nullopt, "PG2", "", 0},
        {"PS31", RequestKind::OnFly, true, std::nullopt, "PS3", "", 1},
        {"PG0", RequestKind::OnFly, true, std::nullopt, "PG0", "", std::nullopt},
        {"PBRx", RequestKind::OnFly, false, std::nullopt, "PBR", "", std::nullopt},
        {"P", RequestKind::OnFly, false, std::nullopt, "", "", std::nullopt},
        {"Z", RequestKind::Unknown, true, std::nullopt, "", "", std::nullopt},
        {"|1", RequestKind::Unknown, true, "1", "", "", std::nullopt},
        // A bar without hexadecimal digits after it is part of the text.
        {"Lpa|ss", RequestKind::Login, true, std::nullopt, "", "", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        // ParseRequest takes raw bytes, as they come off the socket.
        Request request = ParseRequest(ToBytes(c.text));
        SCOPED_TRACE(c.text);
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(request.wellFormed, c.wellFormed);
        EXPECT_EQ(request.sequence, c.sequence);
        EXPECT_EQ(request.name, c.name);
        EXPECT_EQ(request.value, c.value);
        EXPECT_EQ(request.number, c.number);
    }
    // Everything after L, the bar included, becomes the password.
    EXPECT_EQ(ParseRequest(ToBytes("Lpa|ss")).password, "pa|ss");
    // An empty datagram gets its own kind rather than Unknown.
    EXPECT_EQ(ParseRequest({}).kind, RequestKind::Empty);
}

TEST(DsemuRequestParser, SplitsChangeIpAtTheFirstAndLastSlash) {
    // The MAC runs to the first slash and the address starts after the last slash, so the slash
    // inside the password survives.
    Request request = ParseRequest(ToBytes("A0.1.2.3.4.5/pa/ss/127.0.0.9|4"));
    EXPECT_EQ(request.kind, RequestKind::ChangeIp);
    ASSERT_TRUE(request.wellFormed);
    EXPECT_EQ(request.mac, (MacAddress{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(request.password, "pa/ss");
    EXPECT_EQ(request.address, "127.0.0.9");
    EXPECT_EQ(request.sequence, "4");
    // With a single slash there is no password field, and the request is refused.
    EXPECT_FALSE(ParseRequest(ToBytes("A0.1.2.3.4.5/127.0.0.9")).wellFormed);
    // junk is not a MAC, so the request is not well formed even with all three parts present.
    EXPECT_FALSE(ParseRequest(ToBytes("Ajunk/pw/127.0.0.9")).wellFormed);
}

TEST(DsemuRequestParser, TakesAFirmwareBlockByLengthWithAnyBytes) {
    // Index bytes 0x01 0x02 read big-endian as 0x0102, which is 258.
    Bytes block{'D', 0x01, 0x02};
    for (int i = 0; i < 128; ++i)
        block.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? '|' : 0x0D));
    Request request = ParseRequest(block);
    EXPECT_EQ(request.kind, RequestKind::FirmwareBlock);
    EXPECT_TRUE(request.wellFormed);
    EXPECT_EQ(request.blockIndex, 0x0102);
    EXPECT_EQ(request.data, Bytes(block.begin() + 3, block.end()));
    EXPECT_FALSE(request.sequence.has_value());
    // 127 data bytes are one short, so the block is refused.
    block.pop_back();
    EXPECT_FALSE(ParseRequest(block).wellFormed);
}

TEST(DsemuMacText, ReadsAsTheToolsDo) {
    struct Case {
        std::string text;
        std::optional<MacAddress> mac;
    };
    // As these expectations show, the last number is kept modulo 256 (300 becomes 44), text after
    // a slash is ignored and spaces before a number are allowed. Five numbers, or an empty sixth,
    // do not make a MAC.
    const Case cases[] = {
        {"0.1.2.3.4.5", MacAddress{0, 1, 2, 3, 4, 5}},
        {"0.1.2.3.4.300/1001", MacAddress{0, 1, 2, 3, 4, 44}},
        {" 1. 2.3.4.5.6", MacAddress{1, 2, 3, 4, 5, 6}},
        {"0.1.2.3.4", std::nullopt},
        {"0.1.2.3.4.", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<MacReading> reading = ReadMac(c.text);
        EXPECT_EQ(reading.has_value(), c.mac.has_value()) << c.text;
        if (reading && c.mac) {
            EXPECT_EQ(reading->mac, *c.mac) << c.text;
        }
    }
    // ParseMacStrict refuses 300 outright, where ReadMac above wrapped it.
    EXPECT_FALSE(ParseMacStrict("0.1.2.3.4.300"));
    // Formatting writes each byte in plain decimal, with no padding.
    EXPECT_EQ(FormatMac(MacAddress{0, 10, 200, 3, 4, 255}), "0.10.200.3.4.255");
}

} // namespace
} // namespace dsemu::test
