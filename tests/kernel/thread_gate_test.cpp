// The thread gate while its owner watches a descriptor: input is handled on the owner's own
// thread, and every way a wait ends (opened from inside, opened by another thread, the
// deadline, a watch given up) ends it as a plain pass would.

#include "platform/kernel/thread_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <unistd.h>

#include <sys/eventfd.h>

namespace vsp::test {
namespace {

using namespace std::chrono_literals;

// An event descriptor that a test makes readable.
class Input {
public:
    Input() : m_descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Input() { ::close(m_descriptor); }
    int Descriptor() const { return m_descriptor; }
    void Signal() {
        std::uint64_t one = 1;
        ASSERT_EQ(::write(m_descriptor, &one, sizeof one), 8);
    }
    bool Take() {
        std::uint64_t count;
        return ::read(m_descriptor, &count, sizeof count) == 8;
    }

private:
    int m_descriptor;
};

ThreadGate::Deadline In(std::chrono::milliseconds span) {
    return std::chrono::steady_clock::now() + span;
}

TEST(ThreadGateTest, InputIsHandledOnTheOwnersThreadWhichMayOpenItsOwnGate) {
    ThreadGate gate;
    Input input;
    std::thread::id handledOn;
    int calls = 0;
    std::thread signaller([&] { input.Signal(); });
    bool passed = gate.PassWatching(input.Descriptor(), In(10s), [&] {
        ++calls;
        handledOn = std::this_thread::get_id();
        EXPECT_TRUE(input.Take());
        gate.Open();
        return true;
    });
    signaller.join();
    EXPECT_TRUE(passed);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    // The opening was used up by the pass.
    EXPECT_FALSE(gate.Pass(In(0ms)));
}

TEST(ThreadGateTest, AnOpeningFromAnotherThreadEndsTheWatch) {
    ThreadGate gate;
    Input input;
    int calls = 0;
    for (int round = 0; round < 200; ++round) {
        std::thread opener([&] { gate.Open(); });
        EXPECT_TRUE(gate.PassWatching(input.Descriptor(), In(10s), [&] {
            ++calls;
            return true;
        }));
        opener.join();
    }
    EXPECT_EQ(calls, 0);
    // A wake-up left over from a late opening only makes a later watch look again.
    gate.Open();
    EXPECT_TRUE(gate.PassWatching(input.Descriptor(), In(10s), [] { return true; }));
    EXPECT_FALSE(gate.PassWatching(input.Descriptor(), In(20ms), [] { return true; }));
}

TEST(ThreadGateTest, TheDeadlineEndsTheWatchUnopened) {
    ThreadGate gate;
    Input input;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(gate.PassWatching(input.Descriptor(), In(30ms), [] { return true; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

// A descriptor that stays ready (input its handler leaves there) does not keep the owner in
// the watch past its deadline.
TEST(ThreadGateTest, ADescriptorThatStaysReadyDoesNotOutlastTheDeadline) {
    ThreadGate gate;
    Input input;
    input.Signal();
    int handled = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(gate.PassWatching(input.Descriptor(), In(30ms), [&] {
        ++handled;
        return true;
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_GT(handled, 0);
}

TEST(ThreadGateTest, AWatchGivenUpWaitsOnForTheOpening) {
    ThreadGate gate;
    Input input;
    input.Signal(); // stays readable: the handler leaves it so and gives up
    int calls = 0;
    std::thread opener;
    bool passed = gate.PassWatching(input.Descriptor(), In(10s), [&] {
        ++calls;
        opener = std::thread([&] { gate.Open(); });
        return false;
    });
    opener.join();
    EXPECT_TRUE(passed);
    EXPECT_EQ(calls, 1);

    // A descriptor that is not open cannot be watched: the wait is a plain one.
    std::thread late([&] { gate.Open(); });
    EXPECT_TRUE(gate.PassWatching(-1, In(10s), [] { return true; }));
    late.join();
    int closed = ::eventfd(0, EFD_CLOEXEC);
    ::close(closed);
    EXPECT_FALSE(gate.PassWatching(closed, In(20ms), [] { return true; }));
}

} // namespace
} // namespace vsp::test
