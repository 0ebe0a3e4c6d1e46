#include "applet/common/byte_buffer.h"
#include "applet/common/ini_exchange.h"
#include "platform/machine/machine.h"
#include "platform/win32/profile.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vsp::test {
namespace {

// INI files of the machine's Windows folder, named without a folder.
class IniExchangeTest : public MachineTest {
protected:
    void WriteIni(const std::string& text) {
        std::ofstream(TheMachine().WindowsFolder() / kFile, std::ios::binary) << text;
    }
    std::string ReadIni() {
        std::ifstream in(TheMachine().WindowsFolder() / kFile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Key(LPCSTR section, LPCSTR key) {
        char buffer[64];
        GetPrivateProfileStringA(section, key, "<missing>", buffer, sizeof buffer, kFile);
        return buffer;
    }

    static constexpr char kFile[] = "settings.ini";
};

// Settings with a group per destination, as the port settings files keep them.
class CPortSample : public CConfig {
public:
    void Exchange(CConfigExchange* exchange) override {
        CFX_String(exchange, "Name", &name);
        CFX_Int(exchange, "Mode", &mode);
        CFX_Binary(exchange, "Key", &key);
        CFX_DWord(exchange, "Ip", &ip, CFG_IPADDR);
        if (exchange->OpenGroup("Destination0", exchange->IsStoring())) {
            CFX_Word(exchange, "Port", &port);
            exchange->OpenGroup(nullptr, TRUE);
        }
        CFX_String(exchange, "Comment", &comment);
    }

    CString name;
    int mode = 0;
    CByteBuffer key;
    DWORD ip = 0;
    WORD port = 0;
    CString comment;
};

TEST_F(IniExchangeTest, StoresTextsAndGroupSectionsAndLoadsBackWhole) {
    CPortSample sample;
    // Longer than the 260 characters of one read, with blanks and quotes at the ends.
    sample.name = CString(std::string(1000, 'n'));
    sample.mode = -3;
    std::string bytes(700, '\xAB');
    sample.key.Assign(bytes.data(), static_cast<DWORD>(bytes.size()));
    sample.ip = 0x7F000001;
    sample.port = 1001;
    sample.comment = "  \"quoted\"  ";
    ASSERT_TRUE(sample.ExchangeIni(TRUE, kFile, "main", TRUE));
    EXPECT_EQ(Key("main", "Mode"), "-3");
    EXPECT_EQ(Key("main", "Ip"), "127.0.0.1");
    EXPECT_EQ(Key("main.Destination0", "Port"), "1001");
    EXPECT_EQ(Key("main", "Port"), "<missing>");

    CPortSample loaded;
    ASSERT_TRUE(loaded.ExchangeIni(FALSE, kFile, "main", TRUE));
    EXPECT_STREQ(loaded.name, sample.name);
    EXPECT_EQ(loaded.mode, -3);
    EXPECT_EQ(loaded.key, sample.key);
    EXPECT_EQ(loaded.ip, 0x7F000001u);
    EXPECT_EQ(loaded.port, 1001);
    EXPECT_STREQ(loaded.comment, "  \"quoted\"  ");
}

TEST_F(IniExchangeTest, MissingKeysKeepValuesAndBadTextsFail) {
    WriteIni("[main]\nMode=fast\nComment=\n");
    CPortSample sample;
    sample.name = "kept  ";
    sample.comment = "replaced";
    sample.port = 5;
    // Without the fail flag every value is tried: the missing ones stay, Mode fails alone.
    ASSERT_TRUE(sample.ExchangeIni(FALSE, kFile, "main", FALSE));
    EXPECT_STREQ(sample.name, "kept  ");
    EXPECT_EQ(sample.mode, 0);
    EXPECT_EQ(sample.port, 5);
    EXPECT_STREQ(sample.comment, "");

    // With it, the exchange stops at Mode: Comment after it is not loaded.
    sample.comment = "replaced";
    EXPECT_FALSE(sample.ExchangeIni(FALSE, kFile, "main", TRUE));
    EXPECT_STREQ(sample.comment, "replaced");
}

TEST_F(IniExchangeTest, AValueWithALoneCarriageReturnIsRefused) {
    // A hand-edited file: the CR is no line end, so it would stay inside the name.
    WriteIni("[main]\r\nName=COM5\r\x0bMode=2\r\nComment=after\r\n");
    CPortSample sample;
    sample.name = "kept";
    ASSERT_TRUE(sample.ExchangeIni(FALSE, kFile, "main", FALSE));
    EXPECT_STREQ(sample.name, "kept");
    EXPECT_STREQ(sample.comment, "after");
    EXPECT_FALSE(sample.ExchangeIni(FALSE, kFile, "main", TRUE));

    // What was loaded can be saved again.
    EXPECT_TRUE(sample.ExchangeIni(TRUE, kFile, "main", TRUE));
    EXPECT_EQ(Key("main", "Name"), "kept");
}

TEST_F(IniExchangeTest, GroupsAreDottedSections) {
    WriteIni("[main]\nA=1\n[main.Empty]\n[main.Full]\nB=2\n");
    CIniExchange exchange(FALSE, kFile, "main", FALSE);
    EXPECT_TRUE(exchange.GroupExists(nullptr));
    EXPECT_TRUE(exchange.GroupExists(""));
    EXPECT_TRUE(exchange.GroupExists("Full"));
    EXPECT_FALSE(exchange.GroupExists("Empty")); // a section without keys counts as absent
    EXPECT_FALSE(exchange.GroupExists("None"));
    EXPECT_FALSE(exchange.OpenGroup("Empty", FALSE));
    EXPECT_STREQ(exchange.GetCurrentSection(), "main");
    ASSERT_TRUE(exchange.OpenGroup("New", TRUE));
    EXPECT_STREQ(exchange.GetCurrentSection(), "main.New");
    EXPECT_EQ(ReadIni().find("main.New"), std::string::npos); // opening writes nothing

    EXPECT_FALSE(exchange.DeleteGroup("None"));
    ASSERT_TRUE(exchange.DeleteGroup("Full"));
    EXPECT_FALSE(exchange.GroupExists("Full"));
    EXPECT_NE(ReadIni().find("[main.Full]"), std::string::npos); // the header stays
    EXPECT_EQ(Key("main.Full", "B"), "<missing>");
}

TEST_F(IniExchangeTest, RefusesWhatHasNoTextForm) {
    CIniExchange exchange(TRUE, kFile, "main", FALSE);
    int value = 1;
    EXPECT_FALSE(exchange.ExchangeValue("Group", &value, CFG_GROUP, nullptr));
    EXPECT_FALSE(exchange.ExchangeValue("Odd", &value, 0x7777, nullptr));
    // A line break would forge other lines: the profile layer refuses the write.
    CString text("two\nlines");
    EXPECT_FALSE(exchange.ExchangeValue("Text", &text, CFG_STRING, nullptr));
}

} // namespace
} // namespace vsp::test
