// A port's start and stop: its names, its SERIALCOMM entry, its interface, its status code, and
// the refusal of port names that are not plain names.
#include "driver/mirel/port_device.h"
#include "driver/mirel/port_driver.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/win32/registry.h"
#include "tests/mirel/port_fixture.h"

namespace mirel_test {
namespace {

// A name counts as present when the open succeeds, or when it fails with a sharing violation or
// access denied, because those mean an object exists but refuses this open, as an exclusive port
// that is already open does. A successful open is cleaned up and dereferenced straight away so the
// check never keeps the device open. Any other failure counts as absent.
bool Exists(vsp::Machine& machine, std::u16string_view name) {
    FILE_OBJECT* file = nullptr;
    NTSTATUS status = machine.Io().OpenFile(name, vsp::FileOpenParameters{}, &file);
    if (!NT_SUCCESS(status))
        return status == STATUS_SHARING_VIOLATION || status == STATUS_ACCESS_DENIED;
    machine.Io().CleanupFile(file);
    ObDereferenceObject(file);
    return true;
}

// Returns an empty string when the key or the value is missing. The size passed is one less than
// the buffer, so the zero-filled last byte always terminates the text. A value that does not fit
// makes the query fail, and that also gives "".
std::string SerialCommValue(const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        0)
        return "";
    char data[64] = {};
    DWORD size = sizeof(data) - 1;
    LONG result =
        RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return result == 0 ? std::string(data) : "";
}

using PortLifecycleTest = PortTest;

TEST_F(PortLifecycleTest, StartMakesTheNamesTheSerialCommEntryAndTheInterface) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    ASSERT_TRUE(WaitForPipeline());
    // Device number 0 is taken by the only port.
    EXPECT_TRUE(Exists(TheMachine(), u"\\Device\\VavADA0"));
    EXPECT_TRUE(Exists(TheMachine(), u"\\DosDevices\\RoveDiroVODCOM9"));
    EXPECT_TRUE(Exists(TheMachine(), u"\\DosDevices\\COM9"));
    EXPECT_TRUE(Exists(TheMachine(), u"\\DosDevices\\tessillink"));
    EXPECT_EQ(SerialCommValue("COM9"), "COM9");
    EXPECT_EQ(TheMachine().Pnp().EnabledInterfaces(GUID_DEVINTERFACE_COMPORT).size(), 1u);
    EXPECT_EQ(LastError(), 0);

    // Removing the PnP node is the stop path, and every name, entry and interface made at start
    // must be gone afterwards.
    ASSERT_EQ(TheMachine().Pnp().Run(vsp::PnpManager::Action::Remove, Instance()), STATUS_SUCCESS);
    EXPECT_FALSE(Exists(TheMachine(), u"\\DosDevices\\COM9"));
    EXPECT_FALSE(Exists(TheMachine(), u"\\DosDevices\\RoveDiroVODCOM9"));
    EXPECT_EQ(SerialCommValue("COM9"), "");
    EXPECT_TRUE(TheMachine().Pnp().EnabledInterfaces(GUID_DEVINTERFACE_COMPORT).empty());
    // The last port took the monitor link device with it.
    EXPECT_FALSE(Exists(TheMachine(), u"\\Device\\tessillink"));
}

struct BadNameCase {
    const char* what;
    std::string name;
};

void PrintTo(const BadNameCase& item, std::ostream* out) {
    *out << item.what;
}

class PortNameRefusal : public PortTest, public ::testing::WithParamInterface<BadNameCase> {};

