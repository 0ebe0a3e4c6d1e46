#pragma once
// Work a thread gathers to do in one go. The transport gathers what one request of an
// application sends (datagrams, bytes on a connection) and gives it to the network in one
// system call per address or connection instead of one per send. A thread gathers only inside
// a GatheringScope, which the Win32 layer opens around each request an application sends, and
// which a system thread is in from its start to its end; what it gathered is done when the
// outermost scope ends, and before the thread sleeps in any wait of the kernel or the VMM
// (which may be a wait for that very work: room in a send gate, a send's completion, an
// answer), a contended fast mutex or VMM mutex included (its owner may wait for that work).

namespace vsp {

class GatheredWork {
public:
    // Does everything gathered so far, on the calling thread.
    virtual void Flush() = 0;

protected:
    ~GatheredWork() = default;
};

// Whether the calling thread gathers now.
bool IsGathering();

// The calling thread's gathered work waiting to be done; nullptr once it was done. The work
// must stay valid until it is replaced or flushed.
void SetGatheredWork(GatheredWork* work);

// Does the calling thread's gathered work now, if it has any.
void FlushGatheredWork();

class GatheringScope {
public:
    GatheringScope();
    ~GatheringScope();
    GatheringScope(const GatheringScope&) = delete;
    GatheringScope& operator=(const GatheringScope&) = delete;

private:
    bool m_outer;
};

} // namespace vsp
