// The device-list refresh: the scheduler's waves, sends and time-outs, and whole refreshes of
// the manager's lists against emulated device servers and peers on loopback (the broadcast
// delivered by the network policy to each server's own address).

#include "applet/common/mac_text.h"
#include "applet/ds/ds_images.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_tuning.h"
#include "applet/ds/request_scheduler.h"
#include "applet/ds/scoutel_templates.h"
#include "platform/net/socket.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_list.h"
#include "platform/ui/message_queue.h"
#include "platform/win32/file_api.h"
#include "platform/win32/sync.h"
#include "tests/exchange/manager_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace exchange_test {
namespace {

// The scheduler's clock in these tests: it moves only when a test steps it, so that which
// deadline passes first never depends on how busy the machine is.
DWORD g_testTicks = 0;
DWORD TestTicks() {
    return g_testTicks;
}

// What a probe saw, kept past its end (the scheduler deletes finished probes).
struct ProbeLog {
    int sends = 0;
    int timeouts = 0;
    std::vector<DWORD> sendTimes; // on the test clock
};

// A probe that counts its sends and answers its first time-out as told.
class CountingProbe : public SchedulerRequest {
public:
    CountingProbe(SchedulerKind* kind, int* started, ProbeLog* log = nullptr,
                  int timeoutAnswer = kRequestFinished)
        : SchedulerRequest(kind), m_started(started), m_log(log), m_timeoutAnswer(timeoutAnswer) {}
    void Send() override {
        if (m_sends++ == 0)
            ++*m_started;
        if (m_log != nullptr) {
            m_log->sends++;
            m_log->sendTimes.push_back(g_testTicks);
        }
    }
    int OnReply(const void*, int, const REFRESH_ADDRESS*) override { return kRequestFinished; }
    int OnTimeout() override {
        if (m_log != nullptr)
            m_log->timeouts++;
        int answer = m_timeoutAnswer;
        m_timeoutAnswer = kRequestFinished;
        return answer;
    }

private:
    int* m_started;
    ProbeLog* m_log;
    int m_sends = 0;
    int m_timeoutAnswer;
};

SchedulerActive* MatchNothing(const void*, int, const REFRESH_ADDRESS*, void*) {
    return nullptr;
}

void Completed(int result, void* data) {
    *static_cast<int*>(data) = result;
}

// A scheduler on the test clock.
class SteppedScheduler : public CRequestScheduler {
public:
    SteppedScheduler() { SetTickSource(TestTicks); }
    // One tick of the refresh dialog's timer, `step` ms after the last.
    void Tick(DWORD step) {
        g_testTicks += step;
        OnTimer();
    }
};

// Ticks the scheduler's timer until it completes (bounded in ticks); the result, and the
// test clock's time it took.
struct RunOutcome {
    int result = 0;
    DWORD elapsed = 0;
};
RunOutcome RunScheduler(SteppedScheduler& scheduler, DWORD granularity = 100) {
    RunOutcome outcome;
    DWORD start = g_testTicks;
    scheduler.Run(Completed, &outcome.result);
    for (int tick = 0; outcome.result == 0 && tick < 10000; ++tick)
        scheduler.Tick(granularity);
    outcome.elapsed = g_testTicks - start;
    return outcome;
}

using SchedulerTest = ExchangeTest;

TEST_F(SchedulerTest, ProbesStartInWavesOfTheMaximum) {
    SchedulerKind kind;
    kind.sendCount = 1;
    kind.timeout = 100;
    kind.lastTimeout = 100;
    kind.match = MatchNothing;
    SteppedScheduler scheduler;
    scheduler.SetMaxActive(16);
    int started = 0;
    for (int index = 0; index < 41; ++index)
        scheduler.Enqueue(std::make_unique<CountingProbe>(&kind, &started));
    int result = 0;
    scheduler.Run(Completed, &result);
    // The broadcast and 15 of the 20 entries' probes, say: the first sixteen at once.
    EXPECT_EQ(scheduler.ActiveCount(), 16);
    EXPECT_EQ(started, 16);
    // Each time-out ends a wave and starts the next.
    for (int wave = 1; wave < 3; ++wave) {
        scheduler.Tick(100);
        EXPECT_EQ(scheduler.ActiveCount(), wave < 2 ? 16 : 9) << wave;
        EXPECT_EQ(started, 16 * wave + (wave < 2 ? 16 : 9)) << wave;
    }
    scheduler.Tick(100);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(started, 41);
}

TEST_F(SchedulerTest, AProbeIsSentItsCountThenTimesOut) {
    struct Case {
        int sendCount;
        std::vector<DWORD> sendTimes;
    };
    // After each send but the last 100 ms, after the last 300 ms.
    for (const Case& test : {Case{1, {0}}, Case{3, {0, 100, 200}}}) {
        SchedulerKind kind;
        kind.sendCount = test.sendCount;
        kind.timeout = 100;
        kind.lastTimeout = 300;
        kind.match = MatchNothing;
        SteppedScheduler scheduler;
        int started = 0;
        ProbeLog log;
        DWORD start = g_testTicks;
        scheduler.Enqueue(std::make_unique<CountingProbe>(&kind, &started, &log));
        RunOutcome outcome = RunScheduler(scheduler, 20);
        EXPECT_EQ(outcome.result, 1);
        std::vector<DWORD> sendTimes;
        for (DWORD time : log.sendTimes)
            sendTimes.push_back(time - start);
        EXPECT_EQ(sendTimes, test.sendTimes) << test.sendCount;
        EXPECT_EQ(log.timeouts, 1);
        EXPECT_EQ(outcome.elapsed, test.sendTimes.back() + 300) << test.sendCount;
    }
}

TEST_F(SchedulerTest, ARestartAfterTheTimeOutGivesEveryActiveProbeItsSendsAgain) {
    SchedulerKind kind;
    kind.sendCount = 2;
    kind.timeout = 100;
    kind.lastTimeout = 100;
    kind.match = MatchNothing;
    SchedulerKind slow = kind;
    slow.timeout = 400;
    slow.lastTimeout = 400;
    SteppedScheduler scheduler;
    int started = 0;
    ProbeLog first;
    ProbeLog second;
    scheduler.Enqueue(std::make_unique<CountingProbe>(&kind, &started, &first, kRequestRestart));
    scheduler.Enqueue(std::make_unique<CountingProbe>(&slow, &started, &second));
    EXPECT_EQ(RunScheduler(scheduler, 20).result, 1);
    // Two sends, the restart's send, then the full count again (the reset counts it too).
    EXPECT_EQ(first.sends, 5);
    // The other probe had one send left when the first restarted: it got two again.
    EXPECT_EQ(second.sends, 3);
}

TEST_F(SchedulerTest, CancelEndsTheWorkWithTwo) {
    SchedulerKind kind;
    kind.match = MatchNothing;
    CRequestScheduler scheduler;
    int started = 0;
    scheduler.Enqueue(std::make_unique<CountingProbe>(&kind, &started));
    int result = 0;
    scheduler.Run(Completed, &result);
    scheduler.CancelAll();
    EXPECT_EQ(result, 2);
    EXPECT_EQ(scheduler.ActiveCount(), 0);
}

// Device servers played by the test behind one address: each "X" gets every reply of the
// list, from port 65535 or another one; only the first `answerCount` requests are answered
// (negative: all).
class StatusPeer {
public:
    StatusPeer(std::vector<std::string> replies, int answerCount = -1,
               std::uint16_t replyPort = dsemu::kCommandPort)
        : m_replies(std::move(replies)), m_answersLeft(answerCount),
          m_peer(ScriptedPeer::Answers([this](const std::string&) { return Answer(); }),
                 replyPort) {}
    const std::string& Ip() const { return m_peer.Ip(); }

private:
    std::vector<std::string> Answer() {
        if (m_answersLeft.load() == 0)
            return {};
        if (m_answersLeft.load() > 0)
            --m_answersLeft;
        return m_replies;
    }

