// Messages between threads, posted messages, timers on the machine clock and WM_QUIT.

#include "tests/ui/ui_fixture.h"

#include <atomic>
#include <future>
#include <thread>

namespace vsp::test {
namespace {

// A private message the window answers with twice its wParam, recording which thread ran the
// answer.
constexpr UINT kAsk = WM_APP + 1;
// Atomic because the tests read and write these values around worker threads.
std::atomic<int> g_timerCount{0};
std::atomic<DWORD> g_thread{0};

// Answers kAsk and counts WM_TIMER; every other message goes to the default procedure.
LRESULT AnswerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kAsk) {
        g_thread = GetCurrentThreadId();
        return static_cast<LRESULT>(wParam * 2);
    }
    if (message == WM_TIMER) {
        ++g_timerCount;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class MessageTest : public UiTest {
protected:
    // Speeds the machine clock by a factor of 50 for every test of this fixture.
    MachineOptions MakeOptions() override {
        MachineOptions options = UiTest::MakeOptions();
        options.clockScale = 50.0;
        return options;
    }

    void SetUp() override {
        UiTest::SetUp();
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = AnswerProcedure;
        windowClass.lpszClassName = "Answer";
        RegisterClassA(&windowClass);
        m_window = CreateWindowExA(0, "Answer", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
    }

    void TearDown() override {
        DestroyWindow(m_window);
        UiTest::TearDown();
    }

    HWND m_window = nullptr;
};

TEST_F(MessageTest, SendFromAnotherThreadRunsOnTheOwnerAndWaits) {
    DWORD owner = GetCurrentThreadId();
    // The worker's send blocks until the owner thread runs the procedure, which answers 21 x 2 =
    // 42.
    auto result = std::async(std::launch::async, [&] { return SendMessageA(m_window, kAsk, 21, 0); });
    // The owner runs the message when it looks at its queue.
    for (int turn = 0; turn < 1000 && result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++turn)
        ui::WaitForMessage(std::chrono::milliseconds(10)), ui::PumpMessages();
    // The loop before this gave the owner up to 1000 ten-millisecond waits, pumping after each,
    // and stopped as soon as the answer was ready.
    EXPECT_EQ(result.get(), 42);
    EXPECT_EQ(g_thread, owner);
}

TEST_F(MessageTest, PostedMessagesArriveInOrderAndQuitComesLast) {
    std::thread worker([&] {
        PostMessageA(m_window, kAsk, 1, 0);
        PostMessageA(m_window, kAsk, 2, 0);
    });
    // Joining first puts both posts in the queue before the quit is asked for.
    worker.join();
    PostQuitMessage(7);
    MSG message;
    ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
    EXPECT_EQ(message.wParam, 1u);
    ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
    EXPECT_EQ(message.wParam, 2u);
    // GetMessage returns FALSE for WM_QUIT, which comes after the posted messages and carries the
    // exit code 7 in wParam.
    EXPECT_FALSE(GetMessageA(&message, nullptr, 0, 0));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 7u);
}

TEST_F(MessageTest, TimersTickOnTheMachineClockUntilKilled) {
    g_timerCount = 0;
    // With no timer procedure, the ticks arrive as WM_TIMER in the queue. DispatchMessage hands
    // them to AnswerProcedure, which counts them.
    ASSERT_NE(SetTimer(m_window, 5, 1000, nullptr), 0u);
    // A second of machine time is 20 ms of real time at this clock scale.
    MSG message;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(GetMessageA(&message, nullptr, 0, 0));
        EXPECT_EQ(message.message, WM_TIMER);
        EXPECT_EQ(message.wParam, 5u);
        DispatchMessageA(&message);
    }
    EXPECT_EQ(g_timerCount, 3);
    EXPECT_TRUE(KillTimer(m_window, 5));
    // After KillTimer nothing arrives within 100 ms, which is five timer periods at this clock
    // scale.
    EXPECT_FALSE(ui::WaitForMessage(std::chrono::milliseconds(100)));
}

TEST_F(MessageTest, SendToADestroyedWindowFails) {
    HWND gone = CreateWindowExA(0, "Answer", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    // Sending to a destroyed handle returns 0 and sets ERROR_INVALID_WINDOW_HANDLE; posting to it
    // fails too.
    EXPECT_EQ(SendMessageA(gone, kAsk, 1, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostMessageA(gone, kAsk, 1, 0));
}

TEST_F(MessageTest, ChangesFromAWorkerAreCarriedToTheOwner) {
    auto done = std::async(std::launch::async, [&] {
        // The worker changes the owner's window while the owner below only waits for messages and
        // never pumps them. The worker still reads the window as visible afterwards.
        ShowWindow(m_window, SW_SHOWNA);
        return IsWindowVisible(m_window);
    });
    for (int turn = 0; turn < 1000 && done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; ++turn)
        ui::WaitForMessage(std::chrono::milliseconds(10));
    EXPECT_TRUE(done.get());
}

} // namespace
} // namespace vsp::test
