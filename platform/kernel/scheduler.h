#pragma once
// The machine's two kernel threads: the DPC thread runs queued DPCs in order at
// DISPATCH_LEVEL; the timer thread signals expired timers and queues their DPCs.

namespace vsp {

class DpcQueue {
public:
    DpcQueue();  // starts the DPC thread
    ~DpcQueue(); // stops it
    DpcQueue(const DpcQueue&) = delete;
    DpcQueue& operator=(const DpcQueue&) = delete;
    // Runs what is queued, then ends the thread; later inserts are refused.
    void Stop();
};

class TimerQueue {
public:
    TimerQueue();
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;
    // Ends the thread; timers still set never fire.
    void Stop();
};

} // namespace vsp
