#pragma once
// CRequestDrain: counts a socket's requests whose completions still reach into the socket (its
// sends, which give their bytes back to its gate, and its accept request, which calls the
// socket), so that closing the socket can wait for them before the socket is reused or freed.
//
// Enter and Leave may run at any IRQL up to DISPATCH_LEVEL; Leave is the completion's last
// touch of the socket. Drain runs at PASSIVE_LEVEL in the thread that closes the socket, while
// no new request starts (the socket's owner serialises its operations).

#include "framework/object.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

class CRequestDrain : public RuxenPoolAllocated {
public:
    CRequestDrain();
    CRequestDrain(const CRequestDrain&) = delete;
    CRequestDrain& operator=(const CRequestDrain&) = delete;

    void Enter();
    void Leave();
    // Returns once every request that entered has left; the drain is ready for new ones then.
    void Drain();

private:
    // Requests in flight plus one held by the owner until Drain; the request that takes it to
    // zero sets m_idle.
    volatile LONG m_count = 1;
    KEVENT m_idle;
};

RUXEN_END_NAMESPACE
