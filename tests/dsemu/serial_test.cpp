// The serial side on a pseudo-terminal: the serial line in normal operation, the programming
// mode after the setup button, and the XMODEM loader after a power-up with the button held.

#include "tests/dsemu/peer.h"
#include "tools/dsemu/firmware_image.h"
#include "tools/dsemu/framing.h"
#include "tools/dsemu/xmodem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace dsemu::test {
namespace {

// The shared test configuration with the serial side on a pseudo-terminal switched on.
Config SerialConfig() {
    Config config = TestConfig();
    config.serial = true;
    return config;
}

// Before the setup button is pressed, a framed command is received on the line but left without an
// answer.
TEST(DsemuSerialSide, AnswersFramedCommandsOnlyInProgrammingMode) {
    auto emulator = StartEmulator(SerialConfig());
    SerialPeer tool(emulator->SerialDevicePath());
    tool.Write(PrefixFrame("V"));
    ASSERT_TRUE(emulator->WaitForFrames(Channel::Serial, Direction::Received, 1, kWait));
    // Nothing may arrive within 300 ms, since normal operation gives no framed reply.
    EXPECT_TRUE(tool.ReadAtLeast(1, 300ms).empty());

    // Pressing the setup button switches the line to programming mode, where the same framing is
    // answered.
    emulator->PressSetupButton();
    std::string head = "A0.1.2.3.4.5/" + std::to_string(emulator->Snapshot().dataPort);
    struct Row {
        std::string command;
        std::string reply;
    };
    const Row rows[] = {
        {"V", "AV3.51b"}, {"GBR", "A3"}, {"SBR5", "A"}, {"X", head + "/NS*M*/**//"},
        {"PG20", "A0"},   {"I", "A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        tool.Write(PrefixFrame(row.command));
        // Each reply comes back in the same prefix framing as its command and is compared whole.
        EXPECT_EQ(tool.ReadFrame(), PrefixFrame(row.reply));
    }
    // An "E" command leaves programming mode by rebooting the device; the reboot is waited for,
    // and then the line must be back in data mode.
    tool.Write(PrefixFrame("E"));
    ASSERT_TRUE(emulator->WaitUntil([&] { return emulator->Snapshot().reboots == 1; }, kWait));
    EXPECT_EQ(emulator->Snapshot().serialMode, SerialMode::Data);
}

TEST(DsemuSerialSide, CarriesDataBetweenTheLineAndTheDataPeer) {
    auto emulator = StartEmulator(SerialConfig());
    SerialPeer line(emulator->SerialDevicePath());
    UdpPeer host;
    host.Send(DataEndpoint(*emulator), ToBytes("to the line"));
    // Eleven bytes is the length of "to the line", so the read ends with the whole datagram.
    EXPECT_EQ(ToText(line.ReadAtLeast(11)), "to the line");
    line.Write(ToBytes("to the host"));
    // The bytes written on the line arrive at the host as one datagram.
    std::optional<Datagram> data = host.Receive();
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(ToText(data->bytes), "to the host");
}

TEST(DsemuSerialSide, ASlowLineHoldsTcpDataBackInsteadOfDroppingThem) {
    Config config = SerialConfig();
    config.transport = Transport::Tcp;
    auto emulator = StartEmulator(config);
    SerialPeer line(emulator->SerialDevicePath());
    TcpPeer host(DataEndpoint(*emulator));
    ASSERT_TRUE(host.Connected());
    // Each byte tells where it stands, so a hole or a swap shows.
    constexpr std::size_t kSent = 256 * 1024;
    Bytes sent(kSent);
    for (std::size_t i = 0; i < kSent; ++i)
        sent[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    // The send runs on its own thread, so the test can read the line while the host is still
    // sending.
    std::thread sender([&] { host.Send(sent); });
    // Nobody reads the line for a second: the device may not take all of it meanwhile.
    emulator->WaitUntil(
        [&] { return emulator->ByteCount(Channel::DataTcp, Direction::Received) == kSent; }, 1s);
    // Reading everything before join lets a sender that is blocked on flow control finish.
    Bytes got = line.ReadAtLeast(kSent);
    sender.join();
    EXPECT_EQ(got.size(), kSent);
    EXPECT_TRUE(got == sent) << "the line's bytes differ from what the host sent";
}

TEST(DsemuSerialSide, TheLoaderReceivesFirmwareByXmodem) {
    auto emulator = StartEmulator(SerialConfig());
    SerialPeer tool(emulator->SerialDevicePath());
    // Powering up with the button held starts the loader, which calls for an upload with a NAK and
    // shows 'L' as its first status flag.
    emulator->PowerUpWithSetupButton();
    EXPECT_EQ(tool.ReadAtLeast(1), Bytes{kNak});
    EXPECT_EQ(emulator->Snapshot().serialMode, SerialMode::Loader);
    EXPECT_EQ(emulator->Snapshot().statusFlags[0], 'L');

    // Loader calls that crossed the first block on the line come before its answer.
    tool.Write(XmodemFrame(1, 0x11));
    Bytes answer = tool.ReadAtLeast(1);
    // Repeated NAK calls sent before block 1 arrived are skipped until a different answer comes.
    while (!answer.empty() && answer.back() == kNak)
        answer = tool.ReadAtLeast(1);
    ASSERT_EQ(answer, Bytes{kAck});
    struct Step {
        Bytes send;
        std::uint8_t answer;
    };
    // The first frame is built with the extra flag and must be refused with a NAK. Its block 2 is
    // then resent and acknowledged, and sent once more, which is also acknowledged. EOT closes the
    // transfer.
    const Step steps[] = {
        {XmodemFrame(2, 0x22, true), kNak},
        {XmodemFrame(2, 0x22), kAck},
        {XmodemFrame(2, 0x22), kAck}, // a repeat after a lost ACK is not stored twice
        {Bytes{kEot}, kAck},
    };
    for (const Step& step : steps) {
        tool.Write(step.send);
        EXPECT_EQ(tool.ReadAtLeast(1), Bytes{step.answer});
    }
    // 128 bytes of 0x11 followed by 128 bytes of 0x22: block 2 appears only once, even though it
    // was accepted twice.
    Bytes image(128, 0x11);
    image.insert(image.end(), 128, 0x22);
    ASSERT_EQ(emulator->Snapshot().firmwareImages.size(), 1u);
    EXPECT_EQ(emulator->Snapshot().firmwareImages[0], image);

    // A plain reboot leaves the loader: the first status flag goes back to 'N' and the line to
    // data mode.
    emulator->Reboot();
    EXPECT_EQ(emulator->Snapshot().statusFlags[0], 'N');
    EXPECT_EQ(emulator->Snapshot().serialMode, SerialMode::Data);
}

// An XMODEM frame carrying 128 bytes of an image.
Bytes ImageFrame(std::uint8_t block, const std::uint8_t* data) {
    // Start byte 0x01, then the block number and its complement (block 1 gives 1 and 254), then
    // 128 data bytes and their sum modulo 256. The caller passes the block number already wrapped
    // to one byte.
    Bytes frame{0x01, block, static_cast<std::uint8_t>(255 - block)};
    frame.insert(frame.end(), data, data + 128);
    std::uint8_t sum = 0;
    for (int i = 0; i < 128; ++i)
        sum = static_cast<std::uint8_t>(sum + data[i]);
    frame.push_back(sum);
    return frame;
}

TEST(DsemuSerialSide, TheLoaderRefusesAnImageItCannotTakeWithCanAndCallsAgain) {
    std::vector<std::uint8_t> damaged = MakeFirmwareImage(kFirmwareKind, "V3.60", 200, false);
    // Flipping one byte past the first block keeps every frame acknowledged, so the damage only
    // shows when the whole image is checked after EOT.
    damaged[130] ^= 0xFF; // a payload byte: the CRC no longer matches
    // A damaged firmware image and an image of the loader kind; both must be refused.
    const std::vector<std::uint8_t> images[] = {
        damaged, MakeFirmwareImage(kLoaderKind, "V3.60", 200, false)};
    for (const std::vector<std::uint8_t>& image : images) {
        auto emulator = StartEmulator(SerialConfig());
        SerialPeer tool(emulator->SerialDevicePath());
        emulator->PowerUpWithSetupButton();
        EXPECT_EQ(tool.ReadAtLeast(1), Bytes{kNak});
        // Blocks are numbered from 1: at = 0 is block 1 and at = 128 is block 2.
        for (std::size_t at = 0; at < image.size(); at += 128) {
            tool.Write(ImageFrame(static_cast<std::uint8_t>(at / 128 + 1), image.data() + at));
            // Loader calls that crossed the first block come before its answer.
            Bytes answer;
            // Up to five reads, dropping NAK calls, until an answer other than NAK arrives.
            for (int reads = 0; answer.empty() && reads < 5; ++reads)
                for (std::uint8_t byte : tool.ReadAtLeast(1))
                    if (byte != kNak)
                        answer.push_back(byte);
            ASSERT_EQ(answer, Bytes{kAck}) << "block " << at / 128 + 1;
        }
        tool.Write(Bytes{kEot});
        // After EOT the refusal is two CAN bytes. No image is stored, and the device stays in the
        // loader.
        Bytes refusal = tool.ReadAtLeast(2);
        ASSERT_GE(refusal.size(), 2u);
        EXPECT_EQ(Bytes(refusal.begin(), refusal.begin() + 2), (Bytes{kCan, kCan}));
        EXPECT_TRUE(emulator->Snapshot().firmwareImages.empty());
        EXPECT_EQ(emulator->Snapshot().serialMode, SerialMode::Loader);
        // The loader calls for a new upload.
        Bytes call = refusal.size() > 2 ? Bytes(refusal.begin() + 2, refusal.end())
                                        : tool.ReadAtLeast(1, 3s);
        ASSERT_FALSE(call.empty());
        EXPECT_EQ(call.front(), kNak);
    }
}

TEST(DsemuSerialSide, OffersItsDeviceThroughALinkRemovedAtStop) {
    std::filesystem::path link =
        std::filesystem::temp_directory_path() / ("dsemu-serial-" + std::to_string(::getpid()));
    Config config = SerialConfig();
    config.serialLink = link.string();
    auto emulator = StartEmulator(config);
    EXPECT_EQ(emulator->SerialDevicePath(), link.string());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    emulator->Stop();
    // symlink_status looks at the link itself, so a link left dangling would still count as
    // existing here.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

} // namespace
} // namespace dsemu::test
