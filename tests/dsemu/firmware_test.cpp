// Firmware upload over the network, as the tools run it: "D" blocks (index big-endian), the
// loader commands "N", "Q" and "T", and the reboots between them.

#include "tests/dsemu/peer.h"

#include <gtest/gtest.h>

namespace dsemu::test {
namespace {

class DsemuNetworkUpload : public ::testing::Test {
protected:
    void SetUp() override {
        Config config = TestConfig();
        config.password = "pw";
        m_emulator = StartEmulator(config);
        m_device = CommandEndpoint(*m_emulator);
        std::string port = std::to_string(m_emulator->Snapshot().dataPort);
        m_normal = "A0.1.2.3.4.5/" + port + "/N*";
        m_loader = "A0.1.2.3.4.5/" + port + "/L";
    }
    std::string Ask(const Bytes& request) {
        m_tool.Send(m_device, request);
        std::optional<Datagram> reply = m_tool.Receive();
        return reply ? ToText(reply->bytes) : "<none>";
    }
    std::string Ask(const std::string& request) { return Ask(ToBytes(request)); }
    // Reboots with "E" and waits until the device is up again.
    void Reboot(unsigned count) {
        m_tool.Send(m_device, "E");
        ASSERT_TRUE(
            m_emulator->WaitUntil([&] { return m_emulator->Snapshot().reboots == count; }, kWait));
    }

    std::unique_ptr<Emulator> m_emulator;
    Endpoint m_device;
    UdpPeer m_tool;
    std::string m_normal;
    std::string m_loader;
};

TEST_F(DsemuNetworkUpload, TwoImagesWithCommitAfterEach) {
    Knobs knobs;
    knobs.upgradeFirmware = "V3.60";
    knobs.upgradeSetsErrorMode = true;
    m_emulator->SetKnobs(knobs);
    EXPECT_EQ(Ask("V"), "D");
    EXPECT_EQ(Ask("Lpw"), "A");
    EXPECT_EQ(Ask("V|1"), "AV3.51b|1");
    for (std::uint16_t index = 0; index < 6; ++index)
        EXPECT_EQ(Ask(FirmwareBlockRequest(index, static_cast<std::uint8_t>(index))), "A");
    EXPECT_EQ(Ask("N"), "A");
    Reboot(1);
    // The loader comes back after the reboot and takes blocks without a login.
    EXPECT_EQ(Ask("X"), m_loader);
    EXPECT_EQ(Ask(FirmwareBlockRequest(0, 0xA0)), "A");
    EXPECT_EQ(Ask(FirmwareBlockRequest(1, 0xA1)), "A");
    EXPECT_EQ(Ask("T"), "A");
    EXPECT_EQ(Ask("X").substr(0, m_normal.size() + 1), m_normal + "E");

    State state = m_emulator->Snapshot();
    ASSERT_EQ(state.firmwareImages.size(), 2u);
    EXPECT_EQ(state.firmwareImages[0].size(), 768u);
    EXPECT_EQ(state.firmwareImages[0][5 * 128], 5);
    Bytes second(128, 0xA0);
    second.insert(second.end(), 128, 0xA1);
    EXPECT_EQ(state.firmwareImages[1], second);
    EXPECT_EQ(state.firmware, "V3.60");
    EXPECT_TRUE(state.errorMode);

    EXPECT_EQ(Ask("Lpw"), "A");
    EXPECT_EQ(Ask("I"), "A");
    EXPECT_FALSE(m_emulator->Snapshot().errorMode);
}

TEST_F(DsemuNetworkUpload, OldLoaderResetsThenTakesTheImageAtTheReboot) {
    EXPECT_EQ(Ask("Lpw"), "A");
    EXPECT_EQ(Ask("N|1"), "A|1");
    EXPECT_EQ(Ask("X|2"), m_loader + "|2");
    EXPECT_EQ(Ask(FirmwareBlockRequest(0, 0x55)), "A");
    EXPECT_EQ(Ask("Q|3"), "A|3");
    EXPECT_EQ(Ask(FirmwareBlockRequest(0, 0x66)), "A");
    Reboot(1);
    EXPECT_EQ(Ask("X").substr(0, m_normal.size()), m_normal);
    ASSERT_EQ(m_emulator->Snapshot().firmwareImages.size(), 1u);
    EXPECT_EQ(m_emulator->Snapshot().firmwareImages[0], Bytes(128, 0x66));
}

TEST_F(DsemuNetworkUpload, ARebootInTheLoaderWithoutAnImageStaysInTheLoader) {
    EXPECT_EQ(Ask("Lpw"), "A");
    EXPECT_EQ(Ask("N"), "A");
    Reboot(1);
    EXPECT_EQ(Ask("X"), m_loader);
    EXPECT_EQ(Ask("GBR"), "F");
    EXPECT_EQ(Ask("T"), "F");
}

// An upload that ended half-way left the loader running; the next upload begins as every
// two-step upload does, with the loader image and "N", which the loader takes without a login.
TEST_F(DsemuNetworkUpload, TheLoaderTakesANewUploadFromItsFirstStep) {
    EXPECT_EQ(Ask("Lpw"), "A");
    EXPECT_EQ(Ask("N"), "A");
    Reboot(1);
    EXPECT_EQ(Ask("X"), m_loader);
    EXPECT_EQ(Ask(FirmwareBlockRequest(0, 0x11)), "A");
    EXPECT_EQ(Ask("N|4"), "A|4");
    Reboot(2);
    EXPECT_EQ(Ask("X"), m_loader);
    EXPECT_EQ(Ask(FirmwareBlockRequest(0, 0x22)), "A");
    EXPECT_EQ(Ask("T"), "A");
    EXPECT_EQ(Ask("X").substr(0, m_normal.size()), m_normal);
    State state = m_emulator->Snapshot();
    ASSERT_EQ(state.firmwareImages.size(), 2u);
    EXPECT_EQ(state.firmwareImages[0], Bytes(128, 0x11));
    EXPECT_EQ(state.firmwareImages[1], Bytes(128, 0x22));
}

TEST_F(DsemuNetworkUpload, RefusesBlocksOutOfBoundsOrOfTheWrongSize) {
    EXPECT_EQ(Ask("Lpw"), "A");
    EXPECT_EQ(Ask(FirmwareBlockRequest(0xFFFF, 0)), "F");
    Bytes shortBlock = FirmwareBlockRequest(0, 0);
    shortBlock.pop_back();
    EXPECT_EQ(Ask(shortBlock), "C");
    EXPECT_EQ(Ask("T"), "F");
}

} // namespace
} // namespace dsemu::test