TEST_P(PortNameRefusal, IsAnInvalidConfiguration) {
    // The bad name replaces the COM9 that SetUp wrote to the same node.
    SetValues({{"PortName", GetParam().name}});
    EXPECT_NE(Start(), STATUS_SUCCESS);
    // Every bad name ends with this last-error value. No link is made from the prefix with an
    // empty name.
    EXPECT_EQ(LastError(), 0xE0000001);
    EXPECT_FALSE(Exists(TheMachine(), u"\\DosDevices\\RoveDiroVOD"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, PortNameRefusal,
    ::testing::Values(BadNameCase{"Empty", ""}, BadNameCase{"Backslash", "..\\Device\\Null"},
                      BadNameCase{"Slash", "COM/9"}, BadNameCase{"Blank", "COM 9"},
                      BadNameCase{"ControlCharacter", std::string("COM\x01", 4)},
                      BadNameCase{"Tab", "COM\t9"}),
    [](const auto& info) { return std::string(info.param.what); });

// Devices of another driver under port device names, for the ports to step over.
class ForeignDevices {
public:
    // Creates a driver object of its own, so the devices added below belong to another driver than
    // the ports.
    explicit ForeignDevices(vsp::Machine& machine) : m_machine(machine) {
        EXPECT_EQ(machine.Io().CreateDriver(u"foreignports", u"", &Entry, &m_driver),
                  STATUS_SUCCESS);
    }
    // The devices are deleted before their driver is unloaded.
    ~ForeignDevices() {
        for (DEVICE_OBJECT* device : m_devices)
            IoDeleteDevice(device);
        if (m_driver != nullptr)
            m_machine.Io().UnloadDriver(m_driver);
    }
    // Builds \Device\VavADA followed by the decimal digits of the number, the same name a port
    // with that number would take, so the port driver finds the number in use.
    void Add(ULONG number) {
        std::u16string text = u"\\Device\\VavADA";
        for (char digit : std::to_string(number))
            text += static_cast<char16_t>(digit);
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, text.c_str());
        DEVICE_OBJECT* device = nullptr;
        ASSERT_EQ(IoCreateDevice(m_driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device),
                  STATUS_SUCCESS);
        m_devices.push_back(device);
    }

private:
    static NTSTATUS Entry(DRIVER_OBJECT*, UNICODE_STRING*) { return STATUS_SUCCESS; }

    vsp::Machine& m_machine;
    DRIVER_OBJECT* m_driver = nullptr;
    std::vector<DEVICE_OBJECT*> m_devices;
};

// Ports take the lowest device number that no device has: numbers of other ports, of other
// drivers' devices and of ports that went are told apart.
TEST_F(PortLifecycleTest, APortTakesTheFirstDeviceNumberNoDeviceHas) {
    // The foreign device takes number 1 before any port starts. The object is destroyed at the end
    // of the test body, before TearDown shuts the ports down.
    ForeignDevices foreign(TheMachine());
    foreign.Add(1);
    ASSERT_EQ(Start(), STATUS_SUCCESS); // 0
    std::vector<std::string> nodes;
    for (const char* name : {"COM8", "COM7", "COM6"}) {
        nodes.push_back(AddNode());
        SetValues(nodes.back(), {{"PortName", std::string(name)}});
        ASSERT_EQ(Start(nodes.back()), STATUS_SUCCESS) << name;
    }
    // 0, then 2, 3 and 4 around the foreign 1.
    for (const char16_t* name : {u"\\Device\\VavADA2", u"\\Device\\VavADA3", u"\\Device\\VavADA4"})
        EXPECT_TRUE(Exists(TheMachine(), name));
    EXPECT_FALSE(Exists(TheMachine(), u"\\Device\\VavADA5"));

    // Removing nodes[1], which is COM7 on number 3, frees that number, and the next port must fill
    // it instead of taking 5.
    ASSERT_EQ(TheMachine().Pnp().Run(vsp::PnpManager::Action::Remove, nodes[1]), STATUS_SUCCESS);
    EXPECT_FALSE(Exists(TheMachine(), u"\\Device\\VavADA3"));
    std::string again = AddNode();
    SetValues(again, {{"PortName", std::string("COM5")}});
    ASSERT_EQ(Start(again), STATUS_SUCCESS);
    EXPECT_TRUE(Exists(TheMachine(), u"\\Device\\VavADA3")) << "the gap is filled first";
    EXPECT_FALSE(Exists(TheMachine(), u"\\Device\\VavADA5"));
    HANDLE port = Open("COM5");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
}

TEST_F(PortLifecycleTest, NoPortStartsWhenEveryDeviceNumberIsTaken) {
    ForeignDevices foreign(TheMachine());
    // Numbers 1 up to kMaxPortDevices - 1 are taken, so only 0 stays free.
    for (ULONG number = 1; number < CPortDriver::kMaxPortDevices; ++number)
        foreign.Add(number);
    ASSERT_EQ(Start(), STATUS_SUCCESS); // 0, the last free number
    std::string second = AddNode();
    SetValues(second, {{"PortName", std::string("COM8")}});
    // No number is left for the second port, so its start fails and COM8 is never created.
    EXPECT_NE(Start(second), STATUS_SUCCESS);
    HANDLE port = Open("COM8");
    EXPECT_EQ(port, INVALID_HANDLE_VALUE);
    if (port != INVALID_HANDLE_VALUE)
        CloseHandle(port);
}

TEST_F(PortLifecycleTest, ANameThatIsTakenIsComNameInUse) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    std::string second = AddNode();
    SetValues(second, {{"PortName", std::string("COM9")}});
    EXPECT_NE(Start(second), STATUS_SUCCESS);
    // A second port asking for a name already in use fails with this separate last-error value.
    EXPECT_EQ(LastError(second), 0xE0000002);
    // The first port is untouched.
    EXPECT_EQ(LastError(), 0);
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
}

