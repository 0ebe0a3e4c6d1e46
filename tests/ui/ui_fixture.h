#pragma once
// A machine with a scripted user, whose windows must all be gone when the test ends.

#include "platform/ui/afxwin.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user_session.h"
#include "platform/ui/window_internal.h"
#include "platform/win32/last_error.h"
#include "tests/support/machine_fixture.h"

#include <string>
#include <vector>

namespace vsp::test {

class UiTest : public MachineTest {
protected:
    void TearDown() override {
        std::vector<HWND> left = ui::TopLevelWindows();
        for (HWND window : left)
            if (IsWindow(window))
                DestroyWindow(window);
        EXPECT_TRUE(left.empty()) << left.size() << " top-level windows were left open";
        MachineTest::TearDown();
    }

    // A plain window of a class whose procedure records the messages it gets.
    static std::string Text(HWND window) {
        char text[512] = {};
        GetWindowTextA(window, text, sizeof(text));
        return text;
    }

    ui::ScriptedUser m_user;
};

} // namespace vsp::test
