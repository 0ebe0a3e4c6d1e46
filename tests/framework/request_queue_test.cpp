// Request queues: starting, completing and cancelling waiting and current requests, with
// cancelable and non-cancelable current requests, and cancels racing completions on real threads.
#include "framework/dispatcher_objects.h"
#include "framework/request_queue.h"
#include "platform/kernel/thread.h"
#include "tests/framework/framework_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using vsp::test::FrameworkTest;
using vsp::test::TestRequest;

constexpr ACCESS_MASK kThreadAllAccess = 0x001F03FF;

class CQueueDevice;

struct QueueOptions {
    BOOLEAN currentCancelable = TRUE;
    BOOLEAN startIfIdle = TRUE;
    bool blockStartIo = false; // StartIo waits until the test lets it go
    // What StartIo does with a request once it recorded it (and before it blocks).
    std::function<void(CQueueDevice& device, IRP* irp)> onStartIo;
};

// Reads go through the queue, with StartIo and idle members that record what they see. Device
// controls go through the same queue but FindRequestQueue does not name it for them.
class CQueueDevice : public CDevice {
    RUXEN_DECLARE_DYNCREATE(CQueueDevice)

public:
    explicit CQueueDevice(void* block)
        : CDevice(block), m_options(*static_cast<QueueOptions*>(
                              static_cast<DEVICE_CREATE_BLOCK*>(block)->Parameter)),
          m_queue(this, static_cast<CRequestQueue::START_IO_ROUTINE>(&CQueueDevice::StartIo),
                  static_cast<CRequestQueue::IDLE_ROUTINE>(&CQueueDevice::OnIdle),
                  const_cast<LONG*>(&m_idleCalls), m_options.currentCancelable) {}
    ~CQueueDevice() override { m_queue.CancelAllRequests(); }

    NTSTATUS OnMjRead(IRP* irp) override { return m_queue.AddRequest(irp, m_options.startIfIdle); }
    NTSTATUS OnMjDeviceControl(IRP* irp) override { return OnMjRead(irp); }
    CRequestQueue* FindRequestQueue(IRP* irp) override {
        return IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_READ ? &m_queue : nullptr;
    }

    CRequestQueue& Queue() { return m_queue; }
    std::vector<IRP*> Started() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_started;
    }
    LONG IdleCalls() const { return __atomic_load_n(&m_idleCalls, __ATOMIC_SEQ_CST); }
    // The most StartIo calls that were under way at one time, nested or on several threads.
    LONG DeepestStartIo() const { return m_deepestStartIo.load(); }
    CEvent inStartIo{SynchronizationEvent, FALSE};
    CEvent leaveStartIo{NotificationEvent, FALSE};

private:
    NTSTATUS StartIo(IRP* irp) {
        LONG depth = ++m_startIoDepth;
        LONG deepest = m_deepestStartIo.load();
        while (depth > deepest && !m_deepestStartIo.compare_exchange_weak(deepest, depth)) {
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_started.push_back(irp);
        }
        IoMarkIrpPending(irp);
        if (m_options.onStartIo)
            m_options.onStartIo(*this, irp);
        if (m_options.blockStartIo) {
            inStartIo.Signal();
            leaveStartIo.Acquire(10000);
        }
        --m_startIoDepth;
        return STATUS_PENDING;
    }
    // Runs with the cancel spin lock held: counts only.
    void OnIdle(void* context) { InterlockedIncrement(static_cast<volatile LONG*>(context)); }

    QueueOptions m_options;
    std::mutex m_lock; // guards m_started
    std::vector<IRP*> m_started;
    volatile LONG m_idleCalls = 0;
    std::atomic<LONG> m_startIoDepth{0};
    std::atomic<LONG> m_deepestStartIo{0};
    CRequestQueue m_queue; // last: its constructor calls OnIdle
};

constinit CRuntimeClass CQueueDevice::s_rtcCQueueDevice =
    RuxenRuntimeClassOf<CQueueDevice>("CQueueDevice", &CDevice::s_rtcCDevice);

