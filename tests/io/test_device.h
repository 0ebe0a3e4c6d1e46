#pragma once
// An in-process driver for the I/O tests, written on the kernel API: one device that opens
// and closes (counting), echoes device controls by each I/O method, keeps what is written,
// and holds reads and "pend" controls with a cancel routine until they are completed or
// cancelled.

#include "platform/kernel/io_manager.h"
#include "platform/kernel/ntddk.h"
#include "platform/machine/machine.h"

#include <atomic>
#include <string>
#include <vector>

namespace vsp::test {

constexpr ULONG IOCTL_TEST_ECHO =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_TEST_ECHO_DIRECT =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_OUT_DIRECT, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_TEST_ECHO_NEITHER =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_NEITHER, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_TEST_PEND =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x803, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Claims more output than the caller's buffer holds.
constexpr ULONG IOCTL_TEST_OVERSTATE =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0x804, METHOD_BUFFERED, FILE_ANY_ACCESS);

// What the device saw. Counters are atomic; `pending` and `written` change under the cancel
// spin lock.
struct TestDeviceState {
    std::atomic<int> creates{0};
    std::atomic<int> cleanups{0};
    std::atomic<int> closes{0};
    std::atomic<int> cancels{0};
    std::atomic<bool> cancelRanAtDispatch{true};
    std::vector<IRP*> pending;
    std::vector<UCHAR> written;
    std::vector<void*> neitherPointers; // Type3InputBuffer, UserBuffer of the last NEITHER call
};

class TestDriver {
public:
    // \Driver\<name> with one device \Device\<name> and the DOS name <name>.
    explicit TestDriver(const std::u16string& name, bool exclusive = false,
                        ULONG ioFlags = DO_BUFFERED_IO);
    ~TestDriver();
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    DRIVER_OBJECT* Driver() const { return m_driver; }
    DEVICE_OBJECT* Device() const { return m_device; }
    TestDeviceState& State() { return m_state; }
    size_t PendingCount();
    // Completes every held request that can still be completed, with `information` bytes
    // of 'x' for reads.
    void CompletePending(NTSTATUS status, ULONG_PTR information);

private:
    DRIVER_OBJECT* m_driver = nullptr;
    DEVICE_OBJECT* m_device = nullptr;
    std::u16string m_link;
    TestDeviceState m_state;
};

} // namespace vsp::test
