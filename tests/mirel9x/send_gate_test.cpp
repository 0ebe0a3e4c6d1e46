// The send gate of a Windows 9x endpoint on the VMM's locks, semaphores and clock: a sender that
// finds the gate full waits for a completion to make room and is refused once its time-out has
// passed; a completion that lands just before the sender sleeps still wakes it.

#include "driver/core/core_sync.h"
#include "driver/core/core_timer.h"
#include "driver9x/binding/send_gate.h"
#include "driver9x/binding/vtdi_sockets.h"
#include "tests/mirel9x/port9x_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <utility>

namespace mirel9x_test {
namespace {

using SendGateTest = Port9xTest;

// A semaphore whose first wait runs `first` before anything else.
class FirstWaitHook : public ICoreSemaphore {
public:
    explicit FirstWaitHook(std::function<void()>* first) : m_first(first) {}
    bool Wait(std::uint32_t milliseconds) override {
        if (std::function<void()> first = std::exchange(*m_first, nullptr))
            first();
        return m_inner->Wait(milliseconds);
    }
    void Signal() override { m_inner->Signal(); }

private:
    std::function<void()>* m_first;
    std::unique_ptr<ICoreSemaphore> m_inner = CreateCoreSemaphore();
};

constexpr std::uint32_t kSendTimeout = 5000;

TEST_F(SendGateTest, ACompletionJustBeforeTheSenderSleepsWakesIt) {
    std::function<void()> completion;
    CSendGate gate(kSendGateLimit, CreateCoreLock(), std::make_unique<FirstWaitHook>(&completion));
    ASSERT_TRUE(gate.Enter(kSendGateLimit, 0)); // full
    // The sender has found the gate full and is about to sleep when the send in flight ends.
    completion = [&] { gate.Leave(kSendGateLimit); };
    std::uint32_t start = CoreTickCount();
    EXPECT_TRUE(gate.Enter(100, kSendTimeout));
    EXPECT_LT(CoreTickCount() - start, kSendTimeout) << "the sender waited for its time-out";
    EXPECT_FALSE(completion) << "the sender never slept";
}

TEST_F(SendGateTest, ASenderWaitsForRoomAndIsRefusedWhenNoneComes) {
    CSendGate gate(kSendGateLimit, CreateCoreLock(), CreateCoreSemaphore());
    EXPECT_TRUE(gate.Enter(6000, 0));
    EXPECT_TRUE(gate.Enter(6000, 0)); // admitted below the limit, however long
    std::uint32_t start = CoreTickCount();
    EXPECT_FALSE(gate.Enter(1, 50));
    EXPECT_GE(CoreTickCount() - start, 50u);

    // A sender released by a completion on another thread.
    std::future<bool> sender =
        std::async(std::launch::async, [&] { return gate.Enter(1, kWaitForever); });
    gate.Leave(6000);
    EXPECT_TRUE(sender.get());
}

} // namespace
} // namespace mirel9x_test
