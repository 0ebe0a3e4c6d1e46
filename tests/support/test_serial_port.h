#pragma once
// A standard COM port of the machine's own, for the substitution tests: a small kernel-model
// driver with one device \Device\TestSerial<n> (FILE_DEVICE_SERIAL_PORT unless told otherwise)
// and the DOS name COMn, exclusive as serial ports are. It completes every request at once, answers
// IOCTL_SERIAL_GET_BAUD_RATE with kTestSerialBaudRate (so a test can tell it from a virtual
// port) and counts the requests that reach it by major function.
//
// Threads: requests arrive in their callers' threads; m_lock guards the counts.

#include "platform/kernel/ntddk.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace vsp::test {

constexpr ULONG kTestSerialBaudRate = 4242;

class TestSerialPort {
public:
    // Starts the driver and the device in the current machine.
    explicit TestSerialPort(const std::string& comName, DEVICE_TYPE type = FILE_DEVICE_SERIAL_PORT);
    // Deletes the device and its name and unloads the driver.
    ~TestSerialPort();
    TestSerialPort(const TestSerialPort&) = delete;
    TestSerialPort& operator=(const TestSerialPort&) = delete;

    bool Created() const { return m_device != nullptr; }
    DEVICE_OBJECT* Device() const { return m_device; }
    // Something is attached above the device.
    bool HasDeviceAbove() const {
        return m_device != nullptr && m_device->AttachedDevice != nullptr;
    }

    int Count(UCHAR majorFunction);
    // Waits until `count` requests of `majorFunction` reached the device; false after `timeout`.
    // A close request reaches the device before the I/O manager lets go of the file, and only
    // then may the exclusive port be opened again: for IRP_MJ_CLOSE this also waits until no
    // file is open on the device any more.
    bool WaitFor(UCHAR majorFunction, int count,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until no file is open on the device any more; false after `timeout`.
    bool WaitUntilClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    bool WaitUntilClosed(std::chrono::steady_clock::time_point deadline);
    static NTSTATUS Dispatch(DEVICE_OBJECT* device, IRP* irp);

    DRIVER_OBJECT* m_driver = nullptr;
    DEVICE_OBJECT* m_device = nullptr;
    std::u16string m_link;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<UCHAR, int> m_counts; // guarded by m_lock
};

} // namespace vsp::test