class RuxenRequestQueueTest : public FrameworkTest {
protected:
    CQueueDevice* MakeDevice(QueueOptions options) {
        m_options = options;
        auto* device = static_cast<CQueueDevice*>(
            Driver().CreateDevice(&CQueueDevice::s_rtcCQueueDevice, nullptr, nullptr, &m_options));
        EXPECT_NE(device, nullptr);
        return device;
    }
    std::unique_ptr<TestRequest> Read(CQueueDevice* device, NTSTATUS expected = STATUS_PENDING) {
        auto request = std::make_unique<TestRequest>(device->GetDeviceObject(), IRP_MJ_READ);
        EXPECT_EQ(request->Send(), expected);
        return request;
    }
    std::vector<IRP*> IrpsOf(const std::vector<std::unique_ptr<TestRequest>>& requests) {
        std::vector<IRP*> irps;
        for (const auto& request : requests)
            irps.push_back(request->Irp());
        return irps;
    }
    // Runs `work` on a system thread, with a system thread's small stack, and waits for it.
    static void OnSystemThread(std::function<void()> work) {
        HANDLE handle = nullptr;
        ASSERT_EQ(PsCreateSystemThread(
                      &handle, kThreadAllAccess, nullptr, nullptr, nullptr,
                      [](PVOID context) { (*static_cast<std::function<void()>*>(context))(); },
                      &work),
                  STATUS_SUCCESS);
        PVOID thread = nullptr;
        ASSERT_EQ(ObReferenceObjectByHandle(handle, kThreadAllAccess, *PsThreadType, KernelMode,
                                            &thread, nullptr),
                  STATUS_SUCCESS);
        ZwClose(handle);
        EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr),
                  STATUS_SUCCESS);
        ObDereferenceObject(thread);
    }
    QueueOptions m_options;
};

// StartIo completes every request at once and asks for the next: the queue goes through all of
// them in one loop, never entering StartIo again before it returned, so a long queue needs no
// more stack than a short one (the system thread's small stack would not hold a level per
// request).
TEST_F(RuxenRequestQueueTest, RequestsThatCompleteInStartIoRunInOneLoopInArrivalOrder) {
    constexpr int kRequests = 12000;
    ULONG_PTR startedSoFar = 0;
    CQueueDevice* device = MakeDevice(
        {.startIfIdle = FALSE, .onStartIo = [&startedSoFar](CQueueDevice& self, IRP* irp) {
             self.Queue().CompleteRequestAndStartNext(TRUE, irp, STATUS_SUCCESS, startedSoFar++);
         }});
    std::vector<std::unique_ptr<TestRequest>> requests;
    for (int i = 0; i < kRequests; ++i)
        requests.push_back(Read(device));
    OnSystemThread([device] { device->Queue().StartNextRequest(); });

    EXPECT_EQ(device->Started(), IrpsOf(requests));
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_TRUE(requests[i]->Done()) << "request " << i;
        EXPECT_EQ(requests[i]->Status(), STATUS_SUCCESS);
        EXPECT_EQ(requests[i]->Information(), static_cast<ULONG_PTR>(i));
    }
    EXPECT_EQ(device->DeepestStartIo(), 1);
    EXPECT_TRUE(device->Queue().IsEmpty());
    EXPECT_EQ(device->IdleCalls(), 1 + kRequests);
}

// A request sent from inside StartIo, after StartIo completed its own: the queue is idle, but the
// start under way takes the new request when StartIo returns instead of entering StartIo again.
TEST_F(RuxenRequestQueueTest, ARequestSentFromStartIoIsStartedWhenStartIoReturns) {
    std::unique_ptr<TestRequest> nested;
    NTSTATUS nestedStatus = STATUS_UNSUCCESSFUL;
    size_t startedBeforeReturn = 0;
    CQueueDevice* device = MakeDevice({.onStartIo = [&](CQueueDevice& self, IRP* irp) {
        if (nested != nullptr)
            return;
        self.Queue().CompleteRequestAndStartNext(TRUE, irp, STATUS_SUCCESS);
        nested = std::make_unique<TestRequest>(self.GetDeviceObject(), IRP_MJ_READ);
        nestedStatus = nested->Send();
        startedBeforeReturn = self.Started().size();
    }});
    auto first = Read(device);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nestedStatus, STATUS_PENDING);
    EXPECT_EQ(startedBeforeReturn, 1u);
    EXPECT_EQ(first->Status(), STATUS_SUCCESS);
    EXPECT_EQ(device->Started(), (std::vector<IRP*>{first->Irp(), nested->Irp()}));
    EXPECT_EQ(device->Queue().GetCurrentIrp(), nested->Irp());
    EXPECT_EQ(device->DeepestStartIo(), 1);
    device->Queue().CompleteRequest(nested->Irp(), STATUS_SUCCESS);
}

