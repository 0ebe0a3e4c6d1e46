// Wait masks and their events, purge, and the XOFF counter.
#include "tests/mirel/port_fixture.h"

namespace mirel_test {
namespace {

class EventsTest : public OpenedPortTest {
protected:
    // Writes through an overlapped request and returns what Finish reports for it.
    Result Write(std::string_view text) {
        Pending pending;
        // A manual-reset event, created unset, for the overlapped call to signal when the request
        // completes.
        pending.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        WriteFile(m_port, text.data(), static_cast<DWORD>(text.size()), nullptr,
                  &pending.overlapped);
        return Finish(m_port, pending);
    }
};

TEST_F(EventsTest, DataThatNoReadWaitsForRaiseRxcharAndRxflag) {
    // In the serial API's field order this makes '\n' the event character, with 0x11 and 0x13 as
    // XON and XOFF.
    SERIAL_CHARS chars{0, 0, 0, '\n', 0x11, 0x13};
    ASSERT_EQ(Control(m_port, IOCTL_SERIAL_SET_CHARS, &chars, 6, nullptr, 0).status, 0);
    ASSERT_TRUE(SetCommMask(m_port, EV_RXCHAR | EV_RXFLAG));
    Pending wait;
    StartWait(m_port, wait);
    // With no data the wait is still pending after 50 ms.
    EXPECT_FALSE(IsDone(wait, 50));
    // The bytes raise EV_RXCHAR, and the '\n' among them also raises EV_RXFLAG, both in the one
    // completion.
    Receive(ToBytes("line\n"));
    Result result = Finish(m_port, wait);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    // Four bytes is the size of the ULONG event mask the wait returns.
    EXPECT_EQ(result.information, 4u);
    EXPECT_EQ(wait.events, EV_RXCHAR | EV_RXFLAG);
}

TEST_F(EventsTest, ASecondWaitFailsAndANewMaskEndsTheFirst) {
    ASSERT_TRUE(SetCommMask(m_port, EV_RXCHAR));
    Pending first;
    StartWait(m_port, first);
    Pending second;
    StartWait(m_port, second);
    // Only one wait may be pending, so the second fails at once while the first stays open.
    EXPECT_EQ(Finish(m_port, second).status, STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(IsDone(first, 50));
    // Setting a new mask completes the pending wait with no events.
    ASSERT_TRUE(SetCommMask(m_port, EV_DSR));
    Result result = Finish(m_port, first);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(first.events, 0u);
}

TEST_F(EventsTest, TxEmptyFollowsTheWorkersPass) {
    ASSERT_TRUE(SetCommMask(m_port, EV_TXEMPTY));
    Pending wait;
    StartWait(m_port, wait);
    EXPECT_EQ(Write("x").status, STATUS_SUCCESS);
    Result result = Finish(m_port, wait);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    // The wait completes once the write has gone out, reporting only EV_TXEMPTY.
    EXPECT_EQ(wait.events, EV_TXEMPTY);
}

TEST_F(EventsTest, ClosingTheHandleCancelsAPendingWait) {
    ASSERT_TRUE(SetCommMask(m_port, EV_RXCHAR));
    Pending wait;
    StartWait(m_port, wait);
    EXPECT_FALSE(IsDone(wait, 50));
    CloseHandle(m_port);
    m_port = INVALID_HANDLE_VALUE;
    // Once the handle is closed, the pending wait ends as cancelled instead of waiting for data.
    EXPECT_EQ(Finish(m_port, wait).status, STATUS_CANCELLED);
}

TEST_F(EventsTest, PurgeAbortsReadsAndEmptiesTheRing) {
    Pending read;
    // The ring is empty, so a 10-byte read stays pending.
    StartRead(m_port, read, 10);
    EXPECT_FALSE(IsDone(read, 50));
    ASSERT_TRUE(PurgeComm(m_port, PURGE_RXABORT));
    EXPECT_EQ(Finish(m_port, read).status, STATUS_CANCELLED);

    Receive(ToBytes("stale"));
    // Received bytes are cleared along with the transmit side.
    ASSERT_TRUE(PurgeComm(m_port, PURGE_RXCLEAR | PURGE_TXCLEAR));
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(m_port, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    // 16 lies above the four purge bits (1, 2, 4 and 8), so the request is refused.
    ULONG tooLarge = 16;
    EXPECT_EQ(Control(m_port, IOCTL_SERIAL_PURGE, &tooLarge, 4, nullptr, 0).status,
              STATUS_INVALID_PARAMETER);
}

TEST_F(EventsTest, XoffCounterEndsByDataByAWriteByTimeOrByASecondRequest) {
    auto start = [&](Pending& pending, LONG counter, ULONG timeout) {
        SERIAL_XOFF_COUNTER request{timeout, counter, 0x13};
        // Each request gets a fresh OVERLAPPED and event, since a Pending may be reused.
        pending.overlapped = OVERLAPPED{};
        pending.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DeviceIoControl(m_port, IOCTL_SERIAL_XOFF_COUNTER, &request, sizeof(request), nullptr, 0,
                        nullptr, &pending.overlapped);
    };
    Pending byData;
    start(byData, 3, 10000);
    EXPECT_FALSE(IsDone(byData, 50));
    // Three received bytes bring the counter of 3 to its end.
    Receive(ToBytes("abc"));
    EXPECT_EQ(Finish(m_port, byData).status, STATUS_SUCCESS);
    // Clears "abc" so that it does not count toward the next requests.
    ASSERT_TRUE(PurgeComm(m_port, PURGE_RXCLEAR));

    Pending byWrite;
    start(byWrite, 3, 10000);
    EXPECT_EQ(Write("w").status, STATUS_SUCCESS);
    // A write while the counter is pending ends it with STATUS_SERIAL_MORE_WRITES.
    EXPECT_EQ(Finish(m_port, byWrite).status, STATUS_SERIAL_MORE_WRITES);

    Pending byTime;
    start(byTime, 3, 100);
    // With no data and no write, the 100 ms timeout ends the request.
    EXPECT_EQ(Finish(m_port, byTime).status, STATUS_SERIAL_COUNTER_TIMEOUT);

    Pending first;
    start(first, 3, 10000);
    Pending second;
    start(second, 3, 100);
    // Starting the second request cancels the first, and the second then runs into its own 100 ms
    // timeout.
    EXPECT_EQ(Finish(m_port, first).status, STATUS_CANCELLED);
    EXPECT_EQ(Finish(m_port, second).status, STATUS_SERIAL_COUNTER_TIMEOUT);
}

} // namespace
} // namespace mirel_test
