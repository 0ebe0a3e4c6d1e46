// The port's property sheet and settings files: Load brings a file's transport and its
// on-the-fly mode onto the pages whatever transport the pages showed before, and OK takes them.

#include "applet/ports/port_sheet.h"
#include "applet/ports/port_templates.h"
#include "platform/ui/messages.h"
#include "platform/ui/user_session.h"
#include "tests/applet_ports/panel_fixture.h"

#include <gtest/gtest.h>

namespace panel_test {
namespace {

using vsp::ui::ShownText;
using vsp::ui::UserSession;

using SheetFileTest = PanelTest;

// Covers both transports the pages can start on and six files. After Load, the combo shows the
// file's mode, and OK copies the file's transport and mode into config without a message box.
TEST_F(SheetFileTest, LoadKeepsTheFilesOnTheFlyModeForEveryTransport) {
    struct File {
        int transport;
        int onFly;
    };
    // The pairs keep transport 0 at modes 0 to 1 and transport 1 at modes 0 to 3. So a file's mode
    // can fall outside the list that the pages first showed.
    const File files[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}};
    for (int shownTransport : {0, 1}) {
        for (const File& file : files) {
            const std::string what = "pages on transport " + std::to_string(shownTransport) +
                                     ", file with transport " + std::to_string(file.transport) +
                                     " and on-the-fly mode " + std::to_string(file.onFly);
            CPortConfig saved;
            saved.SetDefaults(FALSE);
            saved.PortName = "COM7";
            saved.TransportProtocol = file.transport;
            saved.OnFly = file.onFly;
            CString why;
            ASSERT_TRUE(SavePortConfigFile(saved, "C:\\link.vsp", &why)) << why.Str();

            CPortConfig config;
            config.SetDefaults(FALSE);
            config.PortName = "COM7";
            config.TransportProtocol = shownTransport;
            config.OnFly = shownTransport == 1 ? 3 : 1; // the last mode of the list shown
            int shownMode = -1;
            // The file dialog answer and the sheet handler are both set before RunPortSheet opens
            // the sheet. The handler clicks Load, reads the combo's selection, and then presses
            // OK.
            m_user->AnswerFileDialog("", std::string("C:\\link.vsp"));
            m_user->OnDialog("Properties: VSP", [&](UserSession& sheet) {
                sheet.Click(IDC_SHEET_LOAD);
                shownMode =
                    static_cast<int>(SendMessageA(sheet.Item(IDC_PAGE_ONFLY), CB_GETCURSEL, 0, 0));
                sheet.Click(IDOK);
            });
            // Counted before the sheet runs, so only message boxes from this run are compared.
            const size_t messagesBefore = m_user->Texts(ShownText::Kind::MessageBox).size();
            EXPECT_TRUE(RunPortSheet(nullptr, "Properties: VSP", &config, nullptr, TRUE)) << what;
            EXPECT_EQ(shownMode, file.onFly) << what;
            EXPECT_EQ(config.TransportProtocol, file.transport) << what;
            EXPECT_EQ(config.OnFly, file.onFly) << what;
            EXPECT_EQ(m_user->Texts(ShownText::Kind::MessageBox).size(), messagesBefore) << what;
        }
    }
}

} // namespace
} // namespace panel_test
