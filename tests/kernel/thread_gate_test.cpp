// The thread gate while its owner watches a descriptor, on its own or exclusively: input is
// handled on the owner's own thread, and every way a wait ends (opened from inside, opened by
// another thread, the deadline, a watch given up) ends it as a plain pass would. Watched
// exclusively, input wakes the owner alone while it waits, and another set that watches the
// descriptor after it only while the owner does not. A plain pass loses no opening, whether it
// comes before the owner sleeps or while it does.

#include "platform/kernel/thread_gate.h"
#include "tests/support/host_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <unistd.h>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>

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

// How the owner watches: the descriptor alone, or exclusively in the gate's own set.
enum class Watching { Alone, Exclusively };

class ThreadGateWatchTest : public ::testing::TestWithParam<Watching> {
protected:
    bool PassWatching(ThreadGate& gate, int descriptor, const ThreadGate::Deadline& deadline,
                      const std::function<bool()>& onInput) {
        if (GetParam() == Watching::Alone)
            return gate.PassWatching(descriptor, deadline, onInput);
        // Each descriptor's life gets a token of its own.
        if (descriptor != m_descriptor) {
            m_descriptor = descriptor;
            ++m_token;
        }
        (void)gate.WatchExclusively(descriptor, m_token);
        return gate.PassWatchingExclusively(deadline, onInput);
    }

private:
    int m_descriptor = -1;
    std::uint64_t m_token = 0;
};

