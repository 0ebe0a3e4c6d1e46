/*
 * Sets up each test on a fresh machine with the library's common resources and colour edit class
 * registered, a host dialog template holding one STATIC placeholder and an OK button, and a
 * scripted user. CHostDialog is created lazily by Host(). It records each WM_NOTIFY code and each
 * WM_COMMAND (id, code) pair, and answers notifications from its table after calling onNotify, so
 * a test can inspect the record. TearDown drops the host object and then destroys every top-level
 * window still alive, so windows made during one test do not reach the next.
 */
#pragma once
// A machine with the library's common resources, a scripted user, and a host dialog that
// records what its controls tell it.

#include "applet/common/color_edit.h"
#include "applet/common/common_resources.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user_session.h"
#include "platform/ui/window_internal.h"
#include "tests/support/machine_fixture.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vsp::test {

constexpr UINT kHostTemplate = 900;
constexpr int kHostPlaceholder = 901;

// A modeless dialog that keeps the WM_NOTIFY codes and WM_COMMAND ids it gets and answers
// WM_NOTIFY codes from a table (0 for codes it does not know).
class CHostDialog : public CDialog {
public:
    CHostDialog() : CDialog(kHostTemplate) {}

    // Every notification is logged and reported as handled, since TRUE is always returned; a code
    // missing from answers is answered with 0.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        auto code = static_cast<int>(header->code);
        codes.push_back(code);
        if (onNotify)
            onNotify(header);
        auto answer = answers.find(code);
        *result = answer != answers.end() ? answer->second : 0;
        return TRUE;
    }

    // Records (control id, notification code) taken from wParam; the base call keeps the dialog's
    // usual command handling.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back({LOWORD(wParam), HIWORD(wParam)});
        return CDialog::OnCommand(wParam, lParam);
    }

    // The placeholder's rectangle in the dialog's client coordinates.
    CRect PlaceholderRect() {
        CRect rect;
        GetDlgItem(kHostPlaceholder)->GetWindowRect(&rect);
        ScreenToClient(&rect);
        return rect;
    }

    std::vector<int> codes;
    std::map<int, LRESULT> answers;
    std::vector<std::pair<int, int>> commands;
    std::function<void(NMHDR*)> onNotify;
};

class AppletTest : public MachineTest {
protected:
    // The resources and the colour edit class are registered before any dialog is built, because
    // test templates name that class.
    void SetUp() override {
        MachineTest::SetUp();
        RegisterCommonResources(ui::ApplicationInstance());
        RegisterColorEditClass(ui::ApplicationInstance());
        ui::AddDialog(ui::ApplicationInstance(),
                      ui::DialogTemplate{static_cast<int>(kHostTemplate),
                                         "Host",
                                         WS_POPUP | WS_CAPTION | WS_VISIBLE,
                                         0,
                                         0,
                                         300,
                                         200,
                                         {{"STATIC", "", kHostPlaceholder, WS_VISIBLE, 5, 5, 200, 120},
                                          {"BUTTON", "OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                           240, 180, 50, 14}}});
    }

    // The host object is released first; the sweep then skips handles that are no longer windows.
    void TearDown() override {
        m_host.reset();
        for (HWND window : ui::TopLevelWindows())
            if (IsWindow(window))
                DestroyWindow(window);
        MachineTest::TearDown();
    }

    // The host is created on first use only; a failed Create is reported, but the object is still
    // returned.
    CHostDialog& Host() {
        if (!m_host) {
            m_host = std::make_unique<CHostDialog>();
            EXPECT_TRUE(m_host->Create(kHostTemplate));
        }
        return *m_host;
    }

    ui::ScriptedUser m_user;
    std::unique_ptr<CHostDialog> m_host;
};

} // namespace vsp::test
