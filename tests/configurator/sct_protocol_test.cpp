// What Sct reads from converters and writes to them, without sockets.

#include "configurator/config_texts.h"
#include "configurator/sct/sct_protocol.h"

#include <gtest/gtest.h>

namespace {

using namespace sct;

// Each row gives a reply, whether it parses and, if it does, whether the converter counts as valid
// and who owns it. The rows refused include a MAC part of 256, a five-part MAC, port 99999, a
// shortened flag field, a bare letter, an empty reply and too many slash-separated fields.
TEST(SctProtocol, StatusRepliesAreReadOrRefused) {
    struct Case {
        const char* reply;
        bool parses;
        bool valid;
        const char* owner;
    };
    const Case cases[] = {
        {"A0.1.2.3.4.5/3000/N**M*/**/Pellax/CONV01", true, true, "Pellax"},
        {"A0.1.2.3.4.5/3000/NUEMC/**//", true, false, ""}, // waiting to be initialised
        {"A0.1.2.3.4.5/3000/L", true, false, ""},          // the firmware loader
        {"A0.1.2.3.4.5/1001", true, false, ""},            // old firmware
        {"A0.1.2.3.4.256/3000/N**M*/**//", false, false, ""},
        {"A0.1.2.3.4/3000/N**M*/**//", false, false, ""},
        {"A0.1.2.3.4.5/99999/N**M*/**//", false, false, ""},
        {"A0.1.2.3.4.5/3000/N**M/**//", false, false, ""},
        {"D", false, false, ""},
        {"", false, false, ""},
        {"A0.1.2.3.4.5/3000/N**M*/**/a/b/c", false, false, ""},
    };
    for (const Case& test : cases) {
        std::optional<StatusReply> status = ParseStatusReply(test.reply);
        ASSERT_EQ(status.has_value(), test.parses) << test.reply;
        // Every reply that parses carries the same MAC.
        if (!status)
            continue;
        EXPECT_EQ(status->mac, "0.1.2.3.4.5");
        EXPECT_EQ(status->valid, test.valid) << test.reply;
        EXPECT_EQ(status->owner, test.owner);
    }
}

// `WithSequence` appends "|" and the number in lowercase hex, so 0x1f gives "X|1f".
// `MatchSequence` strips only the last "|" part and only when it matches, so "A|b|1f" gives "A|b".
TEST(SctProtocol, RepliesCountOnlyWithTheirOwnSequence) {
    EXPECT_EQ(WithSequence("X", 0x1f), "X|1f");
    EXPECT_EQ(MatchSequence("A3|1f", 0x1f), "A3");
    EXPECT_EQ(MatchSequence("A3|1e", 0x1f), std::nullopt);
    EXPECT_EQ(MatchSequence("A3", 0x1f), std::nullopt);
    EXPECT_EQ(MatchSequence("A|b|1f", 0x1f), "A|b");
}

// Each setting is written out from the filled record and stored into an empty one, and the two
// records are then compared whole.
TEST(SctProtocol, EveryFieldTravelsAsItsSettingAndBack) {
    TConfigOmbrel record = DefaultConfig();
    record.OwnerName = "Pellax";
    record.DeviceName = "CONV01";
    record.Password = "segr";
    record.BaudCode = 7;
    record.EdnsServer = 65535;
    record.MaxPacketLength = 200;
    record.PassThroughText = "OLA";
    TConfigOmbrel back;
    for (const FieldSetting& field : FieldSettings()) {
        std::optional<std::string> value = SettingValue(record, field.setting);
        ASSERT_TRUE(value.has_value()) << field.field;
        ASSERT_TRUE(StoreSetting(back, field.setting, *value)) << field.field;
    }
    // The MAC and firmware version are copied across before the comparison, because the loop is
    // not relied on to carry them.
    back.MacAddress = record.MacAddress;
    back.FirmwareVersion = record.FirmwareVersion;
    EXPECT_EQ(back, record);
    EXPECT_EQ(SettingValue(record, "BR"), "6"); // the converter's index
    EXPECT_EQ(FieldSettings().size(), 38u);
}

// A setting is refused for a value outside its field's range, a negative count, a slash in a text
// field or an unknown setting name, and a record whose owner holds "|" cannot be written out.
TEST(SctProtocol, ValuesThatAreNoValueOfTheirFieldAreRefused) {
    TConfigOmbrel record;
    EXPECT_FALSE(StoreSetting(record, "ML", "256"));   // a byte
    EXPECT_FALSE(StoreSetting(record, "PN", "70000")); // 16 bits
    EXPECT_FALSE(StoreSetting(record, "CT", "-1"));
    EXPECT_FALSE(StoreSetting(record, "ON", "a/b"));
    EXPECT_FALSE(StoreSetting(record, "ZZ", "1"));
    EXPECT_TRUE(StoreSetting(record, "BR", "0"));
    EXPECT_EQ(record.BaudCode, 1);
    record.OwnerName = "bad|name";
    EXPECT_FALSE(SettingValue(record, "ON").has_value());
}

} // namespace
