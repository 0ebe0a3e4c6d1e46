// The status reply "X" and the routing status "U", and the status texts, icons and column
// texts built from them.

#include "applet/ds/ds_list_entry.h"
#include "applet/ds/ds_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Cases are named by their place in the table.
const auto CaseNumber = [](const auto& info) { return std::to_string(info.index); };

// Built with an explicit length, so the comparison covers all kFlagCount characters whether or not
// a NUL follows them.
std::string Flags(const DSStatus& status) {
    return std::string(status.flags, kFlagCount);
}

struct StatusCase {
    const char* data;
    BOOL parsed;
    int extstatus;
    int dataport;
    const char* flags;
    const char* owner;
    const char* device;
};

void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.data;
}

class StatusParse : public ::testing::TestWithParam<StatusCase> {};

// Every field is checked whether or not the parse succeeds, so a refused reply must leave each
// field at its default.
TEST_P(StatusParse, FillsTheFieldsOfTheReply) {
    const StatusCase& expected = GetParam();
    DSStatus status;
    EXPECT_EQ(status.Parse(expected.data), expected.parsed);
    EXPECT_EQ(status.extstatus, expected.extstatus);
    EXPECT_EQ(static_cast<int>(status.dataport), expected.dataport);
    EXPECT_EQ(Flags(status), expected.flags);
    EXPECT_STREQ(status.ownername, expected.owner);
    EXPECT_STREQ(status.devicename, expected.device);
}

