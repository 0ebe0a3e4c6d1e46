// A device server's settings through the description file of its firmware: the version
// arithmetic, the choice of the file, whole read and write sessions against the emulated
// device server (with login), the settings dialog's scripts, and the description files of the
// installation measured against the emulator they describe.

#include "applet/common/config_ex.h"
#include "applet/common/ini_exchange.h"
#include "applet/ds/ds_config.h"
#include "applet/ds/ds_jobs.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_settings_dlg.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/scoutel_templates.h"
#include "platform/win32/disk_file.h"
#include "tests/exchange/manager_fixture.h"
#include "tests/support/param_name.h"
#include "tools/dsemu/settings.h"
#include "tools/setup/setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace exchange_test {
namespace {

// One row of the version table: the text, the separator between major and minor, and the expected
// packed value.
struct VersionCase {
    const char* text;
    char separator;
    DWORD packed;
};

// Prints a case as its text alone, so gtest reports show the version string.
void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.text;
}

class FirmwareVersion : public ::testing::TestWithParam<VersionCase> {};

// Expected packing: the major number goes in bits 24 to 31, the minor in bits 16 to 23, and a
// trailing letter, lowercased, in the low byte, so "V3-51C" gives 'c'. A text the parser refuses
// packs to 0.
TEST_P(FirmwareVersion, PacksMajorMinorAndLetter) {
    EXPECT_EQ(ParseFirmwareVersion(GetParam().text, GetParam().separator), GetParam().packed);
}

// The rows show the accepted forms: a leading word before a lowercase "v" is skipped, a missing
// minor counts as 0, and "V3.x", "Vx" and a text without "V" give 0. In "V999.999" each part keeps
// only its low byte: 999 is 0x3E7, which leaves 0xE7 for both, hence 0xE7E70000.
INSTANTIATE_TEST_SUITE_P(Texts, FirmwareVersion,
                         ::testing::Values(VersionCase{"V3.51b", '.', 3u << 24 | 51u << 16 | 'b'},
                                           VersionCase{"V3.5", '.', 3u << 24 | 5u << 16},
                                           VersionCase{"V3-51C", '-', 3u << 24 | 51u << 16 | 'c'},
                                           VersionCase{"firmware v2.21", '.', 2u << 24 | 21u << 16},
                                           VersionCase{"V3", '.', 3u << 24},
                                           VersionCase{"V3.x", '.', 0}, VersionCase{"Vx", '.', 0},
                                           VersionCase{"3.51", '.', 0},
                                           VersionCase{"V999.999", '.', 0xE7E70000u}),
                         vsp::test::PrintedName());

// The comparisons follow from the packing. A minor of 5 is smaller than 50, so V3.5 sorts before
// V3-50. A letter only adds to the low byte, so V3-51 comes before V3.51b, and 'c' ranks above
// 'b'.
TEST(FirmwareVersionOrder, AOneDigitMinorIsOlderThanFifty) {
    EXPECT_LT(ParseFirmwareVersion("V3.5", '.'), ParseFirmwareVersion("V3-50", '-'));
    EXPECT_LT(ParseFirmwareVersion("V3-51", '-'), ParseFirmwareVersion("V3.51b", '.'));
    EXPECT_GT(ParseFirmwareVersion("V3-51c", '-'), ParseFirmwareVersion("V3.51b", '.'));
}

// A job that picks the description file for a version text.
class CSelectJob : public CConfig {
public:
    // Only the pointer is kept, so the version text must outlive the job.
    explicit CSelectJob(const char* version) : m_version(version) {}
    // The exchange passes itself in, and the job hands it on as a CDSExchange along with the
    // packed version and its text. The chosen file's full path comes back in m_path.
    void Exchange(CConfigExchange* exchange) override {
        SelectDSFile(static_cast<CDSExchange*>(exchange), ParseFirmwareVersion(m_version, '.'),
                     m_version, &m_path);
    }
    CString m_path;

private:
    const char* m_version;
};

