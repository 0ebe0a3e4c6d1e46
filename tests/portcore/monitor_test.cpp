// Monitor records byte for byte, the kind mask, the link, and questions with their answers.

#include "driver/core/monitor/monitor_link.h"
#include "tests/portcore/fake_binding.h"
#include "tests/portcore/test_port.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace portcore_test;

namespace {

class MonitorTest : public ::testing::Test {
protected:
    // Loads a port named COM7, links the link to the recording monitor, then hands the link to the
    // port, so the port's records reach m_monitor.
    void SetUp() override {
        m_port.Key().SetString("PortName", u"COM7");
        ASSERT_TRUE(m_port.Load());
        ASSERT_TRUE(m_link.Link(m_monitor.Entry()));
        m_port.UseMonitorLink(&m_link);
    }

    TestPort m_port;
    RecordingMonitor m_monitor;
    CMonitorLink m_link;
};

TEST_F(MonitorTest, PortOpenedOfCom7IsThirteenBytes) {
    ASSERT_TRUE(PostPortRecord(m_port, MON_PORT_OPENED, std::span<const MonitorPiece>()));
    ASSERT_EQ(m_monitor.Records().size(), 1u);
    // Four bytes of kind, then the header size 13 as a little-endian 32-bit value (4 + 4 + "COM7"
    // with its NUL), and no payload, since no pieces were given.
    EXPECT_EQ(m_monitor.Records()[0],
              (Bytes{0x02, 0x00, 0x04, 0x00, 0x0D, 0x00, 0x00, 0x00, 'C', 'O', 'M', '7', 0x00}));
}

// pieces go into the record as separate MonitorPieces; payload is what must follow the 13-byte
// COM7 header.
struct RecordCase {
    const char* what;
    std::uint32_t kind;
    std::vector<Bytes> pieces;
    Bytes payload;
};

void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.what;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
// Copies any value that has begin and end, such as the encoders' results, into Bytes.
Bytes FromArray(auto array) {
    return Bytes(array.begin(), array.end());
}

class Records : public MonitorTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(Records, MatchTheirLayout) {
    const RecordCase& c = GetParam();
    std::vector<MonitorPiece> pieces;
    for (const Bytes& piece : c.pieces)
        pieces.push_back({piece.data(), piece.size()});
    ASSERT_TRUE(PostPortRecord(m_port, c.kind, std::span<const MonitorPiece>(pieces)));
    // The expected record is the kind, then the COM7 header, then the payload.
    Bytes expected =
        Cat({FromArray(LittleEndian32(c.kind)), {0x0D, 0, 0, 0, 'C', 'O', 'M', '7', 0}, c.payload});
    ASSERT_EQ(m_monitor.Records().size(), 1u);
    EXPECT_EQ(m_monitor.Records()[0], expected);
}

const IpEndpoint kLocal1001{0x7F000001, 1001};
// Port 1001 (0x03E9) high byte first, then 0x7F000001 as 7F 00 00 01, padded with zeros to 14
// bytes.
const Bytes kAddress1001 = {0x03, 0xE9, 0x7F, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};

// Each payload follows from its pieces. 4001 = 0x0FA1 gives A1 0F and 10000 = 0x2710 gives 10 27.
// Command addresses come out high byte first (0x0A000002 as 10 0 0 2), while the other fields are
// little-endian. The empty piece in data sent adds nothing.
INSTANTIATE_TEST_SUITE_P(
    MonitorRecords, Records,
    ::testing::Values(
        RecordCase{"connected",
                   MON_CONNECTED,
                   {FromArray(TdiAddressIpBytes(kLocal1001)),
                    FromArray(LittleEndian32(kMonitorProtocolUdp))},
                   Cat({kAddress1001, {1, 0, 0, 0}})},
        RecordCase{"disconnected", MON_DISCONNECTED, {FromArray(LittleEndian32(3))}, {3, 0, 0, 0}},
        RecordCase{
            "socket failed", MON_SOCKET_FAILED, {FromArray(LittleEndian16(4001))}, {0xA1, 0x0F}},
        RecordCase{"command done",
                   MON_COMMAND_DONE,
                   {FromArray(EncodeMonitorCommand(1, 3, 0, 0x0A000002)), {'1'}},
                   {1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 2, '1'}},
        RecordCase{"command failed",
                   MON_COMMAND_FAILED,
                   {FromArray(EncodeMonitorCommand(2, 9, static_cast<std::int32_t>(0xC000000D),
                                                   0x7F000001))},
                   {2, 0, 0, 0, 9, 0, 0, 0, 0x0D, 0, 0, 0xC0, 127, 0, 0, 1}},
        RecordCase{"question",
                   MON_QUESTION,
                   {FromArray(MonitorQuestion{ASK_COMMAND_FAILED, 0x22, 10000, 7}.Encode())},
                   {0x1C, 0x80, 0, 0, 0x22, 0, 0, 0, 0x10, 0x27, 0, 0, 7, 0, 0, 0}},
        RecordCase{"data sent", MON_DATA_SENT, {{0xFF, 0x00}, {}, {'x'}}, {0xFF, 0x00, 'x'}}),
    CaseName());

// A masked record fails with notReady before any memory is taken, as the unchanged allocation
// count shows; an information-class record still goes through.
TEST_F(MonitorTest, TheMaskSelectsClassesAndMaskedRecordsAreNotBuilt) {
    m_monitor.SetMask(MON_CLASS_INFORMATION);
    std::uint64_t allocations = CoreAllocationCount();
    PortStatus status = 0;
    Bytes data = ToBytes("x");
    EXPECT_FALSE(m_link.PostRecord("COM7", MON_DATA_SENT, {}, &status));
    EXPECT_EQ(status, kNtStatusCodes.notReady);
    EXPECT_EQ(CoreAllocationCount(), allocations);
    EXPECT_TRUE(m_link.PostRecord("COM7", MON_PORT_OPENED, {}));
    ASSERT_EQ(m_monitor.Records().size(), 1u);
    EXPECT_EQ(ReadLittleEndian32(m_monitor.Records()[0], 0), MON_PORT_OPENED);
}

TEST_F(MonitorTest, ARecordWithoutMemoryIsDropped) {
    PortStatus status = 0;
    // Makes the very next core allocation fail. It is switched off at once, so later allocations
    // in the test work.
    FailCoreAllocationAfter(1);
    EXPECT_FALSE(m_link.PostRecord("COM7", MON_PORT_OPENED, {}, &status));
    FailCoreAllocationAfter(0);
    EXPECT_EQ(status, kNtStatusCodes.noMemory);
    EXPECT_TRUE(m_monitor.Records().empty());
}

TEST_F(MonitorTest, LinkingAgainWhileLinkedChangesNothing) {
    RecordingMonitor other;
    // The second Link reports success but leaves the first monitor linked.
    EXPECT_TRUE(m_link.Link(other.Entry()));
    EXPECT_TRUE(m_link.PostRecord("COM7", MON_PORT_CLOSED, {}));
    EXPECT_EQ(m_monitor.Records().size(), 1u);
    EXPECT_TRUE(other.Records().empty());
}

TEST(MonitorLink, AnUnlinkedLinkDropsRecordsAndQuestions) {
    CMonitorLink link;
    PortStatus status = 0;
    EXPECT_FALSE(link.PostRecord("COM1", MON_PORT_OPENED, {}, &status));
    EXPECT_EQ(status, kNtStatusCodes.notReady);
    EXPECT_EQ(link.Ask("COM1", ASK_CONNECT_FAILED, 0x25, 10000), kAnswerNone);
    // An empty entry is refused and leaves the link unlinked.
    EXPECT_FALSE(link.Link({}));
    EXPECT_FALSE(link.IsLinked());
}

// Answers the question records it sees, from the monitor's own thread.
class AnsweringMonitor {
public:
    // Reads the header size at offset 4, decodes the question after it, and answers from a new
    // thread after a yield. The result of Answer goes into the promise. m_answerer holds a single
    // thread.
    AnsweringMonitor(CMonitorLink& link, std::uint32_t answer) : m_link(link), m_answer(answer) {
        m_monitor.onRecord = [this](const Bytes& record) {
            if (ReadLittleEndian32(record, 0) != MON_QUESTION)
                return;
            std::uint32_t header = ReadLittleEndian32(record, 4);
            MonitorQuestion question;
            ASSERT_TRUE(MonitorQuestion::Decode(std::span(record).subspan(header), question));
            m_questions.push_back(question);
            m_answerer = std::thread([this, id = question.questionId] {
                std::this_thread::yield();
                m_answered.set_value(m_link.Answer(id, m_answer));
            });
        };
    }
    // Joins the answer thread so it never outlives m_link or m_answered.
    ~AnsweringMonitor() {
        if (m_answerer.joinable())
            m_answerer.join();
    }
    RecordingMonitor& Monitor() { return m_monitor; }
    // Blocks until the answer thread has run. It can be called only once per monitor, because a
    // promise gives one future.
    bool AnswerTaken() { return m_answered.get_future().get(); }
    std::vector<MonitorQuestion> m_questions;

private:
    CMonitorLink& m_link;
    std::uint32_t m_answer;
    RecordingMonitor m_monitor;
    std::thread m_answerer;
    std::promise<bool> m_answered;
};

TEST(MonitorQuestions, TheAnswerReachesTheAsker) {
    CMonitorLink link;
    AnsweringMonitor monitor(link, kAnswerRetry);
    ASSERT_TRUE(link.Link(monitor.Monitor().Entry()));
    EXPECT_EQ(link.Ask("COM7", ASK_COMMAND_FAILED, 0x22, 10000), kAnswerRetry);
    EXPECT_TRUE(monitor.AnswerTaken());
    ASSERT_EQ(monitor.m_questions.size(), 1u);
    EXPECT_EQ(monitor.m_questions[0].code, ASK_COMMAND_FAILED);
    EXPECT_EQ(monitor.m_questions[0].style, 0x22u);
    EXPECT_EQ(monitor.m_questions[0].timeout, 10000u);
    EXPECT_NE(monitor.m_questions[0].questionId, 0u);
}

TEST(MonitorQuestions, AnAnswerAfterTheAskerGaveUpIsDropped) {
    CMonitorLink link;
    RecordingMonitor monitor;
    ASSERT_TRUE(link.Link(monitor.Entry()));
    // No one answers, so the 10 ms wait ends with kAnswerNone. Both the late Answer for that id
    // and an Answer for an id never asked then return false.
    EXPECT_EQ(link.Ask("COM7", ASK_RESOLVE_FAILED, 0x25, 10), kAnswerNone);
    ASSERT_EQ(monitor.Records().size(), 1u);
    Bytes record = monitor.Records()[0];
    MonitorQuestion question;
    // 13 is the header size for COM7.
    ASSERT_TRUE(MonitorQuestion::Decode(std::span(record).subspan(13), question));
    EXPECT_FALSE(link.Answer(question.questionId, kAnswerRetry));
    EXPECT_FALSE(link.Answer(12345, kAnswerRetry));
}

TEST(MonitorQuestions, AQuestionThatCannotBePostedReturnsAtOnce) {
    CMonitorLink link;
    RecordingMonitor monitor;
    monitor.Refuse(kNtStatusCodes.notReady); // a monitor without a reader
    ASSERT_TRUE(link.Link(monitor.Entry()));
    auto start = std::chrono::steady_clock::now();
    // A refused question ends Ask at once rather than after the 10000 ms timeout; the 5 s bound
    // tells the two apart.
    EXPECT_EQ(link.Ask("COM7", ASK_CONNECT_FAILED, 0x25, 10000), kAnswerNone);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(MonitorTest, AutoDiscardNeverAsks) {
    // Reloaded so the port reads the value; AskUser then returns kAnswerNone without posting a
    // question.
    m_port.Key().SetDword("AutoDiscard", 1);
    ASSERT_TRUE(m_port.Load());
    EXPECT_EQ(AskUser(m_port, ASK_CONNECT_FAILED, 0x25, 10000), kAnswerNone);
    EXPECT_TRUE(m_monitor.Records().empty());
}

TEST(MonitorQuestions, ManyAskersGetTheirOwnAnswers) {
    CMonitorLink link;
    RecordingMonitor monitor;
    // Each answer comes from its own detached thread, so answers race with each other and with
    // other askers' questions.
    monitor.onRecord = [&link](const Bytes& record) {
        MonitorQuestion question;
        ASSERT_TRUE(MonitorQuestion::Decode(
            std::span(record).subspan(ReadLittleEndian32(record, 4)), question));
        // Answer with the code, so each asker can check it got its own answer.
        std::thread([&link, question] {
            link.Answer(question.questionId, question.code);
        }).detach();
    };
    ASSERT_TRUE(link.Link(monitor.Entry()));
    std::vector<std::thread> askers;
    std::atomic<int> right = 0;
    // Eight askers use codes 0x9000 to 0x9007, and each counts only if its answer equals its own
    // code. A total of 8 means every answer reached the asker whose questionId it carried.
    for (std::uint32_t i = 0; i < 8; ++i)
        askers.emplace_back([&, i] {
            if (link.Ask("COM7", 0x9000 + i, 0x25, 10000) == 0x9000 + i)
                ++right;
        });
    for (auto& asker : askers)
        asker.join();
    EXPECT_EQ(right, 8);
}

} // namespace
