// The co-installer's pages for Device Manager's sheet of a port: appended after the pages the
// sheet already has while there is room for both, and otherwise the reason in an error box and
// the device's other pages left as they were.

#include "applet/ports/port_templates.h"
#include "platform/ui/prsht.h"
#include "platform/ui/user_session.h"
#include "platform/win32/registry.h"
#include "platform/win32/setupapi.h"
#include "tests/applet_ports/panel_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace panel_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using vsp::ui::ShownText;

constexpr char kNotAdded[] =
    "VSP property page could not be added. Contact software vendor if the problem persists";
constexpr char kNotLoaded[] =
    "VSP device configuration could not be loaded. Contact software vendor if the problem persists";

class CoInstallerPagesTest : public PanelTest {
protected:
    // Asks the class installer for the device's pages with `count` pages already on the sheet;
    // the count afterwards. The pages it added are shown in a sheet of their own, which the
    // person cancels: closing it releases them.
    DWORD AskForPages(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD count) {
        SP_ADDPROPERTYPAGE_DATA pages{};
        pages.ClassInstallHeader.cbSize = sizeof pages.ClassInstallHeader;
        pages.ClassInstallHeader.InstallFunction = DIF_ADDPROPERTYPAGE_ADVANCED;
        pages.NumDynamicPages = count;
        EXPECT_TRUE(
            SetupDiSetClassInstallParamsA(set, device, &pages.ClassInstallHeader, sizeof pages));
        EXPECT_TRUE(SetupDiCallClassInstaller(DIF_ADDPROPERTYPAGE_ADVANCED, set, device));
        EXPECT_TRUE(SetupDiGetClassInstallParamsA(set, device, &pages.ClassInstallHeader,
                                                  sizeof pages, nullptr));
        if (pages.NumDynamicPages > count && pages.NumDynamicPages <= MAX_INSTALLWIZARD_DYNAPAGES) {
            m_user->OnDialog("Device", [](vsp::ui::UserSession& sheet) { sheet.Click(IDCANCEL); });
            PROPSHEETHEADERA header{};
            header.dwSize = sizeof header;
            header.pszCaption = "Device";
            header.nPages = pages.NumDynamicPages - count;
            header.phpage = pages.DynamicPages + count;
            EXPECT_EQ(PropertySheetA(&header), 0);
        }
        return pages.NumDynamicPages;
    }

    // A port with default settings, the co-installer registered, and the port's device in a
    // set of its own, which the test destroys.
    void OpenNewPortDevice(CVspPortList& list, HDEVINFO* set, SP_DEVINFO_DATA* device) {
        CPortConfig config;
        config.SetDefaults(TRUE);
        ASSERT_NE(AddPort(list, config), nullptr);
        RegisterPortsCoInstaller("nvlpanel.cpl");
        *set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
        ASSERT_NE(*set, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetupDiEnumDeviceInfo(*set, 0, device));
    }
};

TEST_F(CoInstallerPagesTest, BothPagesAreAddedWhileThereIsRoomForThem) {
    CVspPortList list;
    HDEVINFO set = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA device{sizeof device};
    ASSERT_NO_FATAL_FAILURE(OpenNewPortDevice(list, &set, &device));
    struct Case {
        DWORD before;
        DWORD after;
        bool refused;
    };
    for (const Case& c : {Case{0, 2, false}, Case{18, 20, false}, Case{19, 19, true}}) {
        const size_t earlier = m_user->Texts(ShownText::Kind::MessageBox).size();
        EXPECT_EQ(AskForPages(set, &device, c.before), c.after) << c.before;
        std::vector<std::string> boxes = m_user->Texts(ShownText::Kind::MessageBox);
        boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(earlier));
        if (c.refused)
            EXPECT_THAT(boxes, ElementsAre(StartsWith(kNotAdded))) << c.before;
        else
            EXPECT_THAT(boxes, IsEmpty()) << c.before;
    }
    SetupDiDestroyDeviceInfoList(set);
}

// A device whose settings cannot be loaded (its key is gone) gets no pages: the reason shows
// in an error box and the sheet keeps its other pages. So does a request whose parameters
// cannot be read.
TEST_F(CoInstallerPagesTest, SettingsThatCannotBeLoadedOrUnreadableParametersAddNoPage) {
    CVspPortList list;
    HDEVINFO set = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA device{sizeof device};
    ASSERT_NO_FATAL_FAILURE(OpenNewPortDevice(list, &set, &device));

    // No parameters were set for the request: they cannot be read.
    SetupDiSetClassInstallParamsA(set, &device, nullptr, 0);
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_ADDPROPERTYPAGE_ADVANCED, set, &device));
    EXPECT_THAT(m_user->Texts(ShownText::Kind::MessageBox), ElementsAre(StartsWith(kNotAdded)));

    char instance[MAX_PATH] = {};
    ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(set, &device, instance, sizeof instance, nullptr));
    const std::string deviceKey =
        std::string("SYSTEM\\CurrentControlSet\\Enum\\") + instance + "\\Device Parameters";
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, deviceKey.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(AskForPages(set, &device, 3), 3u);
    std::vector<std::string> boxes = m_user->Texts(ShownText::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_THAT(boxes[1], StartsWith(kNotLoaded));
    SetupDiDestroyDeviceInfoList(set);
}

} // namespace
} // namespace panel_test