class DescriptionFileTest : public ManagerTest {
protected:
    // Empties the install folder's SDF directory and fills it with just the named files. Each file
    // gets a one-line group description, so only the file names can steer the selection.
    void SetFiles(std::initializer_list<const char*> names) {
        std::filesystem::path folder =
            vsp::HostPath(std::string(vsp::setup::kInstallFolder) + "\\SDF");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const char* name : names)
            std::ofstream(folder / name) << "T=GROUP;D=Empty;\r\n";
    }
    // Each call starts a fresh emulator and runs the selection job over the network. It returns
    // the file name after the last backslash, or "<failed>" when the exchange fails.
    CString Select(const char* version) {
        auto emulator = StartEmulator();
        CDSNetworkExchange exchange(FALSE, HostOrder(emulator->Configuration().ip), 0,
                                    dsemu::kCommandPort);
        CSelectJob job(version);
        if (!exchange.Exchange(&job))
            return "<failed>";
        // ReverseFind gives -1 when there is no backslash, so Mid(0) returns the whole path.
        CString name = job.m_path.Mid(job.m_path.ReverseFind('\\') + 1);
        return name;
    }
};

// V3.51b takes V3-51 because V3-51c packs higher than 'b'. V3.5 sits below both V3-5x files and
// falls back to V2-21. notes.sdf is never chosen.
TEST_F(DescriptionFileTest, TheNewestFileTheFirmwareSupportsIsChosen) {
    SetFiles({"V3-50.sdf", "V3-51.sdf", "V3-51c.sdf", "notes.sdf", "V2-21.sdf"});
    EXPECT_EQ(Select("V3.51b"), "V3-51.sdf");
    EXPECT_EQ(Select("V3.5"), "V2-21.sdf");
    EXPECT_EQ(Select("V3.51c"), "V3-51c.sdf");
    // Two files of one version: the one listed last.
    SetFiles({"V3-50.sdf", "v3-50.sdf"});
    // "V3-50.sdf" and "v3-50.sdf" pack to the same version, and V3.60 is newer than both.
    EXPECT_EQ(Select("V3.60"), "v3-50.sdf");
}

// Only a newer file is installed. The dialog rule reads the version shown in control 1065 of page
// #1076 and closes the page, and selection then fails.
TEST_F(DescriptionFileTest, FirmwareOlderThanEveryFileGetsTheWrongFirmwarePage) {
    SetFiles({"V3-00.sdf"});
    std::string version;
    m_user.OnDialog("#1076", [&](vsp::ui::UserSession& page) {
        version = page.Text(1065);
        Answer(page, IDCLOSE);
    });
    EXPECT_EQ(Select("V2.10"), "<failed>");
    EXPECT_EQ(version, "V2.10");
}

// With an empty folder there is nothing to select from. The error page's text must begin with
// "Corrupted installation", and CloseErrorPage captures that text.
TEST_F(DescriptionFileTest, NoDescriptionFilesIsACorruptedInstallation) {
    SetFiles({});
    std::string text;
    CloseErrorPage(&text, nullptr);
    EXPECT_EQ(Select("V3.51"), "<failed>");
    EXPECT_EQ(text.rfind("Corrupted installation", 0), 0u) << text;
}

