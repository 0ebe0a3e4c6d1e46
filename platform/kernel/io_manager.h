#pragma once
// The I/O manager's machine-wide state: the cancel spin lock, device and driver bookkeeping,
// the error log.

namespace vsp {

class IoManager {
public:
    IoManager();
    IoManager(const IoManager&) = delete;
    IoManager& operator=(const IoManager&) = delete;
    void Shutdown();
};

} // namespace vsp