// Three forms are accepted: MAC and port, MAC and port with one loader character, and MAC, port,
// eight flags, owner and device. In "dev|ice" the device name stops at the '|'. Leading zeros,
// bytes above 255, ports above 65535, spaces, missing or extra parts and a lone owner without a
// device are refused.
INSTANTIATE_TEST_SUITE_P(
    Replies, StatusParse,
    ::testing::Values(
        StatusCase{"0.1.2.3.4.5/1001/N**M*/**/owner/device", TRUE, 1, 1001, "N**M*/**", "owner",
                   "device"},
        StatusCase{"0.1.2.3.4.5/2002/NTE*C/X*//", TRUE, 1, 2002, "NTE*C/X*", "", ""},
        // The firmware loader answers one character after the data port.
        StatusCase{"0.1.2.3.4.5/1001/L", TRUE, 1, 1001, "L**M*/**", "", ""},
        // Old firmware: the MAC and the data port only.
        StatusCase{"0.1.2.3.4.5/1001", TRUE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5/65535", TRUE, 0, 65535, "N**M*/**", "", ""},
        // Flags without names: copied, but no status information.
        StatusCase{"0.1.2.3.4.5/1001/NU*M*/**", TRUE, 0, 1001, "NU*M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5/1001/N**M*/**/own/dev|ice", TRUE, 1, 1001, "N**M*/**", "own",
                   "dev"},
        StatusCase{"0.1.2.3.4", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"", FALSE, 0, 1001, "N**M*/**", "", ""},
        // What is not one of the three forms is refused, never guessed at or
        // wrapped into range: nothing of it is taken.
        StatusCase{"0.1.2", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"999.1.2.3.4.5/1001", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.256/1001", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.0005/1001", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.-5/1001", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{" 0.1.2.3.4.5/1001", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5 /1001", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5.6/1001", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5/-5", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5/65536", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5/66537", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5/", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5/1001x", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5/1001N**M*/**/o/d", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5/1001/", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5/1001/N**", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5/1001/N**M*X**/o/d", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5/1001/N**M*/**X", FALSE, 0, 1001, "N**M*/**", "", ""},
        StatusCase{"0.1.2.3.4.5/1001/N**M*/**/owner", FALSE, 0, 1001, "N**M*/**", "", ""}),
    CaseNumber);

// A NUL ends no text of the reply: a reply that holds one is no status ("N" and a NUL is not the
// loader's one character), in the session's parse and in the discovery's alike.
TEST(StatusParseTest, AReplyWithANulIsRefused) {
    using namespace std::string_view_literals;
    // The string_view literals keep their embedded NUL, so the parser sees the full length past
    // it.
    DSStatus status;
    EXPECT_FALSE(status.Parse("0.1.2.3.4.5/1001/N\0**M*/**//"sv));
    EXPECT_EQ(status.extstatus, 0);
    EXPECT_EQ(Flags(status), "N**M*/**");
    // After each refusal the flags are still the defaults.
    EXPECT_FALSE(status.Parse(CString("0.1.2.3.4.5/1001/L\0"sv)));
    EXPECT_EQ(Flags(status), "N**M*/**");
    constexpr std::string_view reply = "A0.1.2.3.4.5/1001/N**M*/**/own\0er/dev"sv;
    // Discovery parsing refuses a NUL in the owner name in the same way, and nothing of the owner
    // is taken.
    EXPECT_FALSE(ParseDiscoveryReply(reply.data(), static_cast<int>(reply.size()), &status));
    EXPECT_STREQ(status.ownername, "");
}

// A successful parse stores the six MAC bytes, and a failed parse sets them all to zero.
TEST(StatusParseTest, KeepsTheMacAndClearsOnFailure) {
    DSStatus status;
    ASSERT_TRUE(status.Parse("10.20.30.40.50.255/1001/N**M*/**//"));
    const BYTE expected[6] = {10, 20, 30, 40, 50, 255};
    EXPECT_EQ(0, std::memcmp(status.ethernet, expected, 6));
    EXPECT_FALSE(status.Parse("garbage"));
    const BYTE zero[6] = {};
    EXPECT_EQ(0, std::memcmp(status.ethernet, zero, 6));
}

// A discovery reply is 'A' followed by a status in the long form, with its length passed
// explicitly: sizeof minus 1 drops the terminator. A 'C' prefix or an empty reply is refused.
TEST(StatusParseTest, ADiscoveryReplyBeginsWithA) {
    DSStatus status;
    const char reply[] = "A0.1.2.3.4.5/1001/N**M*/**//dev";
    EXPECT_TRUE(ParseDiscoveryReply(reply, sizeof reply - 1, &status));
    EXPECT_STREQ(status.devicename, "dev");
    EXPECT_FALSE(ParseDiscoveryReply("C0.1.2.3.4.5/1001", 17, &status));
    EXPECT_FALSE(ParseDiscoveryReply("", 0, &status));
}

// One routing reply: seven numbers, five port characters and four line characters, each read from
// its own alphabet.
struct RoutingCase {
    const char* data;
    BOOL parsed;
    const char* remoteIp;
    int numbers[7]; // remote port, e2s data, e2s capacity, s2e committed, data, capacity, baud
    int port[5];    // state, comm mode, flow, parity, data bits
    int lines[4];   // RTS, CTS, DTR, DSR
};

void PrintTo(const RoutingCase& c, std::ostream* out) {
    *out << c.data;
}

class RoutingParse : public ::testing::TestWithParam<RoutingCase> {};

// On a refused reply no field is checked. On success valid must be 1.
TEST_P(RoutingParse, ReadsEachFieldInItsAlphabet) {
    const RoutingCase& expected = GetParam();
    DSRoutingStatus routing;
    ASSERT_EQ(routing.Parse(expected.data), expected.parsed);
    if (!expected.parsed)
        return;
    EXPECT_STREQ(routing.remoteIp, expected.remoteIp);
    const int numbers[7] = {routing.remotePort,
                            routing.netToSerialData,
                            routing.netToSerialCapacity,
                            routing.serialToNetCommitted,
                            routing.serialToNetData,
                            routing.serialToNetCapacity,
                            routing.baudIndex};
    const int port[5] = {routing.portState, routing.commMode, routing.flowControl, routing.parity,
                         routing.dataBits};
    const int lines[4] = {routing.rts, routing.cts, routing.dtr, routing.dsr};
    for (int index = 0; index < 7; ++index)
        EXPECT_EQ(numbers[index], expected.numbers[index]) << "number " << index;
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ(port[index], expected.port[index]) << "port field " << index;
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(lines[index], expected.lines[index]) << "line " << index;
    EXPECT_EQ(routing.valid, 1);
}

// In the first row "*F**8" gives 0, 1, 0, 0, 1 and "RCTS" sets all four lines to 1. In the second
// row "****" clears them all.
INSTANTIATE_TEST_SUITE_P(
    Replies, RoutingParse,
    ::testing::Values(RoutingCase{"0.0.0.0/0/0/2048/0/0/2048/3/*F**8/RCTS",
                                  TRUE,
                                  "0.0.0.0",
                                  {0, 0, 2048, 0, 0, 2048, 3},
                                  {0, 1, 0, 0, 1},
                                  {1, 1, 1, 1}},
                      RoutingCase{"10.0.0.7/1001/5/100/6/7/200/7/OHRM7/****",
                                  TRUE,
                                  "10.0.0.7",
                                  {1001, 5, 100, 6, 7, 200, 7},
                                  {1, 0, 1, 3, 0},
                                  {0, 0, 0, 0}},
                      // A parity outside "*EOMS" and a line letter outside its pair give -1.
                      RoutingCase{"1.2.3.4/1/2/3/4/5/6/11/OFRX8/xC*S",
                                  TRUE,
                                  "1.2.3.4",
                                  {1, 2, 3, 4, 5, 6, 11},
                                  {1, 1, 1, -1, 1},
                                  {-1, 1, 0, 1}},
                      RoutingCase{"no slash at all", FALSE, "", {}, {}, {}},
                      // The port characters must be followed by a slash.
                      RoutingCase{"1.2.3.4/1/2/3/4/5/6/7/OF*E8RCTS", FALSE, "", {}, {}, {}}),
    CaseNumber);

// One status-text case: the response bits, an optional "X" reply, the expected text with string
// numbers in braces, and three icon indexes.
struct TextCase {
    int respstatus;
    const char* data; // "X" reply data, or null for no status
    // The status text as written down, each {n} standing for string n of the table.
    const char* text;
    int connectionIcon;
    int statusIcon;
    int sessionIcon;
};

// The text with every {n} replaced by string n.
CString WithStrings(std::string_view text) {
    CString out;
    while (!text.empty()) {
        size_t open = text.find('{');
        size_t close = text.find('}', open);
        if (open == std::string_view::npos || close == std::string_view::npos) {
            out += std::string(text).c_str();
            break;
        }
        out += std::string(text.substr(0, open)).c_str();
        out += LoadDSString(static_cast<UINT>(std::stoul(std::string(text.substr(open + 1)))));
        text.remove_prefix(close + 1);
    }
    return out;
}

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.respstatus << " " << (c.data != nullptr ? c.data : "without status");
}

class StatusText : public ::testing::TestWithParam<TextCase> {};

// A default entry gets the response bits and, only when the row has data, a parsed status.
// BuildStatusText then fills the text and the three icon indexes.
TEST_P(StatusText, ChoosesTheTextsAndIcons) {
    const TextCase& expected = GetParam();
    DSListEntry entry;
    entry.respstatus = expected.respstatus;
    if (expected.data != nullptr) {
        ASSERT_TRUE(entry.status.Parse(expected.data));
    }
    entry.BuildStatusText();
    EXPECT_STREQ(entry.statusText, WithStrings(expected.text));
    EXPECT_EQ(entry.connectionIcon, expected.connectionIcon);
    EXPECT_EQ(entry.statusIcon, expected.statusIcon);
    EXPECT_EQ(entry.sessionIcon, expected.sessionIcon);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, StatusText,
    ::testing::Values(
        TextCase{kRespRefreshing, nullptr, "{206}", -1, -1, -1},
        TextCase{kRespIcmp, nullptr, "{210}", -1, 1, -1},
        TextCase{kRespAnsweredAtIp, "0.1.2.3.4.5/1001", "{207}", -1, 5, -1},
        TextCase{kRespAnsweredAtIp, "0.1.2.3.4.5/1001/L", "{211}", -1, 4, -1},
        TextCase{kRespAnsweredAtIp, "0.1.2.3.4.5/1001/N**M*/**//", "{208}\n{217}", -1, 0, -1},
        TextCase{kRespAnsweredAtIp, "0.1.2.3.4.5/1001/N*EMA/**//", "{209}\n{214}", 0, 3, -1},
        TextCase{kRespAnsweredAtIp, "0.1.2.3.4.5/1001/NS**O/**//", "{212}\n{218}\n{222}", 1, 2, 7},
        // A TCP programming session on a UDP connection whose serial-to-Ethernet buffer
        // overflowed (and only that one): the overflow follows its connection on one line.
        TextCase{kRespAnsweredAtIp, "0.1.2.3.4.5/1001/NT*MU/*X//", "{208}\n{216}{226}\n{221}", 3, 0,
                 7},
        TextCase{kRespAnsweredAtIp, "0.1.2.3.4.5/1001/NH*MC/XX//", "{208}\n{215}{225}\n{223}", 3, 0,
                 7},
        TextCase{kRespAnsweredAtIp, "0.1.2.3.4.5/1001/NU*MC/X*//", "{208}\n{215}{227}\n{220}", 3, 0,
                 7},
        TextCase{kRespAnsweredAtIp, "0.1.2.3.4.5/1001/N**MR/**//", "{208}\n{219}", 4, 0, -1},
        TextCase{kRespAnsweredAtIp, "0.1.2.3.4.5/1001/N**ML/**//", "{208}\n{228}", 5, 0, -1},
        TextCase{kRespAnsweredAtIp, "0.1.2.3.4.5/1001/N**MF/**//", "{208}\n{229}", 6, 0, -1},
        // Answered the broadcast only: text 213 and every icon dimmed.
        TextCase{kRespBroadcast, "0.1.2.3.4.5/1001/NT*MU/*X//", "{208}\n{216}{226}\n{221}\n{213}",
                 12, 7, 16},
        TextCase{kRespBroadcast | kRespIcmp, nullptr, "{210}\n{213}", -1, 8, -1}),
    CaseNumber);

// The strings themselves, for the case above with an overflow, as the list shows them.
TEST(StatusTextTest, JoinsTheConnectionAndItsOverflowOnOneLine) {
    DSListEntry entry;
    entry.respstatus = kRespAnsweredAtIp;
    ASSERT_TRUE(entry.status.Parse("0.1.2.3.4.5/1001/NT*MU/*X//"));
    entry.BuildStatusText();
    EXPECT_STREQ(entry.statusText,
                 "Device Server is operating normally\n"
                 "UDP connection established. (Serial-to-Ethernet buffer overflow). ~More "
                 "info...|Hsct_status_overflow.htm~\n"
                 "TCP Network Programming Session is in progress. ~More "
                 "info...|Hsct_status_prog.htm~");
}

TEST(ColumnTextTest, IpAccessAndNames) {
    DSListEntry entry;
    entry.ip = 0x0A000107;
    entry.port = 1001;
    EXPECT_STREQ(entry.GetIpText(), "10.0.1.7");
    entry.status.flags[kFlagIpConfig] = 'D';
    EXPECT_STREQ(entry.GetIpText(), "10.0.1.7 (DHCP)");
    entry.location = 1;
    EXPECT_STREQ(entry.GetIpText(), "10.0.1.7 (local DHCP)");
    entry.status.flags[kFlagIpConfig] = 'M';
    EXPECT_STREQ(entry.GetIpText(), "10.0.1.7 (local)");

    // The access text names the protocol and the port: UDP for a default entry, TCP for telnet
    // access.
    EXPECT_STREQ(entry.GetAccessText(), "UDP (1001)");
    entry.access = kAccessTelnet;
    EXPECT_STREQ(entry.GetAccessText(), "TCP (1001)");

    // The name column is empty until a status with names is parsed. Then it shows owner and device
    // joined by '/', and the MAC column shows the parsed MAC.
    EXPECT_STREQ(entry.GetNameText(), "");
    ASSERT_TRUE(entry.status.Parse("0.1.2.3.4.5/1001/N**M*/**/owner/device"));
    EXPECT_STREQ(entry.GetNameText(), "owner/device");
    EXPECT_STREQ(entry.GetMacText(), "0.1.2.3.4.5");
}

} // namespace
