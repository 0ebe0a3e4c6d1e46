// What the exchange refuses and protects: replies only from its device server, sequences read
// from the last bar, bytes that would break a frame never sent, passwords never shown, a
// bounded number of logins, and a reboot only after the writes it would lose.

#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_tuning.h"
#include "tests/exchange/exchange_fixture.h"

#include <gtest/gtest.h>

namespace exchange_test {
namespace {

using Texts = std::vector<std::pair<std::string, CString>>;

// Settings as texts, loaded or stored.
class CTextsJob : public CConfig {
public:
    // Keeps the pairs in the order given. Neither a repeated name nor an empty value is merged or
    // dropped.
    explicit CTextsJob(Texts values) : m_values(std::move(values)) {}
    // Passes every pair to CFX_String in list order, so one job both stores and loads its texts. A
    // name that appears twice, as "DN" does below, is exchanged twice.
    void Exchange(CConfigExchange* exchange) override {
        for (auto& [name, value] : m_values)
            CFX_String(exchange, name.c_str(), &value);
    }
    // Returns the text held at `index` after the exchange. `index` must be less than the number of
    // pairs the job was built with.
    CString Value(std::size_t index) const { return m_values[index].second; }

private:
    Texts m_values;
};

// The peer answers every request correctly but from a port other than the command port. Such
// replies must not count, so the exchange gives up. The test expects exactly three requests to
// reach the peer before the error page #1074 is cancelled.
TEST_F(ExchangeTest, RepliesFromAnotherPortOfTheTargetAreIgnored) {
    ScoutelSettings().Values().exchangeTimeout = 2000;
    // Echoing the request's suffix makes each reply match its request in everything but its source
    // port.
    ScriptedPeer peer([](const std::string& request) { return "A42" + SuffixOf(request); }, kAnyOtherPort);
    CDSNetworkExchange exchange(FALSE, HostOrder(peer.Ip()), 0, dsemu::kCommandPort);
    m_user.OnDialog("#1074", [](vsp::ui::UserSession& page) { Answer(page, IDCANCEL); });
    CNumbersJob job(1);

    EXPECT_FALSE(exchange.Exchange(&job));

    // No reply was taken, so the job's number still reads -1.
    EXPECT_EQ(job.Values()[0], -1);
    EXPECT_EQ(peer.Requests().size(), 3u);
}

// The value itself contains a bar. The sequence is taken only after the last bar, so the text
// keeps "ab|cd" whole.
TEST_F(ExchangeTest, TheSequenceIsReadAfterTheLastBar) {
    ScriptedPeer peer([](const std::string& request) { return "Aab|cd" + SuffixOf(request); });
    CDSNetworkExchange exchange(FALSE, HostOrder(peer.Ip()), 0, dsemu::kCommandPort);
    CTextsJob job(Texts{{"ON", ""}});

    ASSERT_TRUE(exchange.Exchange(&job));

    EXPECT_STREQ(job.Value(0), "ab|cd");
}

// The first three pairs are unsendable: a bar in the value, a carriage return in the value, and a
// 0xFF byte in the name. Each one raises the error page #1078, which is answered Ignore. Only the
// fourth pair goes out, as the single request "SDNgood|".
TEST_F(ExchangeTest, AValueThatWouldBreakTheFrameIsNeverSent) {
    auto emulator = StartEmulator();
    CDSNetworkExchange exchange(TRUE, HostOrder(emulator->Configuration().ip), 0,
                                dsemu::kCommandPort);
    std::vector<std::string> pageTexts;
    // One page rule for each refused pair; a fourth page would find no rule.
    for (int question = 0; question < 3; ++question) {
        m_user.OnDialog("#1078", [&](vsp::ui::UserSession& page) {
            pageTexts.push_back(page.Text(1096));
            Answer(page, IDIGNORE);
        });
    }
    CTextsJob job(
        Texts{{"ON", "bad|value"}, {"DN", "line\rbreak"}, {"D\xFF", "x"}, {"DN", "good"}});

    ASSERT_TRUE(exchange.Exchange(&job));

    ASSERT_EQ(pageTexts.size(), 3u);
    for (const std::string& text : pageTexts)
        EXPECT_EQ(text, LoadDSString(IDS_DS_UNSENDABLE_VALUE).Str());
    std::vector<std::string> requests = Requests(*emulator);
    ASSERT_EQ(requests.size(), 1u);
    // rfind at position 0 equal to 0 is a prefix test.
    EXPECT_EQ(requests[0].rfind("SDNgood|", 0), 0u) << requests[0];
    EXPECT_EQ(*emulator->Setting("DN"), "good");
}

// The device server refuses the seven-character new password. The error page's link opens a box
// with the request text, and that box is captured as `detail`. Neither the login password nor the
// new one may appear there, in the exchange log, or in anything shown to the person.
TEST_F(ExchangeTest, APasswordIsMaskedInTheLogAndTheErrorPage) {
    dsemu::Config config;
    config.password = "secret";
    auto emulator = StartEmulator(config);
    CDSNetworkExchange exchange(TRUE, HostOrder(emulator->Configuration().ip), kDSLogin,
                                dsemu::kCommandPort);
    exchange.SetPassword("secret");
    std::string detail;
    m_user.OnDialog("#1078", [&](vsp::ui::UserSession& page) {
        // The box the link opens is answered by this rule, registered just before the click.
        m_user.AnswerMessageBox("request:", IDOK);
        ClickLink(page);
        std::vector<std::string> boxes = m_user.Texts(vsp::ui::ShownText::Kind::MessageBox);
        if (!boxes.empty())
            detail = boxes.back();
        Answer(page, IDIGNORE);
    });
    // Seven characters: the device server refuses the new password.
    CTextsJob job(Texts{{"PW", "toolong"}, {"ON", "owner"}});

    ASSERT_TRUE(exchange.Exchange(&job));

    EXPECT_EQ(detail.rfind("request: \"SPW*****\"", 0), 0u) << detail;
    EXPECT_EQ(detail.find("toolong"), std::string::npos);
    CString log = exchange.GetLog();
    EXPECT_EQ(log.Find("secret"), -1) << log;
    EXPECT_EQ(log.Find("toolong"), -1) << log;
    // The login is logged masked and is followed by its "A" reply.
    EXPECT_NE(log.Find("L***** A"), -1) << log;
    EXPECT_EQ(*emulator->Setting("ON"), "owner");
    for (const vsp::ui::ShownText& shown : m_user.Transcript()) {
        EXPECT_EQ(shown.text.find("secret"), std::string::npos) << shown.text;
        EXPECT_EQ(shown.text.find("toolong"), std::string::npos) << shown.text;
    }
}

// Logins are accepted with "A", but every other request gets "D". The exchange therefore fails
// while logged in. Logins stay between one and four, and the logout at destruction is bounded the
// same way: at most four "O"s and eight "L"s in all.
TEST_F(ExchangeTest, AnAcceptedLoginThatStillMeetsDEndsAfterBoundedLogins) {
    ScriptedPeer peer([](const std::string& request) {
        return std::string(request[0] == 'L' ? "A" : "D") + SuffixOf(request);
    });
    CNumbersJob job(2);
    {
        CDSNetworkExchange exchange(FALSE, HostOrder(peer.Ip()), 0, dsemu::kCommandPort);
        m_user.OnDialog("#1078", [](vsp::ui::UserSession& page) { Answer(page, IDCLOSE); });

        EXPECT_FALSE(exchange.Exchange(&job));

        int logins = CountStartingWith(peer.Requests(), "L");
        EXPECT_GE(logins, 1);
        EXPECT_LE(logins, 4);
        EXPECT_TRUE(exchange.IsLoggedIn());
        // Closing the session logs out; the refused logout is bounded the same way.
        m_user.OnDialog("#1078", [](vsp::ui::UserSession& page) { Answer(page, IDCLOSE); });
    }
    // Read after the scope closes, so the logout's requests are included.
    std::vector<std::string> requests = peer.Requests();
    EXPECT_GE(CountStartingWith(requests, "O"), 1);
    EXPECT_LE(CountStartingWith(requests, "O"), 4);
    EXPECT_LE(CountStartingWith(requests, "L"), 8);
    // Both page rules were used: one page came during the exchange, one during the logout.
    EXPECT_TRUE(m_user.UnusedRules().empty());
}

// Eight writes of 200 to 207 are followed by a reboot. The "E" may be sent only after every
// write's reply, since a reboot would lose writes still unanswered.
TEST_F(ExchangeTest, ARebootWaitsForTheWritesStillPending) {
    dsemu::Config config;
    config.settings = NumberSettings(8);
    auto emulator = StartEmulator(config);
    CDSNetworkExchange exchange(TRUE, HostOrder(emulator->Configuration().ip), kDSReboot,
                                dsemu::kCommandPort);
    CNumbersJob job(8);
    for (int index = 0; index < 8; ++index)
        job.Values()[index] = 200 + index;

    ASSERT_TRUE(exchange.Exchange(&job));

    // Every write was answered before the "E" arrived.
    std::vector<dsemu::Frame> frames = emulator->Frames();
    auto reboot = std::find_if(frames.begin(), frames.end(), [](const dsemu::Frame& frame) {
        return frame.direction == dsemu::Direction::Received && Text(frame.bytes) == "E";
    });
    ASSERT_NE(reboot, frames.end());
    // Counts the command replies the emulator sent before it received the "E".
    int repliesBefore = static_cast<int>(std::count_if(frames.begin(), reboot, [](const auto& f) {
        return f.direction == dsemu::Direction::Sent && f.channel == dsemu::Channel::Command;
    }));
    EXPECT_EQ(repliesBefore, 8);
    ASSERT_TRUE(emulator->WaitUntil([&] { return emulator->Snapshot().reboots == 1; }, 5s));
    // The last write, 207, survived the reboot.
    EXPECT_EQ(*emulator->Setting("Z7"), "207");
}

} // namespace
} // namespace exchange_test