    const std::vector<std::string> m_replies;
    std::atomic<int> m_answersLeft; // the peer's thread
    ScriptedPeer m_peer;
};

using DiscoveryTest = ManagerTest;

TEST_F(DiscoveryTest, ListsTheDeviceServersOfTheSegmentByMacThenIp) {
    dsemu::Config normal;
    normal.mac = "0.1.2.3.4.9";
    normal.settings = {{"ON", "lab"}, {"DN", "west"}};
    auto first = StartEmulator(normal);
    dsemu::Config old;
    old.mac = "0.1.2.3.4.5";
    old.firmware = "V2.21";
    auto second = StartEmulator(old);
    dsemu::Config dhcp;
    dhcp.mac = "0.1.2.3.4.7";
    dhcp.settings = {{"DH", "1"}};
    auto third = StartEmulator(dhcp);
    auto errorMode = StartEmulator(dsemu::Config{.mac = "0.1.2.3.4.6"});
    errorMode->SetErrorMode(true);

    RunManager(kRefreshLocalSegment, [&](CScoutelDlg& manager, vsp::ui::UserSession&) {
        CDSListCtrl& list = manager.LocalList();
        EXPECT_EQ(ColumnTexts(list, 1), (std::vector<std::string>{"0.1.2.3.4.5", "0.1.2.3.4.6",
                                                                  "0.1.2.3.4.7", "0.1.2.3.4.9"}));
        EXPECT_EQ(ColumnTexts(list, 2)[2], third->Configuration().ip + " (local DHCP)");
        EXPECT_EQ(ColumnTexts(list, 2)[3], first->Configuration().ip + " (local)");
        EXPECT_EQ(ColumnTexts(list, 3)[3], "lab/west");
        std::vector<int> statusIcons;
        for (int row = 0; row < list.GetItemCount(); ++row)
            statusIcons.push_back(list.EntryAt(row)->statusIcon);
        // Old firmware without status, error mode, normal (DHCP with its address), normal.
        EXPECT_EQ(statusIcons, (std::vector<int>{5, 3, 0, 0}));
        EXPECT_EQ(list.EntryAt(0)->statusText, LoadDSString(207));
        EXPECT_EQ(list.EntryAt(1)->statusText.Left(LoadDSString(209).GetLength()),
                  LoadDSString(209));
        for (int row = 0; row < list.GetItemCount(); ++row)
            EXPECT_EQ(list.EntryAt(row)->respstatus, kRespAnsweredAtIp | kRespBroadcast) << row;
    });
}

TEST_F(DiscoveryTest, ARefreshTakesTheProbeTimesOfTheTuning) {
    // The defaults of the tuning: three sends, 500, 500 and 1500 ms, a 500 ms timer.
    ScoutelSettings().Values().refreshTimeout = 500;
    ScoutelSettings().Values().refreshLastTimeout = 1500;
    ScoutelSettings().Values().refreshTimerGranularity = 500;
    auto emulator = StartEmulator();
    DWORD start = GetTickCount();
    DWORD elapsed = 0;
    RunManager(kRefreshLocalSegment, [&](CScoutelDlg& manager, vsp::ui::UserSession&) {
        elapsed = GetTickCount() - start;
        EXPECT_EQ(manager.LocalList().GetItemCount(), 1);
    });
    // The broadcast waits for latecomers until its last time-out: 500 + 500 + 1500 ms.
    EXPECT_GE(elapsed, 2500u);
    std::vector<dsemu::Frame> frames =
        emulator->Frames(dsemu::Channel::Command, dsemu::Direction::Received);
    // Three broadcasts and the unicast probe (sent again only when its reply came late). When
    // each was sent is the scheduler's tests' concern: the emulator's arrival times would not
    // tell, as a loaded machine may deliver the first one late.
    ASSERT_GE(frames.size(), 4u);
    std::string broadcastPeer = frames.front().peer;
    EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                            [&](const dsemu::Frame& frame) { return frame.peer == broadcastPeer; }),
              3);
}

