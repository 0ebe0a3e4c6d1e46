// IP addresses in the transport's byte layout.

#include "framework/ip_address.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Copies length raw bytes from data, so a structure's layout can be compared byte for byte.
std::vector<UCHAR> Bytes(const void* data, size_t length) {
    const auto* bytes = static_cast<const UCHAR*>(data);
    return {bytes, bytes + length};
}

TEST(IpAddressTest, BuildKeepsTheAddressAndPutsThePortInNetworkOrder) {
    CIpAddress address(0x0100007F, 1001);
    // Fourteen bytes: the port as 03 E9, which is 1001 big-endian, then the four address bytes as
    // stored in memory, then eight zero bytes.
    EXPECT_EQ(Bytes(static_cast<TDI_ADDRESS_IP*>(address), 14),
              (std::vector<UCHAR>{0x03, 0xE9, 0x7F, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(address.GetPort(), 1001);
    EXPECT_EQ(address.GetIp(), 0x0100007Fu);
}

TEST(IpAddressTest, OctetsGoFirstOctetFirst) {
    CIpAddress address(192, 168, 0, 1, 65535);
    // Skips the two port bytes to read only the address, which the octet constructor lays out in
    // the order given.
    EXPECT_EQ(Bytes(reinterpret_cast<UCHAR*>(static_cast<TDI_ADDRESS_IP*>(address)) + 2, 4),
              (std::vector<UCHAR>{0xC0, 0xA8, 0x00, 0x01}));
    address.SetPort(80);
    EXPECT_EQ(address.GetPort(), 80);
}

TEST(IpAddressTest, TransportAddressHasItsHeaderAndCopiesPortAndAddressOnly) {
    CIpTransportAddress transport(127, 0, 0, 1, 1001);
    EXPECT_EQ(Bytes(static_cast<TA_ADDRESS_IP*>(transport), 8),
              (std::vector<UCHAR>{1, 0, 0, 0, 14, 0, 2, 0}));
    EXPECT_EQ(transport.GetPort(), 1001);

    TDI_ADDRESS_IP dirty;
    // Every byte is set to 0xEE, so zeros after the copy can only come from the transport address
    // itself.
    std::memset(&dirty, 0xEE, sizeof dirty);
    CIpTransportAddress copied(dirty);
    const auto* bytes = reinterpret_cast<const UCHAR*>(static_cast<TA_ADDRESS_IP*>(copied));
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(Bytes(bytes + 14, 8), std::vector<UCHAR>(8, 0)); // the zero bytes stay zero
    CIpAddress back(*static_cast<TA_ADDRESS_IP*>(copied));
    EXPECT_EQ(back.GetIp(), 0xEEEEEEEEu);
}

} // namespace