// A request sent on another thread while StartIo still runs for a request it already completed:
// it waits, and the thread that runs StartIo starts it when StartIo returns.
TEST_F(RuxenRequestQueueTest, ARequestSentWhileStartIoRunsIsStartedByThatStart) {
    CQueueDevice* device =
        MakeDevice({.blockStartIo = true, .onStartIo = [](CQueueDevice& self, IRP* irp) {
                        if (self.Started().size() == 1)
                            self.Queue().CompleteRequest(irp, STATUS_SUCCESS);
                    }});
    TestRequest first(device->GetDeviceObject(), IRP_MJ_READ);
    std::thread sender([&] { EXPECT_EQ(first.Send(), STATUS_PENDING); });
    ASSERT_EQ(device->inStartIo.Acquire(10000), STATUS_SUCCESS);
    ASSERT_TRUE(first.WaitDone());
    auto second = Read(device);
    EXPECT_EQ(device->Started(), std::vector<IRP*>{first.Irp()});
    device->leaveStartIo.Signal();
    sender.join();
    EXPECT_EQ(device->Started(), (std::vector<IRP*>{first.Irp(), second->Irp()}));
    EXPECT_EQ(device->Queue().GetCurrentIrp(), second->Irp());
    EXPECT_EQ(device->DeepestStartIo(), 1);
    device->Queue().CompleteRequest(second->Irp(), STATUS_SUCCESS);
}

TEST_F(RuxenRequestQueueTest, RequestsRunOneAtATimeInArrivalOrder) {
    CQueueDevice* device = MakeDevice({});
    EXPECT_EQ(device->IdleCalls(), 1); // once at construction
    auto first = Read(device);
    auto second = Read(device);
    auto third = Read(device);
    EXPECT_EQ(device->Started(), std::vector<IRP*>{first->Irp()});
    EXPECT_EQ(device->Queue().GetCurrentIrp(), first->Irp());

    CRequestQueue& queue = device->Queue();
    EXPECT_EQ(queue.CompleteRequestAndStartNext(TRUE, first->Irp(), STATUS_SUCCESS, 11),
              STATUS_SUCCESS);
    EXPECT_TRUE(first->Done());
    EXPECT_EQ(first->Information(), 11u);
    EXPECT_EQ(device->Started(), (std::vector<IRP*>{first->Irp(), second->Irp()}));
    EXPECT_EQ(device->IdleCalls(), 2);

    // A request that is not current is not touched; completing twice is refused.
    EXPECT_EQ(queue.CompleteRequest(third->Irp(), STATUS_SUCCESS), STATUS_CANCELLED);
    EXPECT_FALSE(third->Done());
    EXPECT_EQ(queue.CompleteRequest(first->Irp(), STATUS_SUCCESS), STATUS_CANCELLED);

    // Without start-next the queue stays idle until told.
    second->Irp()->IoStatus.Information = 22;
    EXPECT_EQ(queue.CompleteRequest(second->Irp(), STATUS_END_OF_FILE), STATUS_END_OF_FILE);
    EXPECT_EQ(second->Status(), STATUS_END_OF_FILE);
    EXPECT_EQ(second->Information(), 22u); // kept
    EXPECT_EQ(queue.GetCurrentIrp(), nullptr);
    EXPECT_FALSE(queue.IsEmpty());
    queue.StartNextRequest();
    EXPECT_EQ(queue.GetCurrentIrp(), third->Irp());
    queue.StartNextRequest(); // busy: nothing happens
    EXPECT_EQ(queue.GetCurrentIrp(), third->Irp());
    IRP* taken = queue.RemoveCurrentIrp();
    EXPECT_EQ(taken, third->Irp());
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.RemoveCurrentIrp(), nullptr);
    CDevice::CompleteRequest(taken, STATUS_SUCCESS, 0);
    EXPECT_EQ(device->IdleCalls(), 4);
}

