// Received blocks larger than the ring: a read that waits takes from the ring as the block
// comes, so the block reaches it whole; only what no read makes room for is refused.
#include "tests/mirel/port_fixture.h"

namespace mirel_test {
namespace {

constexpr std::uint32_t kRing = 16384;

Bytes Pattern(std::size_t count, std::size_t from = 0) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((from + i) * 7 + (from + i) / 251);
    return bytes;
}

class RingRoomTest : public OpenedPortTest {
protected:
    void SetUp() override {
        OpenedPortTest::SetUp();
        if (HasFatalFailure())
            return;
        // Reads wait until they are full.
        COMMTIMEOUTS timeouts{};
        ASSERT_TRUE(SetCommTimeouts(m_port, &timeouts));
    }
    DWORD InRing() {
        COMSTAT stat{};
        EXPECT_TRUE(ClearCommError(m_port, nullptr, &stat));
        return stat.cbInQue;
    }
};

TEST_F(RingRoomTest, ABlockLargerThanTheRingFillsAWaitingRead) {
    Pending read;
    StartRead(m_port, read, 60000);
    EXPECT_EQ(Receive(Pattern(50000)), 50000u);
    EXPECT_FALSE(IsDone(read, 0));
    EXPECT_EQ(Receive(Pattern(10000, 50000)), 10000u);
    Result result = Finish(m_port, read, 5000);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    ASSERT_EQ(result.information, 60000u);
    EXPECT_EQ(read.buffer, Pattern(60000));
    EXPECT_EQ(InRing(), 0u);
}

TEST_F(RingRoomTest, WhatNoReadMakesRoomForIsRefused) {
    Pending read;
    StartRead(m_port, read, 20000);
    EXPECT_EQ(Receive(Pattern(50000)), 20000u + kRing);
    Result result = Finish(m_port, read, 5000);
    EXPECT_EQ(result.information, 20000u);
    EXPECT_EQ(read.buffer, Pattern(20000));
    EXPECT_EQ(InRing(), kRing);
    Pending next;
    StartRead(m_port, next, kRing);
    Finish(m_port, next, 5000);
    EXPECT_EQ(next.buffer, Pattern(kRing, 20000));
}

// With the line-status escape on, a byte that needs its marker is stored only with it, also
// when the ring fills at that very place and a read then makes room.
TEST_F(RingRoomTest, AnEscapedByteAndItsMarkerAreNeverSplit) {
    UCHAR escape = 0xEE;
    ASSERT_EQ(Control(m_port, IOCTL_SERIAL_LSRMST_INSERT, &escape, 1, nullptr, 0).status,
              STATUS_SUCCESS);
    Bytes block(kRing - 1, 0x41);
    block.push_back(0xEE);
    block.push_back(0x42);
    Pending read;
    StartRead(m_port, read, kRing + 2);
    EXPECT_EQ(Receive(block), block.size());
    Result result = Finish(m_port, read, 5000);
    ASSERT_EQ(result.information, kRing + 2);
    Bytes expected(kRing + 2, 0x41);
    expected[kRing - 1] = 0xEE;
    expected[kRing] = 0x00;
    expected[kRing + 1] = 0x42;
    EXPECT_EQ(read.buffer, expected);
    EXPECT_EQ(InRing(), 0u);
}

} // namespace
} // namespace mirel_test
