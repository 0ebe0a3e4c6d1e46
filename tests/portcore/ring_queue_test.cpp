// The byte ring: stored bytes come out in order across the wrap, and the two contiguous pieces
// a sender may take out at once (a transmit ring drained without copying) describe exactly the
// stored bytes and leave the ring where Get would have left it.

#include "driver/core/pipeline/ring_queue.h"
#include "tests/portcore/fake_binding.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSize = 8;

std::vector<std::uint8_t> Sequence(std::uint8_t first, std::uint32_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// A ring of kSize bytes whose read position stands at `readPosition` and which holds `count`
// bytes 1, 2, 3... from there.
void Fill(CRingQueue& ring, std::uint32_t readPosition, std::uint32_t count) {
    ASSERT_TRUE(ring.Setup(nullptr, kSize));
    std::vector<std::uint8_t> skipped(readPosition, 0xEE);
    ASSERT_EQ(ring.Put(skipped), readPosition);
    ASSERT_EQ(ring.Get(nullptr, readPosition), readPosition);
    ASSERT_EQ(ring.Put(Sequence(1, count)), count);
}

struct PiecesCase {
    const char* name;
    std::uint32_t readPosition;
    std::uint32_t count;
    std::uint32_t firstLength;
    std::uint32_t secondLength;
};

// Short, stable test names (a test's parameter is printed into its name).
void PrintTo(const PiecesCase& c, std::ostream* out) {
    *out << c.name;
}

class RingPieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(RingPieces, DescribeTheStoredBytesAndConsumeThem) {
    const PiecesCase& c = GetParam();
    CRingQueue ring;
    Fill(ring, c.readPosition, c.count);

    std::uint8_t* first = nullptr;
    std::uint8_t* second = nullptr;
    std::uint32_t firstLength = 0;
    std::uint32_t secondLength = 0;
    ring.ContiguousPieces(&first, &firstLength, &second, &secondLength);
    EXPECT_EQ(firstLength, c.firstLength);
    EXPECT_EQ(secondLength, c.secondLength);
    EXPECT_EQ(second == nullptr, c.secondLength == 0);
    std::vector<std::uint8_t> described(first, first + firstLength);
    if (second != nullptr)
        described.insert(described.end(), second, second + secondLength);
    EXPECT_EQ(described, Sequence(1, c.count));

    // While the pieces are out, a purge must not zero the bytes a sender is reading.
    ring.Clear();
    EXPECT_EQ(ring.Count(), c.count);

    ring.Consume();
    EXPECT_EQ(ring.Count(), 0u);
    // The ring goes on from where the pieces ended: a full ring's worth in and out again.
    ASSERT_EQ(ring.Put(Sequence(100, kSize)), kSize);
    std::vector<std::uint8_t> out(kSize);
    ASSERT_EQ(ring.Get(out.data(), kSize), kSize);
    EXPECT_EQ(out, Sequence(100, kSize));
}

INSTANTIATE_TEST_SUITE_P(
    ReadPositions, RingPieces,
    ::testing::Values(PiecesCase{"Empty", 3, 0, 0, 0}, PiecesCase{"FromTheStart", 0, 5, 5, 0},
                      PiecesCase{"InTheMiddle", 2, 4, 4, 0},
                      PiecesCase{"EndingAtTheBufferEnd", 3, 5, 5, 0},
                      PiecesCase{"AcrossTheWrap", 6, 5, 2, 3}, PiecesCase{"Full", 5, 8, 3, 5}),
    [](const ::testing::TestParamInfo<PiecesCase>& info) { return std::string(info.param.name); });

TEST(RingQueue, KeepsOnlyWhatFitsAndReturnsItInOrderAcrossTheWrap) {
    CRingQueue ring;
    Fill(ring, 5, 0);
    EXPECT_EQ(ring.Put(Sequence(1, 10)), kSize);
    EXPECT_EQ(ring.FreeSpace(), 0u);
    std::vector<std::uint8_t> out(10);
    ASSERT_EQ(ring.Get(out.data(), 10), kSize);
    out.resize(kSize);
    EXPECT_EQ(out, Sequence(1, kSize));
}

// Received data at 7 data bits: the ring keeps each byte's low 7 bits, on both sides of the
// wrap, and the caller's bytes stay as they were.
TEST(RingQueue, MasksTheBytesAsItCopiesThemIn) {
    CRingQueue ring;
    Fill(ring, 5, 0);
    const std::vector<std::uint8_t> received = {0xFF, 0x80, 0x41, 0xC1, 0x7F, 0x00};
    const std::vector<std::uint8_t> before = received;
    EXPECT_EQ(ring.Put(received, 0x7F), 6u);
    EXPECT_EQ(received, before);
    std::vector<std::uint8_t> out(6);
    ASSERT_EQ(ring.Get(out.data(), 6), 6u);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x7F, 0x00, 0x41, 0x41, 0x7F, 0x00}));
}

} // namespace