// StartIo's request is its own until it returns: taking the current request out of the queue
// finds nothing meanwhile, and takes it afterwards.
TEST_F(RuxenRequestQueueTest, TheCurrentRequestIsNotTakenWhileStartIoRuns) {
    CQueueDevice* device = MakeDevice({.blockStartIo = true});
    TestRequest request(device->GetDeviceObject(), IRP_MJ_READ);
    std::thread sender([&] { EXPECT_EQ(request.Send(), STATUS_PENDING); });
    ASSERT_EQ(device->inStartIo.Acquire(10000), STATUS_SUCCESS);
    EXPECT_EQ(device->Queue().RemoveCurrentIrp(), nullptr);
    device->leaveStartIo.Signal();
    sender.join();
    IRP* taken = device->Queue().RemoveCurrentIrp();
    EXPECT_EQ(taken, request.Irp());
    CDevice::CompleteRequest(taken, STATUS_SUCCESS, 0);
    EXPECT_TRUE(request.WaitDone());
}

// A timer's completion: the current request is completed only while the timer's own check,
// made under the queue's lock, still recognises it; then with the status and Information
// given, and the next request starts.
TEST_F(RuxenRequestQueueTest, CompleteCurrentIfCompletesOnlyWhatItsCheckRecognises) {
    CQueueDevice* device = MakeDevice({});
    auto first = Read(device);
    auto second = Read(device);
    bool due = false;
    auto check = [](void* context) -> BOOLEAN { return *static_cast<bool*>(context); };
    EXPECT_EQ(device->Queue().CompleteCurrentIf(check, &due, TRUE, STATUS_TIMEOUT, 7),
              STATUS_CANCELLED);
    EXPECT_FALSE(first->Done());
    due = true;
    EXPECT_EQ(device->Queue().CompleteCurrentIf(check, &due, TRUE, STATUS_TIMEOUT, 7),
              STATUS_TIMEOUT);
    ASSERT_TRUE(first->WaitDone());
    EXPECT_EQ(first->Status(), STATUS_TIMEOUT);
    EXPECT_EQ(first->Information(), 7u);
    EXPECT_EQ(device->Queue().GetCurrentIrp(), second->Irp());
    device->Queue().CompleteRequest(second->Irp(), STATUS_SUCCESS);
}

TEST_F(RuxenRequestQueueTest, WithoutStartIfIdleRequestsOnlyWait) {
    CQueueDevice* device = MakeDevice({.startIfIdle = FALSE});
    auto first = Read(device);
    EXPECT_EQ(device->Queue().GetCurrentIrp(), nullptr);
    EXPECT_TRUE(device->Started().empty());
    device->Queue().StartNextRequest();
    EXPECT_EQ(device->Started(), std::vector<IRP*>{first->Irp()});
    device->Queue().CompleteRequest(first->Irp(), STATUS_SUCCESS);
}

// The cancel matrix: which request is cancelled, and whether current requests are cancelable.
struct CancelCase {
    const char* name;
    BOOLEAN currentCancelable;
    int cancelled; // 0: the current request, 1: the waiting one
    bool cancelSucceeds;
};

class RuxenRequestQueueCancelTest : public RuxenRequestQueueTest,
                                    public ::testing::WithParamInterface<CancelCase> {};

