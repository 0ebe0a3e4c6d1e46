// What a device server's firmware makes of it: old firmware (before V3) answers without
// sequences and knows no logout, buzz or routing status; the settings each firmware offers;
// DHCP in the status; the firmware image files, checked when the device takes them; and a host
// at an address that answers nothing.

#include "tests/dsemu/peer.h"
#include "tools/dsemu/firmware_image.h"
#include "tools/dsemu/settings.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace dsemu::test {
namespace {

std::string Ask(UdpPeer& peer, const Emulator& emulator, const std::string& request) {
    std::optional<std::string> reply = peer.Ask(CommandEndpoint(emulator), request);
    return reply.value_or("<none>");
}

TEST(DsemuFirmwareGeneration, OldFirmwareAnswersWithoutSequencesAndKnowsLessCommands) {
    Config config = TestConfig();
    config.firmware = "V2.21";
    auto emulator = StartEmulator(config);
    UdpPeer peer;
    // Old firmware drops the "|n" sequence from its replies ("V|1f" gives "AV2.21"), answers F to
    // the commands it lacks, and C to the settings IB and DH, which it does not offer.
    const std::pair<const char*, const char*> table[] = {
        {"V|1f", "AV2.21"}, {"GBR|2", "A3"}, {"O", "F"},   {"B|3", "F"},
        {"U", "F"},         {"GIB", "C"},    {"GDH", "C"},
    };
    for (const auto& [request, reply] : table)
        EXPECT_EQ(Ask(peer, *emulator, request), reply) << request;
    // Nor does it know the selection by MAC.
    peer.Send(CommandEndpoint(*emulator), "W0.1.2.3.4.5");
    EXPECT_TRUE(peer.Silent());
}

TEST(DsemuFirmwareGeneration, EachGenerationOffersItsOwnSettings) {
    struct Case {
        const char* firmware;
        FirmwareGeneration generation;
        bool inband;
        bool idleTime;
    };
    // "no version" parses as no known version and falls to the current generation; IT is offered
    // only from V3.51b, IB from V3.00, and BR by every generation.
    for (const Case& test : {Case{"V2.21", FirmwareGeneration::Old, false, false},
                             Case{"V3.00", FirmwareGeneration::Classic, true, false},
                             Case{"V3.50", FirmwareGeneration::Classic, true, false},
                             Case{"V3.51b", FirmwareGeneration::Current, true, true},
                             Case{"no version", FirmwareGeneration::Current, true, true}}) {
        EXPECT_EQ(GenerationOf(test.firmware), test.generation) << test.firmware;
        std::map<std::string, std::string> settings = BuiltInSettings(test.generation);
        EXPECT_EQ(settings.count("IB") == 1, test.inband) << test.firmware;
        EXPECT_EQ(settings.count("IT") == 1, test.idleTime) << test.firmware;
        EXPECT_EQ(settings.count("BR"), 1u) << test.firmware;
    }
}

TEST(DsemuFirmwareGeneration, DhcpShowsInTheStatusFromTheNextStart) {
    auto emulator = StartEmulator(TestConfig());
    UdpPeer peer;
    // Before any change the fourth status flag is 'M'.
    EXPECT_EQ(emulator->Snapshot().statusFlags.substr(0, 5), "N**M*");
    // The DHCP setting is taken at once, but the status keeps 'M' until the next start, when it
    // shows 'D'.
    EXPECT_EQ(Ask(peer, *emulator, "SDH1"), "A");
    EXPECT_EQ(emulator->Snapshot().statusFlags[3], 'M');
    emulator->Reboot();
    EXPECT_EQ(emulator->Snapshot().statusFlags[3], 'D');
}

TEST(DsemuFirmwareImage, TheDeviceTakesAGoodImageWithItsVersionAndRefusesADamagedOne) {
    Config config = TestConfig();
    config.firmware = "V3.49";
    auto emulator = StartEmulator(config);
    UdpPeer peer;
    Endpoint device = CommandEndpoint(*emulator);
    // Into the loader (once: it stays there after a refused image), then the blocks.
    EXPECT_EQ(Ask(peer, *emulator, "N"), "A");
    auto upload = [&](const Bytes& image) -> std::string {
        EXPECT_EQ(Ask(peer, *emulator, "Q"), "A");
        // Each request is 'D', the block index big-endian in two bytes, then 128 image bytes;
        // every block waits for its answer before the next is sent.
        for (std::size_t block = 0; block * 128 < image.size(); ++block) {
            Bytes request(3 + 128);
            request[0] = 'D';
            request[1] = static_cast<std::uint8_t>(block >> 8);
            request[2] = static_cast<std::uint8_t>(block);
            std::copy_n(image.begin() + static_cast<long>(block * 128), 128, request.begin() + 3);
            peer.Send(device, request);
            EXPECT_TRUE(peer.Receive().has_value());
        }
        return Ask(peer, *emulator, "T");
    };
    Bytes damaged = MakeFirmwareFile("V3.51c", 300, FirmwareFileForm::Single);
    // Flipping one bit in the middle of the file makes the check at "T" fail: the device answers
    // F, stays in the loader and keeps V3.49.
    damaged[150] ^= 1;
    EXPECT_EQ(upload(damaged), "F");
    EXPECT_TRUE(emulator->Snapshot().loaderMode);
    EXPECT_EQ(emulator->Snapshot().firmware, "V3.49");

    EXPECT_EQ(upload(MakeFirmwareFile("V3.51c", 300, FirmwareFileForm::Single)), "A");
    EXPECT_FALSE(emulator->Snapshot().loaderMode);
    EXPECT_EQ(emulator->Snapshot().firmware, "V3.51c");
    // The new firmware brings the idle time.
    EXPECT_EQ(emulator->Setting("IT"), "0");
}

TEST(DsemuFirmwareImage, TheFilesSplitAtTheirTrailer) {
    Bytes single = MakeFirmwareFile("V3.49", 1000, FirmwareFileForm::Single);
    EXPECT_EQ(single.size() % 128, 0u);
    ImageHeader header;
    EXPECT_EQ(CheckFirmwareImage(single, &header), ImageCheck::Valid);
    EXPECT_EQ(header.version, "V3.49");
    EXPECT_EQ(header.payloadLength, 1000u);

    Bytes both = MakeFirmwareFile("V3.60", 1000, FirmwareFileForm::WithLoader);
    // The last eight bytes of the combined file are the firmware part's size, little-endian, then
    // the tag "OBIN". The top byte is cast because a byte promoted to int and shifted by 24 could
    // reach the sign bit.
    std::uint32_t firmwareSize = both[both.size() - 8] | both[both.size() - 7] << 8 |
                                 both[both.size() - 6] << 16 |
                                 static_cast<std::uint32_t>(both[both.size() - 5]) << 24;
    EXPECT_EQ(std::string(both.end() - 4, both.end()), "OBIN");
    ASSERT_LT(firmwareSize, both.size());
    // The loader image is everything before the firmware part, which is the file's last
    // firmwareSize bytes; each half checks as a valid image of its own kind.
    Bytes loader(both.begin(), both.end() - firmwareSize);
    Bytes firmware(both.end() - firmwareSize, both.end());
    EXPECT_EQ(CheckFirmwareImage(loader, &header), ImageCheck::Valid);
    EXPECT_EQ(header.kind, kLoaderKind);
    EXPECT_EQ(CheckFirmwareImage(firmware, &header), ImageCheck::Valid);
    EXPECT_EQ(header.kind, kFirmwareKind);
    // 256 bytes of plain filler carry no image header, so the check reports NotAnImage and does
    // not treat them as a damaged image.
    EXPECT_EQ(CheckFirmwareImage(Bytes(256, 0x41), &header), ImageCheck::NotAnImage);
}

TEST(DsemuSilentHost, HoldsItsAddressAndAnswersNothing) {
    Config config = TestConfig();
    config.silent = true;
    auto emulator = StartEmulator(config);
    UdpPeer peer;
    peer.Send(CommandEndpoint(*emulator), "X");
    EXPECT_TRUE(peer.Silent());
    // The silent host still logs what it hears, so the request counts as received even though
    // nothing is answered.
    EXPECT_EQ(emulator->FrameCount(Channel::Command, Direction::Received), 1u);
    // The address is taken: a second device there cannot start.
    Emulator second(config);
    EXPECT_FALSE(second.Start());
}

} // namespace
} // namespace dsemu::test
