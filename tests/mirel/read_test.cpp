// Reads from the receive ring under the serial time-outs, and what the ring keeps.
#include "tests/mirel/port_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace mirel_test {
namespace {

constexpr ULONG kForever = 0xFFFFFFFF;

class ReadTest : public OpenedPortTest {
protected:
    void SetTimeouts(ULONG interval, ULONG multiplier, ULONG constant) {
        SERIAL_TIMEOUTS timeouts{interval, multiplier, constant, 0, 0};
        ASSERT_EQ(
            Control(m_port, IOCTL_SERIAL_SET_TIMEOUTS, &timeouts, sizeof(timeouts), nullptr, 0)
                .status,
            STATUS_SUCCESS);
    }
    ULONG InRing() {
        SERIAL_STATUS status{};
        Control(m_port, IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0, &status, sizeof(status));
        return status.AmountInInQueue;
    }
    Bytes ReadBytes(Pending& pending, const Result& result) {
        return Bytes(pending.buffer.begin(), pending.buffer.begin() + result.information);
    }
};

TEST_F(ReadTest, ReturnAtOnceGivesWhatTheRingHolds) {
    SetTimeouts(kForever, 0, 0);
    Pending empty;
    StartRead(m_port, empty, 10);
    Result nothing = Finish(m_port, empty, 1000);
    EXPECT_EQ(nothing.status, STATUS_SUCCESS);
    EXPECT_EQ(nothing.information, 0u);

    EXPECT_EQ(Receive(ToBytes("abc")), 3u);
    Pending some;
    StartRead(m_port, some, 10);
    Result result = Finish(m_port, some, 1000);
    EXPECT_EQ(ReadBytes(some, result), ToBytes("abc"));
}

TEST_F(ReadTest, AnyByteModeTakesWhatIsThereOrTheFirstByteThatArrives) {
    SetTimeouts(kForever, kForever, 1000);
    Receive(ToBytes("12345"));
    Pending waiting;
    StartRead(m_port, waiting, 10);
    Result result = Finish(m_port, waiting, 1000);
    EXPECT_EQ(ReadBytes(waiting, result), ToBytes("12345"));

    Pending first;
    StartRead(m_port, first, 10);
    EXPECT_FALSE(IsDone(first, 50));
    Receive(ToBytes("0123456789"));
    result = Finish(m_port, first, 1000);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(ReadBytes(first, result), ToBytes("0"));
    EXPECT_EQ(InRing(), 9u);
}

TEST_F(ReadTest, AnyByteModeTimesOutWithNothing) {
    SetTimeouts(kForever, kForever, 200);
    Pending read;
    StartRead(m_port, read, 10);
    Result result = Finish(m_port, read, 5000);
    EXPECT_EQ(result.status, STATUS_TIMEOUT);
    EXPECT_EQ(result.information, 0u);
}

TEST_F(ReadTest, TotalTimeoutEndsAPartialRead) {
    SetTimeouts(0, 10, 100); // 100 + 10 x 20 = 300 ms for a read of 20
    Pending read;
    StartRead(m_port, read, 20);
    Receive(ToBytes("hello"));
    EXPECT_FALSE(IsDone(read, 100));
    Result result = Finish(m_port, read, 5000);
    EXPECT_EQ(result.status, STATUS_TIMEOUT);
    EXPECT_EQ(ReadBytes(read, result), ToBytes("hello"));
}

// With an interval time-out only, a read ends once its bytes are followed by a pause, and the
// pause is counted from a byte of that read: a read started after a pause waits for its own.
TEST_F(ReadTest, IntervalTimingStartsWithTheFirstByte) {
    SetTimeouts(50, 0, 0);
    for (const char* bytes : {"ab", "c"}) {
        Pending read;
        StartRead(m_port, read, 10);
        EXPECT_FALSE(IsDone(read, 200)) << "a read ended before its first byte";
        Receive(ToBytes(bytes));
        Result result = Finish(m_port, read, 5000);
        EXPECT_EQ(result.status, STATUS_SUCCESS);
        EXPECT_EQ(ReadBytes(read, result), ToBytes(bytes));
    }
}

// A read that finds bytes in the ring has had its first byte: the pause after them ends it,
// whether more bytes come or not.
TEST_F(ReadTest, AnIntervalReadThatFindsBytesEndsAfterThePause) {
    SetTimeouts(50, 0, 0);
    Receive(ToBytes("abc"));
    Pending read;
    StartRead(m_port, read, 10);
    Result result = Finish(m_port, read, 5000);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(ReadBytes(read, result), ToBytes("abc"));
}

TEST_F(ReadTest, WithoutTimeoutsAReadWaitsUntilItIsFull) {
    SetTimeouts(0, 0, 0);
    Pending read;
    StartRead(m_port, read, 4);
    Receive(ToBytes("ab"));
    EXPECT_FALSE(IsDone(read, 100));
    Receive(ToBytes("cdef"));
    Result result = Finish(m_port, read, 1000);
    EXPECT_EQ(ReadBytes(read, result), ToBytes("abcd"));
    EXPECT_EQ(InRing(), 2u);
}

TEST_F(ReadTest, TheEscapeCharacterIsFollowedByItsMarker) {
    UCHAR escape = 0xFF;
    ASSERT_EQ(Control(m_port, IOCTL_SERIAL_LSRMST_INSERT, &escape, 1, nullptr, 0).status,
              STATUS_SUCCESS);
    EXPECT_EQ(Receive({0x41, 0xFF, 0x42}), 3u);
    SetTimeouts(kForever, 0, 0);
    Pending read;
    StartRead(m_port, read, 10);
    Result result = Finish(m_port, read, 1000);
    EXPECT_EQ(ReadBytes(read, result), (Bytes{0x41, 0xFF, 0x00, 0x42}));
}

TEST_F(ReadTest, TheRingKeeps16384BytesAndTakesNoMore) {
    Bytes block(20000, 0x55);
    EXPECT_EQ(Receive(block), 16384u);
    EXPECT_EQ(InRing(), 16384u);
    EXPECT_EQ(Receive({1}), 0u);
}

TEST_F(ReadTest, TheDataMaskFollowsTheWordLength) {
    SERIAL_LINE_CONTROL line{STOP_BIT_1, NO_PARITY, 7};
    ASSERT_EQ(Control(m_port, IOCTL_SERIAL_SET_LINE_CONTROL, &line, 3, nullptr, 0).status,
              STATUS_SUCCESS);
    Receive({0xC1, 0x7F});
    SetTimeouts(kForever, 0, 0);
    Pending read;
    StartRead(m_port, read, 10);
    Result result = Finish(m_port, read, 1000);
    EXPECT_EQ(ReadBytes(read, result), (Bytes{0x41, 0x7F}));
}

TEST_F(ReadTest, CancellingAWaitingReadKeepsTheQueueWorking) {
    SetTimeouts(0, 0, 0);
    Pending read;
    StartRead(m_port, read, 10);
    EXPECT_FALSE(IsDone(read, 50));
    ASSERT_TRUE(CancelIo(m_port));
    EXPECT_EQ(Finish(m_port, read, 1000).status, STATUS_CANCELLED);

    SetTimeouts(kForever, 0, 0);
    Receive(ToBytes("x"));
    Pending next;
    StartRead(m_port, next, 10);
    Result result = Finish(m_port, next, 1000);
    EXPECT_EQ(ReadBytes(next, result), ToBytes("x"));
}

// Bytes arrive one at a time, each just as the reader finishes a read and starts the next, as
// an echo does. The notice of a byte that a starting read took straight from the ring may reach
// the port only after the reader has started yet another read: that read must go on waiting
// for its own byte, not end with none.
TEST_F(ReadTest, AnyByteReadsGetEveryByteOfAStreamOfSingleBytes) {
    // The reader is an application's plain, non-overlapped handle.
    CloseHandle(m_port);
    m_port = Open("COM9", false);
    ASSERT_NE(m_port, INVALID_HANDLE_VALUE);
    HANDLE port = m_port;
    COMMTIMEOUTS timeouts{kForever, kForever, 5000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    constexpr int kBytes = 3000;
    std::atomic<int> consumed{0};
    std::atomic<bool> stop{false};
    // Traffic on the system cancel spin lock, which every read and every notice takes, lets the
    // reader overtake a notice now and then, as a busy machine does.
    std::thread traffic([&] {
        while (!stop.load()) {
            KIRQL irql;
            IoAcquireCancelSpinLock(&irql);
            IoReleaseCancelSpinLock(irql);
        }
    });
    std::thread device([&] {
        for (int i = 0; i < kBytes && !stop.load(); ++i) {
            Receive({static_cast<std::uint8_t>(i)});
            auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (consumed.load() <= i && !stop.load() && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
        }
    });
    int empty = 0;
    for (int i = 0; i < kBytes && empty == 0; ++i) {
        std::uint8_t byte = 0;
        DWORD done = 0;
        if (!ReadFile(port, &byte, 1, &done, nullptr) || done != 1 ||
            byte != static_cast<std::uint8_t>(i))
            ++empty;
        consumed.store(i + 1);
    }
    stop.store(true);
    device.join();
    traffic.join();
    EXPECT_EQ(empty, 0);
}

} // namespace
} // namespace mirel_test
