// Writes on a synchronous handle: sent from the caller's thread while the worker is idle, yet
// in the same order as through the worker, behind whatever was asked for before them.
#include "tests/mirel/port_fixture.h"

#include <chrono>
#include <future>
#include <thread>

namespace mirel_test {
namespace {

using SyncWriteTest = PortTest;

bool WriteBytes(HANDLE port, const Bytes& bytes) {
    DWORD written = 0;
    return WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// A settings change hands the device server's synchronisation to the worker and returns at
// once; the write right after it must not overtake that synchronisation on its own thread.
TEST_F(SyncWriteTest, AWriteRightAfterASettingsChangeGoesOutAfterItsSynchronisation) {
    SetValues({{"OnFly", 1u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_TRUE(WaitForPipeline());
    HANDLE port = Open("COM9", false);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    constexpr int kRounds = 100;
    for (int round = 0; round < kRounds; ++round) {
        SERIAL_BAUD_RATE rate{round % 2 == 0 ? 19200u : 9600u};
        DWORD returned = 0;
        ASSERT_TRUE(DeviceIoControl(port, IOCTL_SERIAL_SET_BAUD_RATE, &rate, sizeof(rate),
                                    nullptr, 0, &returned, nullptr));
        ASSERT_TRUE(WriteBytes(port, {static_cast<std::uint8_t>(round)}));
    }
    ASSERT_TRUE(Log().WaitFor("data", kRounds));

    std::string order;
    for (const PipelineEvent& event : Log().Events()) {
        if (event.kind == "sync")
            order += '+';
        else if (event.kind == "data")
            order.append(event.bytes.begin(), event.bytes.end());
    }
    std::string expected;
    for (int round = 0; round < kRounds; ++round)
        expected += std::string("+") + static_cast<char>(round);
    EXPECT_EQ(order, expected);
    CloseHandle(port);
}

// Threads writing at once on one synchronous handle: one of them sends on its own thread while
// the others queue for the worker. Every write arrives whole, once, and each thread's writes
// in the order it made them.
TEST_F(SyncWriteTest, WritesOfSeveralThreadsAtOnceAllArriveInEachThreadsOrder) {
    SetValues({{"OnFly", 0u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_TRUE(WaitForPipeline());
    HANDLE port = Open("COM9", false);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    constexpr int kThreads = 4;
    constexpr int kWrites = 200;
    std::vector<std::thread> writers;
    std::atomic<int> failures = 0;
    for (int thread = 0; thread < kThreads; ++thread) {
        writers.emplace_back([&, thread] {
            for (int write = 0; write < kWrites; ++write) {
                if (!WriteBytes(port, {static_cast<std::uint8_t>(thread),
                                       static_cast<std::uint8_t>(write)}))
                    ++failures;
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(Log().WaitFor("data", kThreads * kWrites));

    std::vector<int> next(kThreads, 0);
    int writes = 0;
    for (const PipelineEvent& event : Log().Events()) {
        if (event.kind != "data")
            continue;
        ++writes;
        ASSERT_EQ(event.bytes.size(), 2u);
        int thread = event.bytes[0];
        ASSERT_LT(thread, kThreads);
        EXPECT_EQ(event.bytes[1], next[thread]) << "writer " << thread;
        next[thread] = event.bytes[1] + 1;
    }
    EXPECT_EQ(writes, kThreads * kWrites);
    CloseHandle(port);
}

// A write on an overlapped handle is never held up by the pipeline: while the device server
// takes its bytes, the caller gets the request back pending.
TEST_F(SyncWriteTest, AWriteOnAnOverlappedHandleReturnsPendingWhileItsBytesAreOnTheWay) {
    SetValues({{"OnFly", 0u}});
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_TRUE(WaitForPipeline());
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    Log().HoldData();
    Pending write;
    write.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::future<DWORD> started = std::async(std::launch::async, [&] {
        return WriteFile(port, "A", 1, nullptr, &write.overlapped) ? DWORD{ERROR_SUCCESS}
                                                                   : GetLastError();
    });
    ASSERT_TRUE(Log().WaitFor("data", 1));
    bool returned = started.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    Log().LetDataGo();
    EXPECT_TRUE(returned) << "the caller was held until the bytes were sent";
    EXPECT_EQ(started.get(), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_EQ(Finish(port, write).status, STATUS_SUCCESS);
    CloseHandle(port);
}

} // namespace
} // namespace mirel_test
