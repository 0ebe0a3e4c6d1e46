// The port list's device operations on the 9x platform codes and the substitution of a
// standard port there, and on Windows 2000 the co-installer taking a deleted port's
// substitution back.

#include "applet/ports/device_key_exchange.h"
#include "platform/win32/file_api.h"
#include "platform/win32/registry.h"
#include "tests/applet_ports/panel_fixture.h"

#include <gmock/gmock.h>

#include <cstring>

namespace panel_test {
namespace {

// Runs PanelTest's machine as the Windows98Me kind, so each port list call below goes through the
// 9x device code. AddStandardPort puts in a port that the list did not make itself.
class NineXPortListTest : public PanelTest {
protected:
    vsp::PlatformKind Kind() const override { return vsp::PlatformKind::Windows98Me; }

    // A standard COM port device of the Ports class, as the system's own serial driver has it.
    static void AddStandardPort(const char* instanceId, const char* name) {
        // Works in a device info list of the Ports class only. The list is destroyed once the
        // device has its hardware id and its PortName.
        HDEVINFO set = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
        ASSERT_NE(set, INVALID_HANDLE_VALUE);
        SP_DEVINFO_DATA device{sizeof device};
        ASSERT_TRUE(SetupDiCreateDeviceInfoA(set, instanceId, &GUID_DEVCLASS_PORTS,
                                             "Communications Port", nullptr, 0, &device));
        // The explicit "\0" and the literal's own terminator give the two nulls that end a
        // multi-string. sizeof covers both: 8 characters + 2 = 10 bytes.
        const char hardwareId[] = "*PNP0501\0";
        ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID,
                                                      reinterpret_cast<const BYTE*>(hardwareId),
                                                      sizeof hardwareId));
        // PortName goes into the device's hardware key (DIREG_DEV). The next test expects
        // EnumSubstitutablePorts to report this same name as portName.
        HKEY key =
            SetupDiCreateDevRegKeyA(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
        ASSERT_NE(key, reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
        // strlen + 1 stores the terminating null with the string, as REG_SZ data carries it.
        RegSetValueExA(key, "PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                       static_cast<DWORD>(std::strlen(name) + 1));
        RegCloseKey(key);
        SetupDiDestroyDeviceInfoList(set);
    }
};

// One standard port is offered for substitution. Two plain ports then take consecutive instances
// 0000 and 0001 with their SERIALCOMM entries, and deleting one removes only its own entry.
TEST_F(NineXPortListTest, PortsAreMadeUnderRootVspWithTheirSerialCommEntries) {
    AddStandardPort("Root\\PORTS\\0000", "COM1");
    std::vector<SubstitutablePort> offered;
    ASSERT_TRUE(EnumSubstitutablePorts(&offered));
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].portName, "COM1");

    CVspPortList list;
    CPortConfig plain;
    plain.SetDefaults(FALSE);
    plain.PortName = "COM5";
    ASSERT_NE(AddPort(list, plain), nullptr);
    CPortConfig other;
    other.SetDefaults(FALSE);
    other.PortName = "COM6";
    ASSERT_NE(AddPort(list, other), nullptr);
    PortNode* node = list.FindNode("COM5"); // nodes are rebuilt by each enumeration
    EXPECT_EQ(PortNodes(), (std::vector<std::string>{"ROOT\\*VSP\\0000", "ROOT\\*VSP\\0001"}));
    EXPECT_TRUE(SerialCommHas("COM5"));
    EXPECT_TRUE(SerialCommHas("COM6"));

