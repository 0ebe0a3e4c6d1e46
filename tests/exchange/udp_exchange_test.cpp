// Exchange runs over UDP against the emulated device server: sequences and batches, login and
// the password page, a device server that does not answer, and cancelling.

#include "applet/ds/ds_exchange_dlg.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_tuning.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "tests/exchange/exchange_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace exchange_test {
namespace {

using Clock = std::chrono::steady_clock;

// A relay that reorders replies sits between the exchange and the emulator, and the exchange is
// pointed at the relay's address. Each reply still has to land in the value of its own request.
TEST_F(ExchangeTest, ReadsShuffledRepliesEachIntoItsOwnValue) {
    dsemu::Config config;
    config.settings = NumberSettings(40);
    auto emulator = StartEmulator(config);
    ShufflingRelay relay(emulator->Configuration().ip, 5);
    CDSNetworkExchange exchange(FALSE, HostOrder(relay.Ip()), 0, dsemu::kCommandPort);
    CNumbersJob job(40);

    ASSERT_TRUE(exchange.Exchange(&job));

    for (int index = 0; index < 40; ++index)
        EXPECT_EQ(job.Values()[index], 100 + index) << "Z" << index;
    EXPECT_GT(relay.Shuffled(), 0);
    // No more than 16 requests may be unanswered at any one time.
    EXPECT_LE(relay.MostOutstanding(), 16);
    // Every request carries a sequence of its own: "G", the name, "|" and lower-case hex.
    std::set<std::string> sequences;
    for (const std::string& request : Requests(*emulator)) {
        // The sequence follows the last bar, so rfind finds it even if the name held a bar.
        std::size_t bar = request.rfind('|');
        ASSERT_NE(bar, std::string::npos) << request;
        EXPECT_EQ(request[0], 'G');
        std::string hex = request.substr(bar + 1);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << request;
        sequences.insert(hex);
    }
    // Forty distinct sequences for forty values: no two requests shared one.
    EXPECT_EQ(sequences.size(), 40u);
    EXPECT_EQ(exchange.PendingCount(), 0);
}

// The emulator denies access until a login is made. The exchange logs in once with its stored
// password, then sends every pending request again, so each read appears at least twice: once
// before the login and once after.
TEST_F(ExchangeTest, AccessDeniedLogsInAndSendsEverythingPendingAgain) {
    dsemu::Config config;
    config.settings = NumberSettings(6);
    config.password = "pw1";
    auto emulator = StartEmulator(config);
    CDSNetworkExchange exchange(FALSE, HostOrder(emulator->Configuration().ip), 0,
                                dsemu::kCommandPort);
    exchange.SetPassword("pw1");
    CNumbersJob job(6);

    ASSERT_TRUE(exchange.Exchange(&job));

    for (int index = 0; index < 6; ++index)
        EXPECT_EQ(job.Values()[index], 100 + index);
    std::vector<std::string> requests = Requests(*emulator);
    EXPECT_EQ(CountStartingWith(requests, "Lpw1"), 1);
    for (int index = 0; index < 6; ++index)
        EXPECT_GE(CountStartingWith(requests, "GZ" + std::to_string(index) + "|"), 2);
    EXPECT_TRUE(exchange.IsLoggedIn());
    // The stored password was right: nobody was asked.
    EXPECT_TRUE(m_user.Texts(vsp::ui::ShownText::Kind::Unanswered).empty());
    // The log keeps the login only in its masked form, followed by the reply letter.
    EXPECT_EQ(exchange.GetLog().Find("pw1"), -1);
    EXPECT_NE(exchange.GetLog().Find("L***** A"), -1) << exchange.GetLog();
}

// The stored password fails, so the password page (#1075) is shown. The handler records its text
// and the style of its edit box, then answers Retry with the right password. The exchange keeps
// the typed password and logs in with it.
TEST_F(ExchangeTest, AWrongStoredPasswordAsksAndTheTypedOneCompletesTheJob) {
    dsemu::Config config;
    config.settings = NumberSettings(3);
    config.password = "right";
    auto emulator = StartEmulator(config);
    CDSNetworkExchange exchange(FALSE, HostOrder(emulator->Configuration().ip), kDSLogin,
                                dsemu::kCommandPort);
    exchange.SetPassword("wrong");
    CString pageText;
    DWORD editStyle = 0;
    m_user.OnDialog("#1075", [&](vsp::ui::UserSession& page) {
        pageText = page.Text(1096).c_str();
        editStyle = static_cast<DWORD>(GetWindowLongA(page.Item(1125), GWL_STYLE));
        Answer(page, IDRETRY, "right");
    });
    CNumbersJob job(3);

    ASSERT_TRUE(exchange.Exchange(&job));

    EXPECT_EQ(job.Values()[2], 102);
    EXPECT_STREQ(pageText, LoadDSString(IDS_DS_ENTER_PASSWORD));
    EXPECT_NE(editStyle & ES_PASSWORD, 0u);
    EXPECT_STREQ(exchange.GetPassword(), "right");
    std::vector<std::string> requests = Requests(*emulator);
    // Exactly one login with each password: the wrong one, then the typed one.
    EXPECT_EQ(CountStartingWith(requests, "Lwrong"), 1);
    EXPECT_EQ(CountStartingWith(requests, "Lright"), 1);
    EXPECT_EQ(exchange.GetLog().Find("right"), -1);
    EXPECT_EQ(exchange.GetLog().Find("wrong"), -1);
    // The rule for the password page was used, so that page was really shown.
    EXPECT_TRUE(m_user.UnusedRules().empty());
}

// The emulator never answers, so the exchange sends three times before asking the no-reply
// question (#1074). Retry brings three more sends, and Escape on the second question ends the run
// as Cancel.
TEST_F(ExchangeTest, AMuteDeviceServerGetsThreeSendsThenTheNoReplyQuestion) {
    dsemu::Config config;
    config.settings = NumberSettings(1);
    auto emulator = StartEmulator(config);
    dsemu::Knobs knobs;
    knobs.mute = true;
    emulator->SetKnobs(knobs);
    ScoutelSettings().Values().exchangeTimeout = 2000;
    CDSNetworkExchange exchange(FALSE, HostOrder(emulator->Configuration().ip), 0,
                                dsemu::kCommandPort);
    std::vector<std::uint64_t> sendsAtQuestion;
    std::vector<std::string> questionTexts;
    auto answer = [&](int button) {
        // The button is captured by value so that each handler keeps its own. The vectors are
        // captured by reference and outlive the exchange.
        return [&, button](vsp::ui::UserSession& page) {
            sendsAtQuestion.push_back(
                emulator->FrameCount(dsemu::Channel::Command, dsemu::Direction::Received));
            questionTexts.push_back(page.Text(1096));
            Answer(page, button);
        };
    };
    // Two rules for the same page: this one answers the first showing, and the one below answers
    // the second.
    m_user.OnDialog("#1074", answer(IDRETRY));
    // The second time the user presses Escape, which answers Cancel.
    m_user.OnDialog("#1074", [&](vsp::ui::UserSession& page) {
        sendsAtQuestion.push_back(
            emulator->FrameCount(dsemu::Channel::Command, dsemu::Direction::Received));
        questionTexts.push_back(page.Text(1096));
        page.Key(VK_ESCAPE);
    });
    CNumbersJob job(1);

    auto started = Clock::now();
    EXPECT_FALSE(exchange.Exchange(&job));
    auto elapsed = Clock::now() - started;

    ASSERT_EQ(sendsAtQuestion.size(), 2u);
    // Three frames at the first question and six at the second, so each round sends the request
    // three times.
    EXPECT_EQ(sendsAtQuestion[0], 3u);
    EXPECT_EQ(sendsAtQuestion[1], 6u);
    EXPECT_EQ(questionTexts[0], LoadDSString(IDS_DS_NO_REPLY_NETWORK).Str());
    // The value was never read, so it stays -1.
    EXPECT_EQ(job.Values()[0], -1);
    EXPECT_EQ(exchange.PendingCount(), 0);
    EXPECT_FALSE(exchange.IsWorkerRunning());
    EXPECT_LT(elapsed, 10s);
}

// With no replies, the progress dialog (#1023) waits. Its handler waits until the four requests
// have arrived (up to 5s), then clicks Cancel. The run must end within 5s with nothing pending,
// the worker stopped and the exchange marked aborted.
TEST_F(ExchangeTest, ClosingTheDialogWhileWaitingEndsTheRunInBoundedTime) {
    dsemu::Config config;
    config.settings = NumberSettings(4);
    auto emulator = StartEmulator(config);
    dsemu::Knobs knobs;
    knobs.mute = true;
    emulator->SetKnobs(knobs);
    CDSNetworkExchange exchange(FALSE, HostOrder(emulator->Configuration().ip), 0,
                                dsemu::kCommandPort);
    m_user.OnDialog("#1023", [&](vsp::ui::UserSession& dialog) {
        // Once the requests are out, the user gives up.
        emulator->WaitForFrames(dsemu::Channel::Command, dsemu::Direction::Received, 4, 5s);
        dialog.Click(IDCANCEL);
    });
    CNumbersJob job(4);

    auto started = Clock::now();
    EXPECT_FALSE(exchange.Exchange(&job));

    EXPECT_LT(Clock::now() - started, 5s);
    EXPECT_EQ(exchange.PendingCount(), 0);
    EXPECT_FALSE(exchange.IsWorkerRunning());
    EXPECT_TRUE(exchange.IsAborted());
}

// Without the Z1 setting the emulator answers "C" to GZ1, which brings up the error page (#1078).
// Answering Ignore leaves Z1 at -1 while Z0 and Z2 are still read.
TEST_F(ExchangeTest, AnErrorReplyAnsweredIgnoreKeepsTheValueAndGoesOn) {
    dsemu::Config config;
    config.settings = NumberSettings(3);
    config.settings.erase("Z1"); // "GZ1" is answered "C"
    auto emulator = StartEmulator(config);
    CDSNetworkExchange exchange(FALSE, HostOrder(emulator->Configuration().ip), 0,
                                dsemu::kCommandPort);
    CString detail;
    std::vector<bool> atPlaceholders;
    WORD defaultButton = 0;
    m_user.OnDialog("#1078", [&](vsp::ui::UserSession& page) {
        // Retry, Ignore, Cancel sit on placeholders 1102, 1101, 1104; Retry is the default.
        HWND dialog = GetParent(page.Window());
        for (auto [button, placeholder] :
             {std::pair{IDRETRY, 1102}, std::pair{IDIGNORE, 1101}, std::pair{IDCANCEL, 1104}}) {
            RECT shown{};
            RECT place{};
            GetWindowRect(GetDlgItem(dialog, button), &shown);
            GetWindowRect(GetDlgItem(dialog, placeholder), &place);
            // memcmp compares all four coordinates, so a button counts as placed only if it covers
            // its placeholder's rectangle exactly and is visible.
            atPlaceholders.push_back(std::memcmp(&shown, &place, sizeof shown) == 0 &&
                                     IsWindowVisible(GetDlgItem(dialog, button)));
        }
        // DM_GETDEFID returns the default button's id in its low word.
        defaultButton = LOWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0));
        // The text's link shows which command failed.
        m_user.AnswerMessageBox("request:", IDOK);
        ClickLink(page);
        Answer(page, IDIGNORE);
    });
    // A question shows the dialog at once, long before its delay.
    exchange.GetDialog().SetShowDelay(600000);
    CNumbersJob job(3);

    ASSERT_TRUE(exchange.Exchange(&job));

    EXPECT_EQ(job.Values()[0], 100);
    EXPECT_EQ(job.Values()[1], -1);
    EXPECT_EQ(job.Values()[2], 102);
    EXPECT_TRUE(exchange.GetDialog().WasRevealed());
    EXPECT_EQ(atPlaceholders, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(defaultButton, IDRETRY);
    std::vector<std::string> boxes = m_user.Texts(vsp::ui::ShownText::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 tests that the box text starts with the failed request.
    EXPECT_EQ(boxes[0].rfind("request: \"GZ1|", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("response: \"C\""), std::string::npos) << boxes[0];
}

TEST_F(ExchangeTest, AShortRunNeverShowsTheDialog) {
    dsemu::Config config;
    config.settings = NumberSettings(2);
    auto emulator = StartEmulator(config);
    CDSNetworkExchange exchange(FALSE, HostOrder(emulator->Configuration().ip), 0,
                                dsemu::kCommandPort);
    // Two seconds of real time: a short run ends well within it, however busy the machine.
    exchange.GetDialog().SetShowDelay(20000);
    CNumbersJob job(2);

    ASSERT_TRUE(exchange.Exchange(&job));

    // The run ended before the delay ran out, so the dialog never appeared.
    EXPECT_FALSE(exchange.GetDialog().WasRevealed());
}

} // namespace
} // namespace exchange_test
