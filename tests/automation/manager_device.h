#pragma once
// The Windows NT 4.0 port driver's manager device \\.\VavAdaMan as the tests stand it in: a
// small kernel-model device that records each control request (its code and input bytes) and
// answers success, or a chosen failure for one code.
//
// Threads: requests arrive in their callers' threads; m_lock guards the record.

#include "platform/kernel/ntddk.h"

#include <mutex>
#include <string>
#include <vector>

namespace portman_test {

struct ManagerRequest {
    ULONG code = 0;
    std::vector<UCHAR> input;
};

class ManagerDevice {
public:
    ManagerDevice();
    ~ManagerDevice();
    ManagerDevice(const ManagerDevice&) = delete;
    ManagerDevice& operator=(const ManagerDevice&) = delete;

    bool Created() const { return m_device != nullptr; }
    std::vector<ManagerRequest> Requests();
    // Requests with this code fail with `status` from now on.
    void Refuse(ULONG code, NTSTATUS status);

private:
    static NTSTATUS Dispatch(DEVICE_OBJECT* device, IRP* irp);

    DRIVER_OBJECT* m_driver = nullptr;
    DEVICE_OBJECT* m_device = nullptr;
    std::mutex m_lock;
    std::vector<ManagerRequest> m_requests; // guarded by m_lock
    ULONG m_refusedCode = 0;                // guarded by m_lock
    NTSTATUS m_refusal = STATUS_SUCCESS;    // guarded by m_lock
};

} // namespace portman_test