// The installation's description files, each against an emulator of its firmware: every
// described setting exists there, and every initial value is one the emulator takes.
TEST_F(ManagerTest, TheInstalledDescriptionsMatchTheEmulatorsFirmware) {
    // Each installed file is paired with the firmware text whose emulator generation it describes.
    const std::pair<const char*, const char*> files[] = {
        {"V2-21.sdf", "V2.21"}, {"V3-00.sdf", "V3.00"}, {"V3-51.sdf", "V3.51b"}};
    for (const auto& [file, firmware] : files) {
        CConfigEx description;
        CString error;
        std::string path = std::string(vsp::setup::kInstallFolder) + "\\SDF\\" + file;
        ASSERT_TRUE(description.Load(path.c_str(), &error)) << file << ": " << error.Str();
        dsemu::FirmwareGeneration generation = dsemu::GenerationOf(firmware);
        std::map<std::string, std::string> offered = dsemu::BuiltInSettings(generation);
        std::size_t described = 0;
        for (const auto& item : description.GetItems()) {
            // Items without a value, such as groups, are neither checked nor counted.
            if (item->GetValue() == nullptr)
                continue;
            ++described;
            std::string name = item->GetName().Str();
            ASSERT_EQ(offered.count(name), 1u) << file << " describes " << name;
            std::string initial = item->GetValue()->ToString().Str();
            // The IP setting is exempt from the loopback validity check, and every other initial
            // value must be one the emulator accepts.
            EXPECT_TRUE(dsemu::IsValidSetting(dsemu::NetworkScope::Loopback, name, initial) ||
                        name == "IP")
                << file << ": " << name << "=" << initial;
            // An empty result from EvalValidator means the description's own rule accepts its
            // initial value.
            EXPECT_TRUE(item->EvalValidator().IsEmpty()) << file << ": " << name;
        }
        // Every setting the firmware has but its password is described.
        EXPECT_EQ(described + 1, offered.size()) << file;
    }
}

class SettingsSessionTest : public ManagerTest {
protected:
    // The settings dialog's rule: runs the action on the dialog, then OK or Cancel.
    void OnSettingsDialog(std::function<void(vsp::ui::UserSession&)> action, int button) {
        // The action is moved into the rule, and a null action means the dialog is only closed
        // with the given button.
        m_user.OnDialog("#1066", [action = std::move(action), button](vsp::ui::UserSession& s) {
            if (action)
                action(s);
            s.Click(button);
        });
    }
};

// One exchange object serves two sessions: a read, then a store after SetStoring, each logging in
// with the password.
TEST_F(SettingsSessionTest, ReadsEverySettingAndWritesTheChangedOnesWithALogin) {
    dsemu::Config config;
    config.password = "pw1";
    config.settings = {{"BR", "5"}, {"ON", "lab"}};
    auto emulator = StartEmulator(config);
    DSListEntry entry = EntryFor(*emulator, kAccessUdp);
    CDSConfig settings;
    CDSNetworkExchange exchange(FALSE, &entry, kDSLogin);
    exchange.SetPassword("pw1");
    ASSERT_TRUE(exchange.Exchange(&settings));
    EXPECT_EQ(settings.GetVersion(), "V3.51b");
    EXPECT_EQ(settings.GetIdentification(), "EMU-1");
    EXPECT_EQ(settings.GetInt("BR", -1), 5);
    EXPECT_EQ(settings.GetString("ON", ""), "lab");
    EXPECT_EQ(settings.Password(), "pw1");

    // The values change as the dialog would change them, then go back with "S" requests.
    settings.FindItem("BR")->GetValue()->FromString("7");
    settings.FindItem("ON")->GetValue()->FromString("west");
    settings.Password() = "pw2";
    // Adding kDSReboot makes the store end with a reboot, which the final "E" confirms.
    exchange.ModifyFlags(0, kDSReboot);
    exchange.SetStoring(TRUE);
    // Clearing the log leaves only the store session's requests to inspect.
    emulator->ClearLog();
    ASSERT_TRUE(exchange.Exchange(&settings));
    // The reboot shows up in the emulator's snapshot asynchronously, so the test waits up to five
    // seconds for it.
    ASSERT_TRUE(emulator->WaitUntil([&] { return emulator->Snapshot().reboots == 1; }, 5s));
    EXPECT_EQ(emulator->Setting("BR"), "7");
    EXPECT_EQ(emulator->Setting("ON"), "west");
    EXPECT_EQ(emulator->Setting("PW"), "pw2");
    std::vector<std::string> requests = Requests(*emulator);
    ASSERT_FALSE(requests.empty());
    // The password first, then the described settings, then the reboot.
    std::size_t firstSet = 0;
    // Skips everything before the first "S" request. That request must be the new password, sent
    // before any other setting.
    while (firstSet < requests.size() && requests[firstSet].rfind("S", 0) != 0)
        ++firstSet;
    ASSERT_LT(firstSet, requests.size());
    EXPECT_EQ(requests[firstSet].rfind("SPWpw2", 0), 0u) << requests[firstSet];
    EXPECT_EQ(requests.back(), "E");
}

