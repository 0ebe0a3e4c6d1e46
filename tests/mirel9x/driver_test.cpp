// mirel-9x as VCOMM and programs meet it: opening by name, a second open, the device's own
// DeviceIoControl, the worker's start at application time, and unloading with ports open.

#include "platform/vmm/vmm.h"
#include "platform/vmm/vmm_services.h"
#include "platform/vmm/vwin32.h"
#include "platform/vmm/vxdldr.h"
#include "tests/mirel9x/port9x_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace mirel9x_test {
namespace {

class DriverTest : public Port9xTest {};

TEST_F(DriverTest, ANameInAnotherCaseOpensThePortAndASecondOpenIsRefused) {
    MakePort("COM9", {});
    HANDLE port = Open("com9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(Open("COM9"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The first open is untouched by the refused one.
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(port, "x", 1, &written, nullptr));
    EXPECT_TRUE(CloseHandle(port));
    // Closed, the port opens again (the driver is asked to control its node anew).
    port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(CloseHandle(port));
}

TEST_F(DriverTest, TheDeviceAnswersOnlyOpenAndCloseToPrograms) {
    MakePort("COM9", {});
    HANDLE port = Open("COM9"); // loads the driver
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    HANDLE device = Open("MIREL");
    ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
    for (DWORD code : {1u, 0x80A2201Bu, 0x001B2004u}) {
        DWORD returned = 7;
        EXPECT_FALSE(DeviceIoControl(device, code, nullptr, 0, nullptr, 0, &returned, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << code;
    }
    EXPECT_TRUE(CloseHandle(device));
    EXPECT_TRUE(CloseHandle(port));
}

TEST_F(DriverTest, UnloadingWithAPortOpenClosesItAndLaterCallsFail) {
    // Without commands: none waits for a device server that is not there.
    MakePort("COM9", {{"OnFly", 0u}});
    MakePort("COM10", {}); // registered, never opened
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(ApplyLine(port));
    EXPECT_EQ(VXDLDR_UnloadDevice("MIREL"), 0u);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(port, "x", 1, &written, nullptr));
    DCB dcb{};
    EXPECT_FALSE(GetCommState(port, &dcb));
    EXPECT_TRUE(CloseHandle(port));
    // The driver loads again for the next open.
    port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(CloseHandle(port));
}

// Lets every application-time event scheduled so far run: one scheduled now runs after them.
void RunAppyTimeEventsSoFar() {
    std::promise<void> done;
    ASSERT_NE(
        _SHELL_CallAtAppyTime(
            [](void* promise, ULONG) { static_cast<std::promise<void>*>(promise)->set_value(); },
            &done, 0),
        0u);
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(DriverTest, APortClosedBeforeApplicationTimeNeverStartsAWorker) {
    MakePort("COM9", {});
    vsp::vmm::Vwin32& vwin32 = vsp::vmm::Vmm::Get().Win32();
    // Open at application time: the worker starts.
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    RunAppyTimeEventsSoFar();
    const unsigned workers = vwin32.Ring0ThreadsMade();
    EXPECT_GE(workers, 1u);
    EXPECT_TRUE(CloseHandle(port));

    // Closed while application time is held back: when it comes, no worker is made.
    vsp::vmm::Vmm::Get().HoldAppyTime(true);
    port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(port, "abc", 3, &written, nullptr));
    EXPECT_TRUE(CloseHandle(port));
    vsp::vmm::Vmm::Get().HoldAppyTime(false);
    RunAppyTimeEventsSoFar();
    EXPECT_EQ(vwin32.Ring0ThreadsMade(), workers);
}

TEST_F(DriverTest, AStartThatCannotBeScheduledLeavesAPortThatClosesAtOnce) {
    std::string instance = MakePort("COM9", {{"OnFly", 2u}});
    vsp::vmm::Vmm::Get().FailAppyTimeSchedules(1);
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // In-band settings wait for the worker's start: they must not wait for one that never
    // comes.
    EXPECT_TRUE(ApplyLine(port));
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(port, "abc", 3, &written, nullptr));
    EXPECT_TRUE(CloseHandle(port));
}

// The worker's thread cannot be made at application time, and the application closes the port
// while the start is still making it: the close must not wait for a worker that never comes.
TEST_F(DriverTest, AWorkerThatCannotBeMadeLeavesAPortThatClosesAtOnce) {
    using namespace std::chrono_literals;
    MakePort("COM9", {{"OnFly", 0u}});
    vsp::vmm::Vmm::Get().HoldAppyTime(true);
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    std::promise<std::shared_future<BOOL>> making;
    vsp::vmm::Vmm::Get().FailNextRing0Thread([&] {
        std::shared_future<BOOL> closed =
            std::async(std::launch::async, [port] { return CloseHandle(port); }).share();
        making.set_value(closed);
        // Give the close every chance to look at the start before the making fails; a close
        // that waits for the start's end simply goes on afterwards.
        closed.wait_for(200ms);
    });
    vsp::vmm::Vmm::Get().HoldAppyTime(false);
    std::shared_future<BOOL> closed = making.get_future().get();
    ASSERT_EQ(closed.wait_for(30s), std::future_status::ready) << "the close waits for ever";
    EXPECT_TRUE(closed.get());
    // The port opens again and, with a worker this time, takes what the application writes.
    port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(port, "abc", 3, &written, nullptr));
    EXPECT_TRUE(CloseHandle(port));
}

} // namespace
} // namespace mirel9x_test