TEST_P(ThreadGateWatchTest, InputIsHandledOnTheOwnersThreadWhichMayOpenItsOwnGate) {
    ThreadGate gate;
    Input input;
    std::thread::id handledOn;
    int calls = 0;
    std::thread signaller([&] { input.Signal(); });
    bool passed = PassWatching(gate, input.Descriptor(), In(10s), [&] {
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

TEST_P(ThreadGateWatchTest, AnOpeningFromAnotherThreadEndsTheWatch) {
    ThreadGate gate;
    Input input;
    int calls = 0;
    for (int round = 0; round < 200; ++round) {
        std::thread opener([&] { gate.Open(); });
        EXPECT_TRUE(PassWatching(gate, input.Descriptor(), In(10s), [&] {
            ++calls;
            return true;
        }));
        opener.join();
    }
    EXPECT_EQ(calls, 0);
    // A wake-up left over from a late opening only makes a later watch look again.
    gate.Open();
    EXPECT_TRUE(PassWatching(gate, input.Descriptor(), In(10s), [] { return true; }));
    EXPECT_FALSE(PassWatching(gate, input.Descriptor(), In(20ms), [] { return true; }));
}

TEST_P(ThreadGateWatchTest, TheDeadlineEndsTheWatchUnopened) {
    ThreadGate gate;
    Input input;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PassWatching(gate, input.Descriptor(), In(30ms), [] { return true; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

// A descriptor that stays ready (input its handler leaves there) does not keep the owner in
// the watch past its deadline.
TEST_P(ThreadGateWatchTest, ADescriptorThatStaysReadyDoesNotOutlastTheDeadline) {
    ThreadGate gate;
    Input input;
    input.Signal();
    int handled = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PassWatching(gate, input.Descriptor(), In(30ms), [&] {
        ++handled;
        return true;
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    EXPECT_GT(handled, 0);
}

TEST_P(ThreadGateWatchTest, AWatchGivenUpWaitsOnForTheOpening) {
    ThreadGate gate;
    Input input;
    input.Signal(); // stays readable: the handler leaves it so and gives up
    int calls = 0;
    std::thread opener;
    bool passed = PassWatching(gate, input.Descriptor(), In(10s), [&] {
        ++calls;
        opener = std::thread([&] { gate.Open(); });
        return false;
    });
    opener.join();
    EXPECT_TRUE(passed);
    EXPECT_EQ(calls, 1);

    // A descriptor that is not open cannot be watched: the wait is a plain one.
    std::thread late([&] { gate.Open(); });
    EXPECT_TRUE(PassWatching(gate, -1, In(10s), [] { return true; }));
    late.join();
    int closed = ::eventfd(0, EFD_CLOEXEC);
    ::close(closed);
    EXPECT_FALSE(PassWatching(gate, closed, In(20ms), [] { return true; }));
}

INSTANTIATE_TEST_SUITE_P(Each, ThreadGateWatchTest,
                         ::testing::Values(Watching::Alone, Watching::Exclusively),
                         [](const auto& info) {
                             return info.param == Watching::Alone ? "Alone" : "Exclusively";
                         });

// Another thread's readiness set that watches a descriptor exclusively, as the network thread
// watches a socket.
class OtherSet {
public:
    explicit OtherSet(int descriptor) : m_set(::epoll_create1(EPOLL_CLOEXEC)) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLEXCLUSIVE;
        m_added = ::epoll_ctl(m_set, EPOLL_CTL_ADD, descriptor, &event) == 0;
    }
    ~OtherSet() { ::close(m_set); }
    bool Added() const { return m_added; }
    // Whether the set was told of input that is still there.
    bool Told() {
        epoll_event event;
        return ::epoll_wait(m_set, &event, 1, 0) == 1;
    }

private:
    int m_set;
    bool m_added = false;
};

TEST(ThreadGateTest, InputWakesTheExclusiveOwnerAloneWhileItWaitsAndTheWatchBehindItOtherwise) {
    ThreadGate gate;
    Input input;
    pid_t owner = CurrentHostThread();
    ASSERT_EQ(gate.WatchExclusively(input.Descriptor(), 7), ThreadGate::Claim::Added);
    ASSERT_EQ(gate.WatchExclusively(input.Descriptor(), 7), ThreadGate::Claim::Kept);
    OtherSet other(input.Descriptor());
    ASSERT_TRUE(other.Added());
    for (int round = 0; round < 20; ++round) {
        // The owner waits: the input is its alone. It leaves the input there, so that the other
        // set would report it had it been told.
        std::thread signaller([&] {
            ASSERT_TRUE(WaitUntilSleepingIn(owner, {SYS_epoll_pwait2}));
            input.Signal();
        });
        int calls = 0;
        EXPECT_TRUE(gate.PassWatchingExclusively(In(10s), [&] {
            ++calls;
            gate.Open();
            return true;
        }));
        signaller.join();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(other.Told()) << "round " << round;
        EXPECT_TRUE(input.Take());

        // Nobody waits in the gate's set: the other set is told. (Once the input is taken,
        // the set forgets it had been told.)
        input.Signal();
        EXPECT_TRUE(other.Told()) << "round " << round;
        EXPECT_TRUE(input.Take());
        EXPECT_FALSE(other.Told()) << "round " << round;
    }
    // Another descriptor takes the first one's place.
    Input next;
    ASSERT_EQ(gate.WatchExclusively(next.Descriptor(), 8), ThreadGate::Claim::Added);
    std::thread signaller([&] {
        ASSERT_TRUE(WaitUntilSleepingIn(owner, {SYS_epoll_pwait2}));
        input.Signal();
        next.Signal();
    });
    int calls = 0;
    EXPECT_TRUE(gate.PassWatchingExclusively(In(10s), [&] {
        ++calls;
        EXPECT_TRUE(next.Take());
        gate.Open();
        return true;
    }));
    signaller.join();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(other.Told());
}

// A plain pass: an opening that comes before the owner sleeps lets it through at once, one
// that comes while it sleeps wakes it, and none is lost in between, however the two meet.
TEST(ThreadGatePassTest, NoOpeningIsLostBeforeOrWhileTheOwnerSleeps) {
    ThreadGate gate;
    gate.Open();
    EXPECT_TRUE(gate.Pass(In(0ms)));
    EXPECT_FALSE(gate.Pass(In(1ms))) << "a gate passed once is closed again";

    // Two threads hand a turn back and forth, each opening the other's gate: openings fall
    // before, during and after the other's way to sleep.
    constexpr int kTurns = 20000;
    ThreadGate ping;
    ThreadGate pong;
    int lost = 0;
    std::thread other([&] {
        for (int turn = 0; turn < kTurns; ++turn) {
            if (!pong.Pass(In(10s))) {
                ++lost;
                break;
            }
            ping.Open();
        }
    });
    for (int turn = 0; turn < kTurns; ++turn) {
        pong.Open();
        if (!ping.Pass(In(10s))) {
            ++lost;
            pong.Open(); // lets the other thread end
            break;
        }
    }
    other.join();
    EXPECT_EQ(lost, 0);
}

} // namespace
} // namespace vsp::test