// FromString accepts "0" for PN, but the description refuses it when the store starts. The session
// fails before any "S" request, the error detail names "PN" in quotes, and PN keeps its data-port
// value.
TEST_F(SettingsSessionTest, AValueTheDescriptionRefusesIsNeverSent) {
    auto emulator = StartEmulator();
    DSListEntry entry = EntryFor(*emulator, kAccessUdp);
    CDSConfig settings;
    CDSNetworkExchange exchange(FALSE, &entry, kDSLogin);
    ASSERT_TRUE(exchange.Exchange(&settings));
    ASSERT_TRUE(settings.FindItem("PN")->GetValue()->FromString("0"));
    std::string detail;
    CloseErrorPage(nullptr, &detail);
    exchange.ModifyFlags(0, kDSReboot);
    exchange.SetStoring(TRUE);
    emulator->ClearLog();
    EXPECT_FALSE(exchange.Exchange(&settings));
    EXPECT_NE(detail.find("\"PN\""), std::string::npos) << detail;
    for (const std::string& request : Requests(*emulator))
        EXPECT_NE(request.front(), 'S') << request;
    EXPECT_EQ(emulator->Setting("PN"), std::to_string(emulator->Snapshot().dataPort));
}

// The password is left unset, so page #1075 asks for it and is answered with retry and "sec9".
// Passing TRUE makes the session show its log in one message box.
TEST_F(SettingsSessionTest, TheLogOfAReadShowsEveryRequestWithThePasswordMasked) {
    dsemu::Config config;
    config.password = "sec9";
    auto emulator = StartEmulator(config);
    DSListEntry entry = EntryFor(*emulator, kAccessUdp);
    std::string log;
    m_user.OnDialog("#1075", [&](vsp::ui::UserSession& page) { Answer(page, IDRETRY, "sec9"); });
    m_user.AnswerMessageBox("", IDOK);
    ASSERT_TRUE(OpenDSSettingsOverNetwork(nullptr, &entry, nullptr, nullptr, nullptr, TRUE));
    std::vector<std::string> boxes = m_user.Texts(vsp::ui::ShownText::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    log = boxes[0];
    // The log holds the sequenced "V", the "H" request and a read for each setting, including
    // "GPW".
    EXPECT_NE(log.find("V|"), std::string::npos) << log;
    EXPECT_NE(log.find("H "), std::string::npos) << log;
    EXPECT_NE(log.find("GPW"), std::string::npos) << log;
    for (const char* name : {"GIP", "GBR", "GON", "GIT"})
        EXPECT_NE(log.find(name), std::string::npos) << name;
    // The password never appears in the log or in any text the user was shown.
    EXPECT_EQ(log.find("sec9"), std::string::npos) << log;
    for (const vsp::ui::ShownText& shown : m_user.Transcript())
        EXPECT_EQ(shown.text.find("sec9"), std::string::npos) << shown.text;
}

// The only description file has a bad second line, and the emulator's firmware selects that file.
TEST_F(SettingsSessionTest, ASyntaxErrorInTheDescriptionStopsTheSessionWithItsMessage) {
    std::filesystem::path folder = vsp::HostPath(std::string(vsp::setup::kInstallFolder) + "\\SDF");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "V3-00.sdf") << "T=INT;I=BR;\r\nT=NUMBER;I=XX;\r\n";
    auto emulator = StartEmulator();
    DSListEntry entry = EntryFor(*emulator, kAccessUdp);
    std::string text;
    std::string detail;
    CloseErrorPage(&text, &detail);
    CDSConfig settings;
    CDSNetworkExchange exchange(FALSE, &entry, kDSLogin);
    EXPECT_FALSE(exchange.Exchange(&settings));
    // The session fails. The error page's text starts with the fixed message, and its detail
    // quotes the line number and the line's full text.
    EXPECT_EQ(text.rfind("Setting description file contains error(s).", 0), 0u) << text;
    EXPECT_EQ(detail, "Error at line 2: \"T=NUMBER;I=XX;\"");
}

