// Binding notifications: a client hears once that the IP transport is ready.

#include "platform/tdi/tdi.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vsp::test {
namespace {

struct Notification {
    TDI_PNP_OPCODE opcode;
    std::u16string device;
};
// This vector is shared by every test in the process and keeps its entries between tests, so a
// test that counts notifications clears it first.
std::vector<Notification> g_heard;

// Length counts bytes, not characters, so dividing by sizeof(WCHAR) gives the character count:
// "\Device\Ip" has a Length of 20, which makes 10 characters.
void OnBinding(TDI_PNP_OPCODE opcode, UNICODE_STRING* deviceName, PWSTR) {
    g_heard.push_back(
        {opcode, std::u16string(deviceName->Buffer, deviceName->Length / sizeof(WCHAR))});
}

class BindingsTest : public MachineTest {
protected:
    TDI_CLIENT_INTERFACE_INFO Info() {
        TDI_CLIENT_INTERFACE_INFO info{};
        info.MajorTdiVersion = TDI_CURRENT_MAJOR_VERSION;
        info.MinorTdiVersion = TDI_CURRENT_MINOR_VERSION;
        info.BindingHandler = OnBinding;
        return info;
    }
};

TEST_F(BindingsTest, AClientRegisteringAfterBootHearsTheProviderReadyOnce) {
    g_heard.clear();
    TDI_CLIENT_INTERFACE_INFO info = Info();
    HANDLE handle = nullptr;
    // The provider is already ready when the client registers, so the notice arrives within this
    // call and can be counted at once.
    ASSERT_EQ(TdiRegisterPnPHandlers(&info, sizeof info, &handle), STATUS_SUCCESS);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].opcode, TDI_PNP_OP_PROVIDERREADY);
    EXPECT_EQ(g_heard[0].device, u"\\Device\\Ip");
    EXPECT_EQ(TdiDeregisterPnPHandlers(handle), STATUS_SUCCESS);
    // Once a handle is deregistered, it is refused if deregistered again.
    EXPECT_EQ(TdiDeregisterPnPHandlers(handle), STATUS_INVALID_HANDLE);
    // Deregistering sends the client no further notification.
    EXPECT_EQ(g_heard.size(), 1u);
}

TEST_F(BindingsTest, ShortOrMissingRecordsAreRefused) {
    TDI_CLIENT_INTERFACE_INFO info = Info();
    HANDLE handle = nullptr;
    EXPECT_EQ(TdiRegisterPnPHandlers(nullptr, sizeof info, &handle), STATUS_INVALID_PARAMETER);
    // A size of 4 is shorter than the record, so the call is refused just as a null record is.
    EXPECT_EQ(TdiRegisterPnPHandlers(&info, 4, &handle), STATUS_INVALID_PARAMETER);
}

} // namespace
} // namespace vsp::test