    // DeletePort gets a null owner window. Only COM5's SERIALCOMM entry may go, and COM6's must
    // stay.
    ASSERT_TRUE(list.DeletePort(nullptr, node));
    EXPECT_FALSE(SerialCommHas("COM5"));
    EXPECT_TRUE(SerialCommHas("COM6"));
    // A fresh enumeration must find COM6's device alone, and the whole sequence must have shown no
    // message box.
    ASSERT_TRUE(list.EnumeratePorts());
    EXPECT_EQ(list.GetNodes().size(), 1u);
    EXPECT_TRUE(m_user->Texts(vsp::ui::ShownText::Kind::MessageBox).empty());
}

// The standard port's device cannot be restarted here (it has no driver in this machine): the
// substitution says so and SubstPorts keeps what it held.
TEST_F(NineXPortListTest, ASubstitutionWhoseStandardPortCannotBeDisabledSaysSoAndChangesNoList) {
    AddStandardPort("Root\\PORTS\\0000", "COM1");
    CVspPortList list;
    CPortConfig substituting;
    substituting.SetDefaults(FALSE);
    substituting.PortName = "COM1";
    // Subst = 1 asks the add to take over COM1's standard port. The add itself still returns a
    // node, but SubstPorts stays empty and exactly one message box reports the device state.
    substituting.Subst = 1;
    ASSERT_NE(AddPort(list, substituting), nullptr);
    EXPECT_EQ(SubstPorts(), "");
    EXPECT_THAT(m_user->Texts(vsp::ui::ShownText::Kind::MessageBox),
                ::testing::ElementsAre(
                    "Device state could not be changed. Contact software vendor if the problem "
                    "persists"));
}

// Takes every instance id the add could use, so the add finds no free device name. The message
// names that step.
TEST_F(NineXPortListTest, EveryInstanceTakenFailsTheAddNamingTheStep) {
    HDEVINFO set = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
    // i <= 254 makes 255 instances, which %04d numbers 0000 to 0254.
    for (int i = 0; i <= 254; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "Root\\*VSP\\%04d", i);
        SP_DEVINFO_DATA device{sizeof device};
        ASSERT_TRUE(
            SetupDiCreateDeviceInfoA(set, id, &GUID_DEVCLASS_PORTS, "x", nullptr, 0, &device));
    }
    SetupDiDestroyDeviceInfoList(set);
    CVspPortList list;
    CPortConfig config;
    config.SetDefaults(FALSE);
    config.PortName = "COM6";
    // Calls the list's own AddPort so its FALSE return is checked. Only the start of the message
    // is fixed; whatever follows it is not compared.
    EXPECT_FALSE(list.AddPort(nullptr, &config));
    EXPECT_THAT(m_user->Texts(vsp::ui::ShownText::Kind::MessageBox),
                ::testing::ElementsAre(::testing::StartsWith(
                    "New VSP could not be added (Unable to find free device name failed)")));
}

using PortListTest = PanelTest;

TEST_F(PortListTest, ABusyPortIsNotDeletedAndKeepsItsEntries) {
    CVspPortList list;
    CPortConfig config;
    config.SetDefaults(TRUE);
    PortNode* node = AddPort(list, config);
    ASSERT_NE(node, nullptr);
    // An open application handle keeps COM1 in use. DeletePort must refuse with the in-use message
    // and keep both the device node and the SERIALCOMM entry.
    HANDLE application = OpenAsApplication("COM1");
    ASSERT_NE(application, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(list.DeletePort(nullptr, node));
    EXPECT_EQ(PortNodes().size(), 1u);
    EXPECT_TRUE(SerialCommHas("COM1"));
    EXPECT_THAT(m_user->Texts(vsp::ui::ShownText::Kind::MessageBox),
                ::testing::ElementsAre(
                    "This VSP is currently opened by another application and cannot be deleted. "
                    "~More info...|Hvsp_msg_vsp_in_use.htm~"));
    CloseHandle(application);
    // Once the handle is closed, the same node deletes and takes both its device and its entry
    // with it.
    EXPECT_TRUE(list.DeletePort(nullptr, node));
    EXPECT_TRUE(PortNodes().empty());
    EXPECT_FALSE(SerialCommHas("COM1"));
}

// SetDefaults(TRUE) names each new port with the first free COM name, so two adds give COM1 then
// COM2.
TEST_F(PortListTest, TheDefaultNameAndTheListSkipPortsThatExist) {
    CVspPortList list;
    for (int i = 0; i < 2; ++i) {
        CPortConfig config;
        config.SetDefaults(TRUE);
        ASSERT_NE(AddPort(list, config), nullptr);
    }
    ASSERT_EQ(list.GetNodes().size(), 2u);
    EXPECT_EQ(list.GetNodes()[0]->PortName, "COM1");
    EXPECT_EQ(list.GetNodes()[1]->PortName, "COM2");
    EXPECT_EQ(list.GetNodes()[1]->FriendlyName, "Virtual Serial Port (COM2)");
    EXPECT_EQ(list.GetNodes()[1]->LastError, 0u);
    // With COM1 and COM2 taken, FindFreeComName over 1 to 254 answers the lowest free name, COM3.
    EXPECT_EQ(FindFreeComName(1, 254), "COM3");
}

} // namespace
} // namespace panel_test
