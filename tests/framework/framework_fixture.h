#pragma once
// A framework driver inside the test program: a CDriver made through the I/O manager (a driver
// without an image), on which tests create devices of their own classes, and requests that
// tests build, send, cancel and wait for.

#include "framework/driver.h"
#include "tests/support/machine_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vsp::test {

class FrameworkTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    CDriver& Driver() { return *m_driver; }
    // Framework pool blocks beyond the harness driver's own.
    SIZE_T FrameworkBlocks() {
        return TheMachine().GetPool().LiveBlocks(kRuxenPoolTag) - m_harnessBlocks;
    }
    // A device that may be opened: the class or its creator ends its initialisation.
    template <class T> T* Ready(T* device) {
        if (device != nullptr)
            device->GetDeviceObject()->Flags &= ~DO_DEVICE_INITIALIZING;
        return device;
    }

private:
    static NTSTATUS Entry(DRIVER_OBJECT* driverObject, UNICODE_STRING* registryPath);
    static void Unload(DRIVER_OBJECT* driverObject);

    DRIVER_OBJECT* m_driverObject = nullptr;
    CDriver* m_driver = nullptr;
    SIZE_T m_harnessBlocks = 0;
};

// One request sent to a device, kept by the test until it is done: the IRP comes back to the
// request's completion routine, which records the result and keeps the IRP, so that a test may
// cancel it at any time, even while it completes.
class TestRequest {
public:
    static constexpr std::chrono::milliseconds kWait{10000};

    TestRequest(DEVICE_OBJECT* device, UCHAR majorFunction, UCHAR minorFunction = 0);
    // Waits (bounded) for the completion before the IRP goes.
    ~TestRequest();
    TestRequest(const TestRequest&) = delete;
    TestRequest& operator=(const TestRequest&) = delete;

    // The stack location the device sees; fill it before Send.
    IO_STACK_LOCATION* Stack() { return IoGetNextIrpStackLocation(m_irp); }
    IRP* Irp() { return m_irp; }
    NTSTATUS Send();
    // As Send, but straight into the framework's dispatcher, for major functions the I/O manager
    // would not route.
    NTSTATUS Dispatch();
    BOOLEAN Cancel() { return IoCancelIrp(m_irp); }

    bool Done() const { return m_done.load(); }
    // True when the request completed within the time.
    bool WaitDone(std::chrono::milliseconds timeout = kWait);
    NTSTATUS Status() const { return m_status; }
    ULONG_PTR Information() const { return m_information; }
    // The place of the completion among all completions of test requests in the process
    // (1 the first); 0 while the request has not completed.
    std::uint64_t CompletionNumber() const { return m_completionNumber; }

private:
    static NTSTATUS OnComplete(DEVICE_OBJECT* device, IRP* irp, void* context);
    static NTSTATUS OnSecondCompletion(DEVICE_OBJECT* device, IRP* irp, void* context);

    DEVICE_OBJECT* m_device;
    IRP* m_irp;
    KEVENT m_completed;
    // Written by the completing thread before m_done is set; read after.
    NTSTATUS m_status = STATUS_PENDING;
    ULONG_PTR m_information = 0;
    std::uint64_t m_completionNumber = 0;
    std::atomic<bool> m_done{false};
};

} // namespace vsp::test