TEST_F(DiscoveryTest, TwoServersBehindOneAddressAreTwoRowsOrderedByMac) {
    StatusPeer peer({"A0.1.2.3.4.8/1001/N**M*/**//", "A0.1.2.3.4.2/1001/N**M*/**//"});
    TheMachine().Network().AddBroadcastTarget(HostOrder(peer.Ip()));
    RunManager(kRefreshLocalSegment, [&](CScoutelDlg& manager, vsp::ui::UserSession&) {
        EXPECT_EQ(ColumnTexts(manager.LocalList(), 1),
                  (std::vector<std::string>{"0.1.2.3.4.2", "0.1.2.3.4.8"}));
        EXPECT_EQ(ColumnTexts(manager.LocalList(), 2),
                  (std::vector<std::string>{peer.Ip() + " (local)", peer.Ip() + " (local)"}));
    });
}

TEST_F(DiscoveryTest, ALowerCaseLetterIsTakenAndAReplyFromAnotherPortIsNot) {
    StatusPeer lower({"a0.1.2.3.4.3/1001/N**M*/**//"});
    StatusPeer foreign({"A0.1.2.3.4.4/1001/N**M*/**//"}, -1, kAnyOtherPort);
    TheMachine().Network().AddBroadcastTarget(HostOrder(lower.Ip()));
    TheMachine().Network().AddBroadcastTarget(HostOrder(foreign.Ip()));
    RunManager(kRefreshLocalSegment, [&](CScoutelDlg& manager, vsp::ui::UserSession&) {
        EXPECT_EQ(ColumnTexts(manager.LocalList(), 1), (std::vector<std::string>{"0.1.2.3.4.3"}));
    });
}

