// Each step of adding a port fails once: the add reports message 106 naming that step with the
// system's code and text, and leaves no device (nor its SERIALCOMM entry) behind.

#include "platform/win32/call_faults.h"
#include "tests/automation/portman_fixture.h"

#include <gmock/gmock.h>

namespace portman_test {
namespace {

using ::testing::HasSubstr;

struct StepCase {
    const char* call; // the call made to fail
    unsigned skip;    // calls of it that go through first
    const char* step; // the step message 106 names
    friend void PrintTo(const StepCase& c, std::ostream* out) { *out << c.call; }
};

class AddFailureTest : public PortManTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(AddFailureTest, EachFailingStepIsNamedAndLeavesNothing) {
    const StepCase& c = GetParam();
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> config = Config(manager.Get(), {{u"Name", Variant(u"COM5")}});
    vsp::InjectCallFailure(c.call, ERROR_GEN_FAILURE, c.skip);
    CallResult add = Call(manager.Get(), u"Add", DISPATCH_METHOD, {Variant(config.Get())});
    vsp::ClearCallFailures();
    EXPECT_EQ(add.result, DISP_E_EXCEPTION);
    EXPECT_EQ(add.failure, E_FAIL);
    EXPECT_EQ(add.source, "Ombrel.PortManager.1");
    EXPECT_EQ(add.description,
              std::string("New VSP could not be added (") + c.step +
                  " failed). Contact software vendor if the problem persists (0x0000001f)\nA "
                  "device attached to the system is not functioning.\r\n");
    EXPECT_TRUE(PortNodes().empty());
    EXPECT_FALSE(SerialCommHas("COM5"));
    EXPECT_EQ(Number(Get(manager.Get(), u"Count")), 0);
    // The same add goes through once nothing fails.
    EXPECT_EQ(Call(manager.Get(), u"Add", DISPATCH_METHOD, {Variant(config.Get())}).result, S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AddFailureTest,
    ::testing::Values(
        StepCase{"SetupDiGetClassDevsA", 0, "SetupDiCreateDeviceInfoList"},
        StepCase{"SetupDiCreateDeviceInfoA", 0, "SetupDiCreateDeviceInfo"},
        StepCase{"SetupDiSetDeviceRegistryPropertyA", 0, "SetupDiSetDeviceRegistryProperty"},
        StepCase{"SetupDiRegisterDeviceInfo", 0, "SetupDiRegisterDeviceInfo"},
        StepCase{"SetupDiGetDeviceInstallParamsA", 0, "SetupDiGetDeviceInstallParams"},
        StepCase{"SetupDiSetDeviceInstallParamsA", 0, "SetupDiSetDeviceInstallParams"},
        StepCase{"SetupDiBuildDriverInfoList", 0, "SetupDiBuildDriverInfoList"},
        StepCase{"SetupDiCallClassInstaller(DIF_SELECTBESTCOMPATDRV)", 0,
                 "SetupDiSelectBestCompatDrv"},
        StepCase{"SetupDiCallClassInstaller(DIF_REGISTER_COINSTALLERS)", 0,
                 "SetupDiRegisterCoDeviceInstallers"},
        StepCase{"SetupDiInstallDevice", 0, "SetupDiCallClassInstaller(DIF_INSTALLDEVICE)"}),
    [](const ::testing::TestParamInfo<StepCase>& info) {
        std::string name;
        for (const char* c = info.param.step; *c != '\0'; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name.push_back(*c);
        return name;
    });

} // namespace
} // namespace portman_test
