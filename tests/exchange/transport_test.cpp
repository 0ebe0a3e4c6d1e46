// The same job over each transport, byte-exact with its framing: TCP in-band, Telnet, and the
// serial cable to the emulator's pseudo-terminal through the machine's COM port.

#include "applet/ds/ds_serial_exchange.h"
#include "tests/exchange/exchange_fixture.h"

#include <gtest/gtest.h>

namespace exchange_test {
namespace {

// Builds the bytes a transport should carry: each text in order, with `prefix` before it and a
// carriage return after it. For example, Framed("\x02", {"GZ0", "GZ1"}) gives
// "\x02GZ0\r\x02GZ1\r".
std::string Framed(const char* prefix, std::initializer_list<const char*> texts) {
    std::string bytes;
    for (const char* text : texts)
        bytes += std::string(prefix) + text + "\r";
    return bytes;
}

// With in-band framing over TCP, each request reaches the data TCP channel behind the two bytes FF
// 02, and Requests reports none.
TEST_F(ExchangeTest, RunsOverTcpWithInbandFraming) {
    dsemu::Config config;
    config.settings = NumberSettings(3);
    config.transport = dsemu::Transport::Tcp;
    config.inband = true;
    auto emulator = StartEmulator(config);
    DSListEntry entry = EntryFor(*emulator, kAccessInband);
    CDSNetworkExchange exchange(FALSE, &entry, 0);
    CNumbersJob job(3);

    ASSERT_TRUE(exchange.Exchange(&job));

    EXPECT_EQ(job.Values(), (std::vector<int>{100, 101, 102}));
    EXPECT_EQ(Received(*emulator, dsemu::Channel::DataTcp),
              Framed("\xFF\x02", {"GZ0", "GZ1", "GZ2"}));
    // Requests stays empty because nothing else was received; every request went through the
    // in-band stream.
    EXPECT_TRUE(Requests(*emulator).empty());
}

TEST_F(ExchangeTest, RunsOverTelnetFramingWithRepliesInPieces) {
    dsemu::Config config;
    config.settings = NumberSettings(3);
    config.telnetPort = 0;
    auto emulator = StartEmulator(config);
    dsemu::Knobs knobs;
    // The emulator splits every reply, so the exchange has to gather the pieces of a reply before
    // it reads it.
    knobs.tcpSplitSize = 2; // every reply arrives in two-byte pieces
    emulator->SetKnobs(knobs);
    DSListEntry entry = EntryFor(*emulator, kAccessTelnet);
    CDSNetworkExchange exchange(FALSE, &entry, 0);
    CNumbersJob job(3);

    ASSERT_TRUE(exchange.Exchange(&job));

    EXPECT_EQ(job.Values(), (std::vector<int>{100, 101, 102}));
    // Telnet framing puts only 02 before each request, even though the replies came back in
    // pieces.
    EXPECT_EQ(Received(*emulator, dsemu::Channel::Telnet), Framed("\x02", {"GZ0", "GZ1", "GZ2"}));
}

TEST_F(ExchangeTest, RunsOverTheSerialCable) {
    dsemu::Config config;
    config.settings = NumberSettings(3);
    config.serial = true;
    auto emulator = StartEmulator(config);
    // The port name is mapped to the emulator's pseudo-terminal before Reboot, and the setup
    // button is pressed before the port is opened.
    m_serialPorts["COM7"] = emulator->SerialDevicePath();
    Reboot();
    emulator->PressSetupButton();
    CDSSerialExchange exchange(FALSE, "COM7", 0);
    ASSERT_TRUE(exchange.IsPortOpen());
    CNumbersJob job(3);

    ASSERT_TRUE(exchange.Exchange(&job));

    EXPECT_EQ(job.Values(), (std::vector<int>{100, 101, 102}));
    // Over the cable, a "V" request goes first, ahead of the three reads.
    EXPECT_EQ(Received(*emulator, dsemu::Channel::Serial),
              Framed("\x02", {"V", "GZ0", "GZ1", "GZ2"}));
}

TEST_F(ExchangeTest, ASerialPortNameThatIsNotAPlainNameIsNotOpened) {
    // Each name here is empty or holds a separator, "..", or a space, and none of them may be
    // opened as a port.
    for (const char* name : {"", "COM7\\..\\X", "..", "COM 7"}) {
        CDSSerialExchange exchange(FALSE, name, 0);
        EXPECT_FALSE(exchange.IsPortOpen()) << name;
    }
    // COM99 has no mapping, so it cannot be opened either.
    CDSSerialExchange missing(FALSE, "COM99", 0);
    EXPECT_FALSE(missing.IsPortOpen());
}

} // namespace
} // namespace exchange_test
