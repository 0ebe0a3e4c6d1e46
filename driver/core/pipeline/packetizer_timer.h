#pragma once
// The packetiser's delay timer: on expiry it posts the packetiser's flush to the worker, so
// packets leave only from the worker thread.

#include "driver/core/worker/work_timer.h"

#include <cstdint>

class CPacketizerTimer {
public:
    CPacketizerTimer(IPortCore& port, WorkFunction flush) : m_timer(port), m_flush(flush) {}

    // Cancels a pending expiry and sets the timer again.
    void Restart(std::uint32_t milliseconds) { m_timer.Arm(m_flush, nullptr, milliseconds); }
    void Cancel() { m_timer.Cancel(); }

private:
    CWorkTimer m_timer;
    WorkFunction m_flush;
};