TEST_F(DiscoveryTest, AServerThatAnswersOnlyTheBroadcastIsShownUnreachableAndDimmed) {
    StatusPeer peer({"A0.1.2.3.4.3/1001/N**M*/**//"}, 1);
    TheMachine().Network().AddBroadcastTarget(HostOrder(peer.Ip()));
    RunManager(kRefreshLocalSegment, [&](CScoutelDlg& manager, vsp::ui::UserSession&) {
        CDSListCtrl& list = manager.LocalList();
        ASSERT_EQ(list.GetItemCount(), 1);
        DSListEntry* entry = list.EntryAt(0);
        EXPECT_EQ(entry->respstatus, kRespBroadcast);
        EXPECT_EQ(entry->statusIcon, 0 + kDimmedStatusOffset);
        EXPECT_NE(entry->statusText.Find(LoadDSString(213)), -1);

        // The status column draws the dimmed status image: the bitmap with its chessboard.
        std::vector<vsp::ui::DrawOp> canvas = vsp::ui::Repaint(list.GetSafeHwnd());
        const vsp::ui::DrawOp* image = nullptr;
        for (const vsp::ui::DrawOp& op : canvas)
            if (op.kind == vsp::ui::DrawKind::Bitmap &&
                op.image == vsp::ui::ImageName(manager.Images().Status(), entry->statusIcon + 1))
                image = &op;
        ASSERT_NE(image, nullptr) << vsp::ui::Describe(canvas);
        CRect cell;
        list.GetItemRect(0, &cell, LVIR_BOUNDS);
        EXPECT_EQ(image->rect.left, cell.left + 19);
        int magenta = 0;
        bool original = false;
        for (const vsp::ui::DrawOp& inner : image->content) {
            magenta += inner.kind == vsp::ui::DrawKind::Fill && inner.fill == RGB(255, 0, 255);
            original = original || inner.image == "status";
        }
        EXPECT_TRUE(original);
        EXPECT_EQ(magenta, 20 * 16 / 2);
    });
}

TEST_F(DiscoveryTest, AnEmptySegmentSaysSoUnlessThePersonAskedNotTo) {
    AnswerMessages();
    RunManager(kRefreshLocalSegment, {});
    EXPECT_TRUE(SawMessage("No Device Servers were discovered"));
    EXPECT_EQ(ScoutelSettings().Values().dontShowLocalServersEmptyWarning, 0);
}

TEST_F(DiscoveryTest, ServersOfAnEarlierRefreshThatNoLongerAnswerLeaveTheList) {
    auto staying = StartEmulator(dsemu::Config{.mac = "0.1.2.3.4.1"});
    auto leaving = StartEmulator(dsemu::Config{.mac = "0.1.2.3.4.2"});
    RunManager(kRefreshLocalSegment, [&](CScoutelDlg& manager, vsp::ui::UserSession& user) {
        EXPECT_EQ(manager.LocalList().GetItemCount(), 2);
        leaving->Stop();
        user.Click(IDC_REFRESH);
        EXPECT_EQ(ColumnTexts(manager.LocalList(), 1), (std::vector<std::string>{"0.1.2.3.4.1"}));
        EXPECT_EQ(manager.Lists().LocalSegment().size(), 1u);
    });
}

using AddressBookRefreshTest = ManagerTest;