// The source's settings are saved to a script, and that session is cancelled, so it returns FALSE.
// A second session loads the script into a default emulator, confirms with OK, and the target
// reboots with the saved values.
TEST_F(SettingsSessionTest, AScriptSavedFromOneDeviceServerSetsAnotherOfItsFirmware) {
    dsemu::Config from;
    from.settings = {{"BR", "5"}, {"ON", "lab"}, {"NB", "4"}};
    auto source = StartEmulator(from);
    auto target = StartEmulator();
    std::string script = (StateFolder() / "saved.ds").string();
    DSListEntry first = EntryFor(*source, kAccessUdp);
    m_user.AnswerFileDialog("", script);
    OnSettingsDialog([](vsp::ui::UserSession& dialog) { dialog.Click(IDC_SCRIPT_SAVE); }, IDCANCEL);
    EXPECT_FALSE(OpenDSSettingsOverNetwork(nullptr, &first, nullptr, nullptr, nullptr, FALSE));

    DSListEntry second = EntryFor(*target, kAccessUdp);
    m_user.AnswerFileDialog("", script);
    OnSettingsDialog([](vsp::ui::UserSession& dialog) { dialog.Click(IDC_SCRIPT_LOAD); }, IDOK);
    ASSERT_TRUE(OpenDSSettingsOverNetwork(nullptr, &second, nullptr, nullptr, nullptr, FALSE));
    ASSERT_TRUE(target->WaitUntil([&] { return target->Snapshot().reboots == 1; }, 5s));
    EXPECT_EQ(target->Setting("BR"), "5");
    EXPECT_EQ(target->Setting("ON"), "lab");
    EXPECT_EQ(target->Setting("NB"), "4");
    // The address is the device server's own: a script never carries it.
    EXPECT_EQ(target->Setting("IP"), target->Configuration().ip);
}

// The emulator's serial side is mapped to COM9, and pressing its setup button puts it into setup
// mode. The dialog shows at least one row before it is cancelled.
TEST_F(SettingsSessionTest, CancellingTheSerialSessionStillRebootsTheDeviceServer) {
    dsemu::Config config;
    config.serial = true;
    config.settings = {{"BR", "4"}};
    auto emulator = StartEmulator(config);
    // The machine's COM9 is the emulator's serial side.
    m_serialPorts["COM9"] = emulator->SerialDevicePath();
    Reboot();
    emulator->PressSetupButton();
    int shownRows = 0;
    OnSettingsDialog(
        [&](vsp::ui::UserSession& dialog) { shownRows = static_cast<int>(dialog.Dump().size()); },
        IDCANCEL);
    // Even a cancelled serial session returns TRUE and reboots the device server.
    EXPECT_TRUE(OpenDSSettingsOverSerial(nullptr, "COM9", FALSE));
    EXPECT_GT(shownRows, 0);
    ASSERT_TRUE(emulator->WaitUntil([&] { return emulator->Snapshot().reboots == 1; }, 5s));
    // After the reboot the emulator is back in data mode, and BR is unchanged because nothing was
    // written.
    EXPECT_EQ(emulator->Snapshot().serialMode, dsemu::SerialMode::Data);
    EXPECT_EQ(emulator->Setting("BR"), "4");
}

} // namespace
} // namespace exchange_test
