#pragma once
// A one-shot timer of a port whose expiry calls a member of the port (the read interval and
// total time-outs, the XOFF counter). It holds no request: the expiry looks, under the system
// cancel spin lock, at what the port holds at that moment, so a timer that fires late never
// reaches a request that was completed meanwhile.
//
// Start and Cancel may be called with the cancel spin lock held; the expiry runs as a DPC.

#include "driver/core/core_timer.h"

#include <cstdint>
#include <memory>

class CPortDevice;

class CPortTimer : private ICoreTimerClient {
public:
    using Expiry = void (CPortDevice::*)();

    CPortTimer(CPortDevice& port, Expiry expiry)
        : m_port(port), m_expiry(expiry), m_timer(CreateCoreTimer(*this)) {}
    CPortTimer(const CPortTimer&) = delete;
    CPortTimer& operator=(const CPortTimer&) = delete;

    void Start(std::uint32_t milliseconds) { m_timer->Start(milliseconds); }
    void Cancel() { m_timer->Cancel(); }

private:
    void OnTimerExpired() override { (m_port.*m_expiry)(); }

    CPortDevice& m_port;
    Expiry m_expiry;
    std::unique_ptr<ICoreTimer> m_timer; // drained by its destructor before the port goes
};
