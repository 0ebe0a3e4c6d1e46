// The destination switch: prefixes and identifiers found in sent data, split across writes,
// released when they name no destination, and the bytes before a switch leaving for the old
// destination.

#include "driver/core/pipeline/switch_filter.h"
#include "tests/portcore/fake_binding.h"
#include "tests/portcore/test_port.h"

#include <gtest/gtest.h>

using namespace portcore_test;

namespace {

// An identifier looked for after the prefix, and the bytes sent on in its place when it matches.
struct Entry {
    std::string switchId;
    std::string substId;
};

// A pipeline of switch -> packetiser -> recording transport over a port whose destination
// table holds `entries` and whose prefix is `prefix`.
class SwitchPipeline {
public:
    // Multi-destination mode plus a prefix turns the switch on; each entry becomes a DestinationN
    // subkey with its own IP. EXPECT is used here because a constructor cannot return on a fatal
    // gtest assertion.
    SwitchPipeline(std::string prefix, std::vector<Entry> entries, bool sendImmediately = true) {
        FakeKeyNode& key = m_port.Key();
        key.SetDword("DestinationMode", 1);
        key.SetDword("OnFly", 0);
        key.SetDword("SendImmediatly", sendImmediately ? 1 : 0);
        key.SetBinary("SwitchPrefix", ToBytes(prefix));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            FakeKeyNode& subkey = key.Subkey("Destination" + std::to_string(i));
            subkey.SetBinary("SwitchID", ToBytes(entries[i].switchId));
            subkey.SetBinary("SubstID", ToBytes(entries[i].substId));
            subkey.SetDword("Ip", 0x0A000001 + static_cast<std::uint32_t>(i));
        }
        EXPECT_TRUE(m_port.Load());
        EXPECT_TRUE(BuildConnection(m_port, m_connection, m_parts));
    }

    void Write(const std::string& bytes) { m_connection.Write(ToBytes(bytes)); }
    // Pushes out whatever the pipeline's first transmit stage still holds.
    void Flush() { m_connection.TransmitChain().First()->Flush(); }

    // The transport's events as text: "text@destination" for sent blocks (destination index,
    // or "-" for none), ">n" for a switch to entry n.
    std::vector<std::string> Events() const {
        std::vector<std::string> events;
        for (const TransportEvent& event : m_parts.Transport().Events()) {
            std::string where = Index(event.destination);
            if (event.kind == TransportEvent::Switched)
                events.push_back(">" + where);
            else
                events.push_back(std::string(event.bytes.begin(), event.bytes.end()) + "@" + where);
        }
        return events;
    }

private:
    // Finds the entry by address rather than by value, so two entries with equal fields still get
    // different indexes; the const_cast is needed only to call Settings.
    std::string Index(const CDestinationInfo* destination) const {
        const CDestinationList& table = const_cast<TestPort&>(m_port).Settings().Destinations();
        for (std::size_t i = 0; i < table.Count(); ++i)
            if (&table[i] == destination)
                return std::to_string(i);
        return "-";
    }

    TestPort m_port;
    RecordingParts m_parts;
    CConnection m_connection;
};

using Events = std::vector<std::string>;

const std::vector<Entry> kOneTwo = {{"1", "A"}, {"2", "B"}};

TEST(Switch, APrefixAndIdentifierSwitchTheDestination) {
    SwitchPipeline pipeline("##", kOneTwo);
    pipeline.Write("ab##2cd");
    // Traced: "ab" leaves with no destination chosen; "##2" matches entry 1, which is announced
    // first; the prefix goes on unchanged, the identifier "2" is replaced by "B", and "cd" follows
    // to entry 1.
    EXPECT_EQ(pipeline.Events(), (Events{"ab@-", ">1", "##@1", "B@1", "cd@1"}));
}

TEST(Switch, APrefixSplitAcrossWritesBehavesTheSame) {
    SwitchPipeline pipeline("##", kOneTwo);
    pipeline.Write("ab#");
    pipeline.Write("#2cd");
    EXPECT_EQ(pipeline.Events(), (Events{"ab@-", ">1", "##@1", "B@1", "cd@1"}));
}

TEST(Switch, AnIdentifierSplitFromItsPrefix) {
    SwitchPipeline pipeline("##", {{"12", "X"}, {"1", "Y"}});
    pipeline.Write("##1");
    // After "##1", both "1" and the longer "12" can still match, so nothing is released yet.
    EXPECT_EQ(pipeline.Events(), Events{}) << "the longer identifier holds the decision";
    pipeline.Write("2z");
    EXPECT_EQ(pipeline.Events(), (Events{">0", "##@0", "X@0", "z@0"}));
}

