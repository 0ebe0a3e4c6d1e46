/*
 * Enter and Leave share m_inFlight and m_waiters under m_lock, and Leave's signal on m_opened
 * wakes a blocked Enter, which looks again under the lock.
 */
#include "driver9x/binding/send_gate.h"

#include "driver/core/core_timer.h"

CSendGate::CSendGate(std::uint32_t limit, std::unique_ptr<ICoreLock> lock,
                     std::unique_ptr<ICoreSemaphore> opened)
    : m_limit(limit), m_lock(std::move(lock)), m_opened(std::move(opened)) {}

bool CSendGate::Enter(std::uint32_t length, std::uint32_t timeout) {
    const std::uint32_t start = CoreTickCount();
    bool waiting = false;
    for (;;) {
        std::uint32_t left = 0;
        {
            CoreLockGuard guard(*m_lock);
            // A woken sender takes itself off the waiter count before looking again, and adds
            // itself back below if the gate is still full.
            if (waiting)
                --m_waiters;
            if (m_inFlight < m_limit) {
                m_inFlight += length;
                return true;
            }
            // The unsigned subtraction keeps the elapsed time right across a tick-count wrap, and
            // each retry waits only for what is left of the time-out.
            std::uint32_t waited = CoreTickCount() - start;
            if (timeout != kWaitForever && waited >= timeout)
                return false;
            left = timeout == kWaitForever ? kWaitForever : timeout - waited;
            ++m_waiters;
            waiting = true;
        }
        m_opened->Wait(left);
    }
}

void CSendGate::Leave(std::uint32_t length) {
    bool open = false;
    {
        CoreLockGuard guard(*m_lock);
        m_inFlight -= length;
        open = m_waiters != 0 && m_inFlight < m_limit;
    }
    if (open)
        m_opened->Signal();
}
