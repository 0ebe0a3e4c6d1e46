// The port status dialog as the user sees it: the driver's status code in hexadecimal and its
// explanation, each line break shown as the edit control shows one.

#include "applet/ports/port_sheet.h"
#include "applet/ports/port_templates.h"
#include "platform/ui/user_session.h"
#include "platform/win32/format_message.h"
#include "tests/applet_ports/panel_fixture.h"

#include <gtest/gtest.h>

namespace panel_test {
namespace {

using vsp::ui::UserSession;

using StatusDialogTest = PanelTest;

// The system's text for `code` with every "\n" shown as "\r\n".
std::string SystemText(DWORD code) {
    char buffer[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, buffer, sizeof buffer, nullptr);
    std::string shown;
    for (DWORD i = 0; i < length; ++i) {
        if (buffer[i] == '\n')
            shown += '\r';
        shown += buffer[i];
    }
    return shown;
}

TEST_F(StatusDialogTest, ShowsTheCodeAndItsExplanation) {
    struct Case {
        DWORD status;
        std::string code;
        std::string text;
    };
    const Case cases[] = {
        {0, "0x00000000", "Success"},
        {0xE0000001, "0xe0000001",
         "VSP name could not be set. Contact software vendor if the problem persists"},
        {0xE0000002, "0xe0000002",
         "Port with this name already exists. Input another name and reboot to recover. Contact "
         "software vendor if the problem persists"},
        {ERROR_FILE_NOT_FOUND, "0x00000002", SystemText(ERROR_FILE_NOT_FOUND)},
        {0xE00000FF, "0xe00000ff", "Unknown error"},
    };
    ASSERT_FALSE(SystemText(ERROR_FILE_NOT_FOUND).empty());
    for (const Case& c : cases) {
        std::string code;
        std::string text;
        m_user->OnDialog("Virtual Serial Port Status", [&](UserSession& dialog) {
            code = dialog.Text(IDC_STATUS_CODE);
            text = dialog.Text(IDC_STATUS_TEXT);
            dialog.Click(IDOK);
        });
        CPortStatusDlg(nullptr, c.status).DoModal();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(text, c.text) << c.code;
    }
}

} // namespace
} // namespace panel_test