TEST(Switch, AnUnknownIdentifierIsReleasedAsData) {
    SwitchPipeline pipeline("##", kOneTwo);
    pipeline.Write("ab##9cd");
    Events events = pipeline.Events();
    std::string data;
    for (const std::string& event : events) {
        ASSERT_NE(event[0], '>') << "no switch";
        // Drops the two-character "@-" ending, since no destination was ever chosen.
        data += event.substr(0, event.size() - 2);
    }
    EXPECT_EQ(data, "ab##9cd");
}

TEST(Switch, ABrokenOffPrefixIsReleasedAndScanningGoesOn) {
    SwitchPipeline pipeline("##", kOneTwo);
    pipeline.Write("ab#");
    pipeline.Write("x##1y");
    // The "#" held at the end of the first write is released on its own when "x" shows it is no
    // prefix.
    EXPECT_EQ(pipeline.Events(), (Events{"ab@-", "#@-", "x@-", ">0", "##@0", "A@0", "y@0"}));
}

// The prefix starting inside released bytes is still found.
TEST(Switch, APrefixOverlappingAReleasedOneIsFound) {
    SwitchPipeline pipeline("##", kOneTwo);
    pipeline.Write("###2x");
    // In "###2x" the first "#" cannot start a match that is completed, so it leaves as data; the
    // second case shows the same with a three-byte prefix and an empty identifier split across
    // writes.
    EXPECT_EQ(pipeline.Events(), (Events{"#@-", ">1", "##@1", "B@1", "x@1"}));
    SwitchPipeline split("##3", {{"", "Z"}});
    split.Write("##");
    split.Write("#3q");
    EXPECT_EQ(split.Events(), (Events{"#@-", ">0", "##3@0", "Z@0", "q@0"}));
}

TEST(Switch, IdentifierBytesBeyondTheEntryAreScannedAgain) {
    SwitchPipeline pipeline("#", {{"12", "X"}, {"1", "Y"}});
    pipeline.Write("#13#12");
    // "#13": "3" cannot extend "1" to "12", so entry 1 is chosen and "3" is scanned again as
    // ordinary data before "#12" chooses entry 0.
    EXPECT_EQ(pipeline.Events(), (Events{">1", "#@1", "Y@1", "3@1", ">0", "#@0", "X@0"}));
}

// Cuts the stream at every position and then sends "#" and "1." separately, so the stream's
// trailing "#" joins them into a third "##1" switch.
TEST(Switch, EveryByteIsPassedOnExactlyOnceWhateverTheSplit) {
    const std::string stream = "a##1b###2c##9d#";
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SwitchPipeline pipeline("##", kOneTwo);
        pipeline.Write(stream.substr(0, cut));
        pipeline.Write(stream.substr(cut));
        pipeline.Write("#");
        pipeline.Write("1.");
        std::string data;
        int switches = 0;
        for (const std::string& event : pipeline.Events()) {
            if (event[0] == '>')
                ++switches;
            else
                data += event.substr(0, event.rfind('@'));
        }
        // "##1" becomes "##A" and "##2" becomes "##B"; "##9" names no entry and goes on unchanged.
        EXPECT_EQ(data, "a##Ab###Bc##9d##A.") << "cut at " << cut;
        EXPECT_EQ(switches, 3) << "cut at " << cut;
    }
}

TEST(Switch, AnEmptyTableNeverSwitches) {
    SwitchPipeline pipeline("##", {});
    pipeline.Write("a##1b");
    std::string data;
    for (const std::string& event : pipeline.Events())
        data += event.substr(0, event.rfind('@'));
    EXPECT_EQ(data, "a##1b");
}

// Bytes held by the packetiser when a switch comes leave for the old destination first.
TEST(Switch, HeldBytesLeaveForTheOldDestinationBeforeTheSwitch) {
    // With immediate sending off, the packetiser holds bytes: "##Aabc" waits until the next switch
    // releases it, together with "de", to entry 0.
    SwitchPipeline pipeline("##", kOneTwo, false);
    pipeline.Write("##1abc");
    EXPECT_EQ(pipeline.Events(), (Events{">0"}));
    pipeline.Write("de##2f");
    EXPECT_EQ(pipeline.Events(), (Events{">0", "##Aabcde@0", ">1"}));
    pipeline.Flush();
    EXPECT_EQ(pipeline.Events().back(), "##Bf@1");
}

} // namespace