TEST_P(RuxenRequestQueueCancelTest, CancelsWaitingAndCurrentRequests) {
    const CancelCase& c = GetParam();
    CQueueDevice* device = MakeDevice({.currentCancelable = c.currentCancelable});
    auto current = Read(device);
    auto waiting = Read(device);
    TestRequest* target = c.cancelled == 0 ? current.get() : waiting.get();
    TestRequest* other = c.cancelled == 0 ? waiting.get() : current.get();

    EXPECT_EQ(target->Cancel(), c.cancelSucceeds ? TRUE : FALSE);
    if (c.cancelSucceeds) {
        ASSERT_TRUE(target->WaitDone());
        EXPECT_EQ(target->Status(), STATUS_CANCELLED);
        EXPECT_EQ(target->Information(), 0u);
    } else {
        EXPECT_FALSE(target->Done());
    }
    EXPECT_FALSE(other->Done());
    if (c.cancelled == 0 && c.cancelSucceeds) {
        // The next request starts in the cancelled one's place.
        EXPECT_EQ(device->Queue().GetCurrentIrp(), waiting->Irp());
        EXPECT_EQ(device->Started(), (std::vector<IRP*>{current->Irp(), waiting->Irp()}));
        EXPECT_EQ(device->IdleCalls(), 2);
    } else {
        EXPECT_EQ(device->Queue().GetCurrentIrp(), current->Irp());
    }
    // Whatever is current completes normally; a non-cancelable one only this way.
    while (IRP* irp = device->Queue().GetCurrentIrp())
        EXPECT_EQ(device->Queue().CompleteRequestAndStartNext(TRUE, irp, STATUS_SUCCESS),
                  STATUS_SUCCESS);
    EXPECT_TRUE(device->Queue().IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Matrix, RuxenRequestQueueCancelTest,
                         ::testing::Values(CancelCase{"CurrentCancelable", TRUE, 0, true},
                                           CancelCase{"WaitingCancelable", TRUE, 1, true},
                                           CancelCase{"CurrentNotCancelable", FALSE, 0, false},
                                           CancelCase{"WaitingNotCancelable", FALSE, 1, true}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) {
                             return info.param.name;
                         });

TEST_F(RuxenRequestQueueTest, AStartedWaitingRequestOfANonCancelableQueueCannotBeCancelled) {
    CQueueDevice* device = MakeDevice({.currentCancelable = FALSE});
    auto first = Read(device);
    auto second = Read(device);
    device->Queue().CompleteRequestAndStartNext(TRUE, first->Irp(), STATUS_SUCCESS);
    ASSERT_EQ(device->Queue().GetCurrentIrp(), second->Irp());
    EXPECT_FALSE(second->Cancel());
    EXPECT_FALSE(second->Done());
    EXPECT_EQ(device->Queue().CompleteRequest(second->Irp(), STATUS_SUCCESS), STATUS_SUCCESS);
    EXPECT_EQ(second->Status(), STATUS_SUCCESS);
}

TEST_F(RuxenRequestQueueTest, ARequestCancelledBeforeItArrivesIsCompletedCancelled) {
    for (BOOLEAN cancelable : {TRUE, FALSE}) {
        CQueueDevice* device = MakeDevice({.currentCancelable = cancelable});
        std::unique_ptr<TestRequest> busy;
        for (int round = 0; round < 2; ++round) { // an idle queue, then a busy one
            TestRequest request(device->GetDeviceObject(), IRP_MJ_READ);
            EXPECT_FALSE(request.Cancel()); // no cancel routine yet: only marked
            EXPECT_EQ(request.Send(), STATUS_CANCELLED);
            ASSERT_TRUE(request.WaitDone());
            EXPECT_EQ(request.Status(), STATUS_CANCELLED);
            if (round == 0)
                busy = Read(device);
        }
        EXPECT_EQ(device->Started().size(), 1u);
        Driver().DeleteAllDevices(); // completes the busy one
        EXPECT_EQ(busy->Status(), STATUS_CANCELLED);
    }
}

TEST_F(RuxenRequestQueueTest, CancelAllCompletesEveryRequestInOrder) {
    CQueueDevice* device = MakeDevice({});
    device->Queue().CancelAllRequests();
    EXPECT_EQ(device->IdleCalls(), 1); // nothing taken, no idle call

    // The first is current, the other two wait behind it.
    std::vector<std::unique_ptr<TestRequest>> requests;
    for (int i = 0; i < 3; ++i)
        requests.push_back(Read(device));
    device->Queue().CancelAllRequests();
    for (auto& request : requests) {
        ASSERT_TRUE(request->WaitDone());
        EXPECT_EQ(request->Status(), STATUS_CANCELLED);
        EXPECT_EQ(request->Information(), 0u);
    }
    // The former current request first, then the waiting ones as they arrived.
    EXPECT_LT(requests[0]->CompletionNumber(), requests[1]->CompletionNumber());
    EXPECT_LT(requests[1]->CompletionNumber(), requests[2]->CompletionNumber());
    EXPECT_EQ(device->IdleCalls(), 2);
    EXPECT_TRUE(device->Queue().IsEmpty());
}

TEST_F(RuxenRequestQueueTest, CancelFindsTheQueueTheDeviceDoesNotName) {
    // Device controls wait in the read queue, which FindRequestQueue names for reads only.
    CQueueDevice* device = MakeDevice({});
    auto current = Read(device);
    TestRequest control(device->GetDeviceObject(), IRP_MJ_DEVICE_CONTROL);
    EXPECT_EQ(control.Send(), STATUS_PENDING);
    EXPECT_TRUE(control.Cancel());
    ASSERT_TRUE(control.WaitDone());
    EXPECT_EQ(control.Status(), STATUS_CANCELLED);
    EXPECT_EQ(device->Queue().GetCurrentIrp(), current->Irp());
    device->Queue().CompleteRequest(current->Irp(), STATUS_SUCCESS);
    EXPECT_TRUE(device->Queue().IsEmpty());
}

TEST_F(RuxenRequestQueueTest, ACancelDuringStartIoWaitsForStartIoToReturn) {
    CQueueDevice* device = MakeDevice({.blockStartIo = true});
    TestRequest request(device->GetDeviceObject(), IRP_MJ_READ);
    std::thread sender([&] { EXPECT_EQ(request.Send(), STATUS_PENDING); });
    ASSERT_EQ(device->inStartIo.Acquire(10000), STATUS_SUCCESS);
    EXPECT_TRUE(request.Cancel());
    EXPECT_FALSE(request.Done()); // StartIo still has it
    // Nor do completions or a cancel-all take it from StartIo.
    EXPECT_EQ(device->Queue().CompleteRequest(request.Irp(), STATUS_SUCCESS), STATUS_CANCELLED);
    device->Queue().CancelAllRequests();
    EXPECT_FALSE(request.Done());
    device->leaveStartIo.Signal();
    ASSERT_TRUE(request.WaitDone());
    sender.join();
    EXPECT_EQ(request.Status(), STATUS_CANCELLED);
    EXPECT_TRUE(device->Queue().IsEmpty());
    EXPECT_EQ(device->IdleCalls(), 2);
}

TEST_F(RuxenRequestQueueTest, CancelsRaceCompletionsOnRealThreads) {
    for (BOOLEAN cancelable : {TRUE, FALSE}) {
        CQueueDevice* device = MakeDevice({.currentCancelable = cancelable});
        for (int round = 0; round < 100; ++round) {
            auto current = Read(device);
            auto waiting = Read(device);
            std::thread completer([&] {
                device->Queue().CompleteRequestAndStartNext(TRUE, current->Irp(), STATUS_SUCCESS);
            });
            std::thread currentCanceller([&] { current->Cancel(); });
            std::thread waitingCanceller([&] { waiting->Cancel(); });
            completer.join();
            currentCanceller.join();
            waitingCanceller.join();
            ASSERT_TRUE(current->WaitDone()) << "round " << round;
            EXPECT_TRUE(current->Status() == STATUS_SUCCESS ||
                        current->Status() == STATUS_CANCELLED);
            // The waiting request was either cancelled, or became current and kept its cancel
            // routine only when current requests are cancelable.
            if (!waiting->Done()) {
                ASSERT_EQ(device->Queue().GetCurrentIrp(), waiting->Irp()) << "round " << round;
                EXPECT_EQ(device->Queue().CompleteRequest(waiting->Irp(), STATUS_SUCCESS),
                          STATUS_SUCCESS);
            }
            ASSERT_TRUE(waiting->WaitDone()) << "round " << round;
            ASSERT_TRUE(device->Queue().IsEmpty()) << "round " << round;
        }
        Driver().DeleteAllDevices();
    }
}

} // namespace