// Ports that the registry lists start at boot before the TCP/IP transport is ready; their
// workers start from the driver's binding handler when "\Device\Ip" is reported, on the
// booting thread. Ports whose start failed get none.
TEST_F(PortLifecycleTest, PortsStartedAtBootGetTheirWorkersWhenTheNetworkIsReady) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    std::string second = AddNode();
    // "COM 8" contains a blank, so this node fails its start with the invalid-name error.
    SetValues(second, {{"PortName", std::string("COM 8")}});
    EXPECT_NE(Start(second), STATUS_SUCCESS);
    // Only the COM9 port builds a pipeline. The count is cumulative, so 1 here means the failed
    // port built none.
    ASSERT_TRUE(WaitForPipeline(1));
    ShutdownAndCheck();

    Reboot();
    // The build counter survives the reboot, so 2 means exactly one more pipeline was built after
    // boot, for COM9.
    ASSERT_TRUE(WaitForPipeline(2)) << "the worker of COM9 started again";
    EXPECT_EQ(LastError(), 0);
    // The failed port keeps its error after the reboot.
    EXPECT_EQ(LastError(second), 0xE0000001);
    HANDLE port = Open("COM9", false);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, "again", 5, &written, nullptr));
    ASSERT_TRUE(Log().WaitFor("data", 1));
    EXPECT_EQ(Log().SentData(), ToBytes("again"));
    CloseHandle(port);
}

TEST_F(PortLifecycleTest, APortIsExclusiveAndItsIdentityIsOpaqueAndStable) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    HANDLE port = Open("COM9");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // A second open is refused both by the COM9 name and by the other link to the same device.
    EXPECT_EQ(Open("COM9"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open("RoveDiroVODCOM9"), INVALID_HANDLE_VALUE);

    ULONG first = 0;
    ULONG second = 0;
    // The identity is a 4-byte value that is nonzero and the same on every request. A 2-byte
    // buffer is refused with STATUS_BUFFER_TOO_SMALL.
    Result result = Control(port, IOCTL_VAVADAPORT_GET_HANDLE, nullptr, 0, &first, 4);
    EXPECT_EQ(result.status, STATUS_SUCCESS);
    EXPECT_EQ(result.information, 4u);
    Control(port, IOCTL_VAVADAPORT_GET_HANDLE, nullptr, 0, &second, 4);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, 0u);
    std::uint16_t tooSmall = 0;
    EXPECT_EQ(Control(port, IOCTL_VAVADAPORT_GET_HANDLE, nullptr, 0, &tooSmall, 2).status,
              STATUS_BUFFER_TOO_SMALL);
    CloseHandle(port);
}

TEST_F(PortLifecycleTest, WritesReachTheTransportInOrder) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    HANDLE port = Open("COM9", false);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port, "hello", 5, &written, nullptr));
    EXPECT_EQ(written, 5u);
    ASSERT_TRUE(WriteFile(port, " world", 6, &written, nullptr));
    // The transmitted character follows the two writes into the transport, so three data events
    // add up to "hello world!".
    ASSERT_TRUE(TransmitCommChar(port, '!'));
    ASSERT_TRUE(Log().WaitFor("data", 3));
    EXPECT_EQ(Log().SentData(), ToBytes("hello world!"));
    CloseHandle(port);
}

} // namespace
} // namespace mirel_test