TEST_F(AddressBookRefreshTest, EntriesAreProbedAtTheirOwnAddressAndShowWhatAnswered) {
    auto answering = StartEmulator(dsemu::Config{.mac = "0.1.2.3.4.1"});
    dsemu::Config silent;
    silent.silent = true;
    auto mute = StartEmulator(silent);
    // In-band commands on a UDP data port: a datagram "X" sent there would reach its serial
    // line.
    dsemu::Config inband;
    inband.inband = true;
    inband.mac = "0.1.2.3.4.3";
    auto tcp = StartEmulator(inband);
    std::string nobody = NextTestIp();
    // Only the first answers broadcasts; the others are elsewhere on the network.
    TheMachine().Network().RemoveBroadcastTarget(HostOrder(mute->Configuration().ip));
    TheMachine().Network().RemoveBroadcastTarget(HostOrder(tcp->Configuration().ip));
    DSListEntry first = EntryFor(*answering, kAccessUdp);
    DSListEntry second = EntryFor(*mute, kAccessUdp);
    DSListEntry third = EntryFor(*tcp, kAccessInband);
    DSListEntry fourth;
    fourth.ip = HostOrder(nobody);
    fourth.comment = "nobody";
    WriteAddressBook({first, second, third, fourth});
    bool icmp = vsp::net::Socket::Open(vsp::net::Kind::Icmp, vsp::net::Blocking::No).IsOpen();

    RunManager(kRefreshAddressBook, [&](CScoutelDlg& manager, vsp::ui::UserSession&) {
        CDSListCtrl& list = manager.BookList();
        ASSERT_EQ(list.GetItemCount(), 4);
        EXPECT_EQ(list.EntryAt(0)->respstatus & ~kRespIcmp, kRespAnsweredAtIp | kRespBroadcast);
        EXPECT_EQ(list.EntryAt(0)->statusIcon, 0);
        // In-band access: answered "X" at the command port, not by UDP at its TCP port.
        EXPECT_NE(list.EntryAt(2)->respstatus & kRespAnsweredAtIp, 0);
        EXPECT_EQ(ColumnTexts(list, 2)[2], "TCP (" + std::to_string(third.port) + ")");
        EXPECT_EQ(ColumnTexts(list, 4)[3], "nobody");
        // The silent host and the empty address answer at most the echo (every loopback
        // address does when the host gives us ICMP at all).
        for (int row : {1, 3}) {
            const DSListEntry* entry = list.EntryAt(row);
            if (icmp) {
                EXPECT_EQ(entry->respstatus, kRespIcmp) << row;
                EXPECT_EQ(entry->statusText, LoadDSString(210)) << row;
                EXPECT_EQ(entry->statusIcon, 1);
            } else {
                EXPECT_EQ(entry->respstatus, 0) << row;
                EXPECT_EQ(entry->statusText, LoadDSString(206)) << row;
            }
        }
    });
    // The silent one heard the unicast "X"s and nothing else.
    std::vector<std::string> heard = Requests(*mute);
    EXPECT_FALSE(heard.empty());
    for (const std::string& request : heard)
        EXPECT_EQ(request, "X");
    // The in-band device server got no datagram on its data port.
    EXPECT_EQ(tcp->FrameCount(dsemu::Channel::DataUdp, dsemu::Direction::Received), 0u);
}

TEST_F(AddressBookRefreshTest, WithoutIcmpTheUnicastProbesStillFindWhatAnswers) {
    TheMachine().Network().SetIcmpAllowed(false);
    auto answering = StartEmulator(dsemu::Config{.mac = "0.1.2.3.4.1"});
    dsemu::Config silent;
    silent.silent = true;
    auto mute = StartEmulator(silent);
    // Neither answers broadcasts: only the unicast probe can find the first.
    TheMachine().Network().RemoveBroadcastTarget(HostOrder(answering->Configuration().ip));
    TheMachine().Network().RemoveBroadcastTarget(HostOrder(mute->Configuration().ip));
    WriteAddressBook({EntryFor(*answering, kAccessUdp), EntryFor(*mute, kAccessUdp)});

    RunManager(kRefreshAddressBook, [&](CScoutelDlg& manager, vsp::ui::UserSession&) {
        EXPECT_FALSE(manager.Lists().WasIcmpAvailable());
        CDSListCtrl& list = manager.BookList();
        ASSERT_EQ(list.GetItemCount(), 2);
        EXPECT_EQ(list.EntryAt(0)->respstatus, kRespAnsweredAtIp);
        EXPECT_EQ(list.EntryAt(0)->statusIcon, 0);
        EXPECT_EQ(list.EntryAt(1)->respstatus, 0);
        EXPECT_EQ(list.EntryAt(1)->statusText, LoadDSString(206));
    });
    std::vector<std::string> heard = Requests(*mute);
    EXPECT_FALSE(heard.empty());
    for (const std::string& request : heard)
        EXPECT_EQ(request, "X");
}

TEST_F(AddressBookRefreshTest, AnEmptyBookEndsAtOnceWithItsMessage) {
    AnswerMessages();
    RunManager(kRefreshAddressBook, {});
    EXPECT_TRUE(SawMessage("Address book is empty"));
}

} // namespace
} // namespace exchange_test
