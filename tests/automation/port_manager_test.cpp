// PortManager and VSPort through late binding, as a script uses them, with the real port
// driver and device servers on loopback.

#include "platform/kernel/rtl.h"
#include "platform/net/policy.h"
#include "platform/net/socket.h"
#include "platform/registry/types.h"
#include "platform/win32/call_faults.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"
#include "tests/automation/portman_fixture.h"
#include "tests/support/device_server.h"

#include <gmock/gmock.h>

namespace portman_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vsp::test::ReceivedData;
using namespace std::chrono_literals;

// Busy-port texts are compared in full, including their trailing help reference, so any change to
// the library's wording fails the tests that use them.
constexpr char kBusyText[] =
    "This VSP is currently opened by another application. Port properties cannot be altered at "
    "this time. ~More info...|Hvsp_msg_vsp_in_use.htm~";
constexpr char kBusyDeleteText[] =
    "This VSP is currently opened by another application and cannot be deleted. ~More "
    "info...|Hvsp_msg_vsp_in_use.htm~";

// Upper-case hex, two digits per byte and no separators: bytes {0x2A, 0x00} give "2A00". Three
// characters plus a NUL fit part.
std::string Hex(const std::vector<BYTE>& bytes) {
    std::string text;
    for (BYTE byte : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X", byte);
        text += part;
    }
    return text;
}

class PortManagerTest : public PortManTest {};

// What a script does most: it adds a port and passes the data port as text ("4001").
TEST_F(PortManagerTest, AddedPortStartsAndCarriesDataToTheDeviceServer) {
    dsemu::Config settings;
    // A loopback address of its own lets this server take the fixed data port 4001 without
    // clashing with other servers.
    settings.ip = vsp::test::UniqueLoopback();
    settings.dataPort = 4001; // on the server's own address, so no other test holds it
    dsemu::Emulator server(settings);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;

    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> config =
        Config(manager.Get(),
               {{u"Address", Variant(vsp::Utf16(settings.ip))}, {u"Port", Variant(u"4001")}});
    CallResult added = Call(manager.Get(), u"Add", DISPATCH_METHOD, {Variant(config.Get())});
    ASSERT_EQ(added.result, S_OK) << added.description;
    // No name was given, so Add picks one and writes it back into the config object the caller
    // passed.
    EXPECT_EQ(Text(Get(config.Get(), u"Name")), "COM1"); // the first free name, told back
    ASSERT_EQ(PortNodes(), std::vector<std::string>{"ROOT\\*VSP\\0000"});

    // The device key holds every value with its type.
    std::string key = DeviceKey("ROOT\\*VSP\\0000");
    // The address is parsed to its numeric form because the device key stores it as a number.
    std::uint32_t ip = 0;
    vsp::net::ParseAddress(settings.ip, &ip);
    ExpectNewPortKey(key, "COM1", ip, 4001);
    EXPECT_EQ(Sz(NodeKey("ROOT\\*VSP\\0000"), "FriendlyName"), "Virtual Serial Port (COM1)");
    auto hardwareId = Value(NodeKey("ROOT\\*VSP\\0000"), "HardwareID");
    ASSERT_TRUE(hardwareId);
    EXPECT_EQ(hardwareId->first, REG_MULTI_SZ);
    EXPECT_EQ(Hex(hardwareId->second), "2A565350000000"); // 7 bytes: "*VSP" and its NULs
    EXPECT_TRUE(SerialCommHas("COM1"));

    WriteAsApplication("COM1", "hello");
    // Waits up to 10 seconds for the 5 bytes of "hello" on the UDP data channel.
    ASSERT_TRUE(server.WaitForBytes(dsemu::Channel::DataUdp, dsemu::Direction::Received, 5, 10s));
    EXPECT_EQ(ReceivedData(server), "hello");

    // A lower-case name finds the port, so the name lookup ignores case.
    ComPtr<IDispatch> byName = Object(Get(manager.Get(), u"Item", {Variant(u"com1")}));
    ComPtr<IDispatch> byPosition = Object(Get(manager.Get(), u"Item", {Variant(0)}));
    ASSERT_TRUE(byName);
    // Pointer equality shows that name, position and the Add result all give one object.
    EXPECT_EQ(byName.Get(), byPosition.Get()); // one port object while it is held
    EXPECT_EQ(Object(added.value).Get(), byName.Get());
    EXPECT_EQ(Number(Get(byName.Get(), u"LastError")), 0);
}

TEST_F(PortManagerTest, ItemResolvesEachKindOfIndex) {
    // COM5 and COM6 are added in that order and sit at positions 0 and 1.
    ComPtr<IDispatch> manager = CreateManager();
    for (const char16_t* name : {u"COM5", u"COM6"})
        ASSERT_EQ(Call(manager.Get(), u"Add", DISPATCH_METHOD,
                       {Variant(Config(manager.Get(), {{u"Name", Variant(name)}}).Get())})
                      .result,
                  S_OK);
    ComPtr<IDispatch> own = Object(Get(manager.Get(), u"Item", {Variant(1)}));
    ComPtr<IDispatch> otherManager = CreateManager();
    // A port object from a second manager, at the same position, to check that Item tells managers
    // apart.
    ComPtr<IDispatch> foreign = Object(Get(otherManager.Get(), u"Item", {Variant(1)}));
    ASSERT_TRUE(own && foreign);

    struct IndexCase {
        const char* name;
        Variant index;
        const char* port; // null: E_INVALIDARG
    };
    // Position 2 equals the count and is out of range. Text that reads as a number is taken as a
    // position, and any other text as a name.
    const IndexCase cases[] = {
        {"number", Variant(0), "COM5"},
        {"last number", Variant(1), "COM6"},
        {"count", Variant(2), nullptr},
        {"negative", Variant(-1), nullptr},
        {"text number", Variant(u"1"), "COM6"},
        {"name in other case", Variant(u"cOm6"), "COM6"},
        {"unknown name", Variant(u"COM9"), nullptr},
        {"own port object", Variant(own.Get()), "COM6"},
        {"another manager's port", Variant(foreign.Get()), nullptr},
        {"empty (converts to position 0)", Variant(), "COM5"},
    };
    for (const IndexCase& c : cases) {
        CallResult item = Call(manager.Get(), u"Item", DISPATCH_PROPERTYGET, {c.index});
        // A rejected index makes Invoke return DISP_E_EXCEPTION with E_INVALIDARG as the
        // exception's code.
        if (c.port == nullptr) {
            EXPECT_EQ(item.result, DISP_E_EXCEPTION) << c.name;
            EXPECT_EQ(item.failure, E_INVALIDARG) << c.name;
            continue;
        }
        ASSERT_EQ(item.result, S_OK) << c.name;
        ComPtr<IDispatch> config = Object(Get(Object(item.value).Get(), u"Config"));
        EXPECT_EQ(Text(Get(config.Get(), u"Name")), c.port) << c.name;
    }
}

// A port that an older state named "0" (a name no script can give any more) takes a change of
// its settings that keeps its name; the port at the position its name reads as is not touched.
TEST_F(PortManagerTest, APortNamedWithDigitsByAnOlderStateTakesChangesThatKeepItsName) {
    ComPtr<IDispatch> manager = CreateManager();
    // COM3 goes to node 0000 and COM9 to node 0001.
    for (const char16_t* name : {u"COM3", u"COM9"})
        ASSERT_EQ(Call(manager.Get(), u"Add", DISPATCH_METHOD,
                       {Variant(Config(manager.Get(), {{u"Name", Variant(name)}}).Get())})
                      .result,
                  S_OK);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, DeviceKey("ROOT\\*VSP\\0001").c_str(), 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    // Renames node 0001 to "0" directly in the registry; the 2 bytes are the digit and its NUL.
    // ReenumeratePorts then makes the manager read it back.
    ASSERT_EQ(RegSetValueExA(key, "PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>("0"), 2),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(Call(manager.Get(), u"ReenumeratePorts", DISPATCH_METHOD).result, S_OK);
    const std::string com3Key = DeviceKey("ROOT\\*VSP\\0000");
    // COM3's MaxLength is kept, even when absent, to prove later that the change to "0" left COM3
    // alone.
    const std::optional<DWORD> com3Length = Dword(com3Key, "MaxLength");

    // Position 1 holds the port now named "0". Its name reads as position 0, which is COM3, and
    // the checks below show COM3 is untouched.
    ComPtr<IDispatch> old = Object(Get(manager.Get(), u"Item", {Variant(1)}));
    ComPtr<IDispatch> changed = Object(Get(old.Get(), u"Config"));
    ASSERT_EQ(Text(Get(changed.Get(), u"Name")), "0");
    ASSERT_EQ(Put(changed.Get(), u"MaxLength", Variant(20)).result, S_OK);
    EXPECT_EQ(Put(old.Get(), u"Config", Variant(changed.Get())).result, S_OK);
    EXPECT_EQ(Dword(DeviceKey("ROOT\\*VSP\\0001"), "MaxLength"), 20u);
    EXPECT_EQ(Sz(DeviceKey("ROOT\\*VSP\\0001"), "PortName"), "0");
    EXPECT_EQ(Dword(com3Key, "MaxLength"), com3Length);
    EXPECT_EQ(Sz(com3Key, "PortName"), "COM3");
    // A new name of digits is refused as ever.
    EXPECT_EQ(Put(changed.Get(), u"Name", Variant(u"7")).failure, E_INVALIDARG);
}

TEST_F(PortManagerTest, LockedReloadSendsTrafficToTheNewDataPortOnly) {
    // Echo is off, so the server only counts what it receives.
    std::unique_ptr<dsemu::Emulator> server = vsp::test::StartDeviceServer({.echo = false});
    ASSERT_NE(server, nullptr);
    std::string ip = server->Configuration().ip;
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> config =
        Config(manager.Get(), {{u"Name", Variant(u"COM3")},
                               {u"Address", Variant(vsp::Utf16(ip))},
                               {u"Port", Variant(static_cast<LONG>(server->Snapshot().dataPort))}});
    ComPtr<IDispatch> port = Object(Get(manager.Get(), u"Add", {Variant(config.Get())}));
    ASSERT_TRUE(port);
    WriteAsApplication("COM3", "one");
    // The first write reaches the original data port; 3 bytes are the three letters of "one".
    ASSERT_TRUE(server->WaitForBytes(dsemu::Channel::DataUdp, dsemu::Direction::Received, 3, 10s));

    // A second UDP port on the server's address that will receive after the change.
    SecondDataPort newPort(ip);
    ASSERT_NE(newPort.Port(), 0);

    // LockPort read as a property returns whether the lock was taken.
    EXPECT_EQ(Get(port.Get(), u"LockPort").Get()->boolVal, VARIANT_TRUE);
    HANDLE refused = OpenAsApplication("COM3");
    EXPECT_EQ(refused, INVALID_HANDLE_VALUE); // locked against applications
    ComPtr<IDispatch> changed = Object(Get(port.Get(), u"Config"));
    ASSERT_EQ(Put(changed.Get(), u"Port", Variant(static_cast<LONG>(newPort.Port()))).result, S_OK);
    ASSERT_EQ(Put(port.Get(), u"Config", Variant(changed.Get())).result, S_OK);
    EXPECT_EQ(Dword(DeviceKey("ROOT\\*VSP\\0000"), "RemoteDataPort"), newPort.Port());
    // UnlockPort read as a property returns nothing, VT_EMPTY.
    EXPECT_EQ(Get(port.Get(), u"UnlockPort").Get()->vt, VT_EMPTY);

    WriteAsApplication("COM3", "two");
    EXPECT_EQ(newPort.Next(), "two");
    // The old port still holds only the bytes from before the lock.
    EXPECT_EQ(ReceivedData(*server), "one"); // nothing more reached the old port
}

TEST_F(PortManagerTest, ConfigPutWhileAnApplicationHoldsThePortIsRefused) {
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> port =
        Object(Get(manager.Get(), u"Add",
                   {Variant(Config(manager.Get(), {{u"Name", Variant(u"COM4")}}).Get())}));
    ASSERT_TRUE(port);
    HANDLE application = OpenAsApplication("COM4");
    ASSERT_NE(application, INVALID_HANDLE_VALUE);
    ComPtr<IDispatch> changed = Object(Get(port.Get(), u"Config"));
    // Only the port's Config put is under test, so the result of this put on the detached config
    // object is not checked.
    Put(changed.Get(), u"Port", Variant(2002));
    CallResult put = Put(port.Get(), u"Config", Variant(changed.Get()));
    EXPECT_EQ(put.result, DISP_E_EXCEPTION);
    EXPECT_EQ(put.failure, E_FAIL);
    EXPECT_EQ(put.source, "Ombrel.PortManager.1");
    EXPECT_EQ(put.description, kBusyText);
    // 1001 is the data port a port gets when its config sets none, so the refused put stored
    // nothing.
    EXPECT_EQ(Dword(DeviceKey("ROOT\\*VSP\\0000"), "RemoteDataPort"), 1001u); // unchanged
    CloseHandle(application);
}

// A UDP port of the host that nothing holds when the test picks it (0 when none could be had).
LONG FreeUdpPort() {
    // The SecondDataPort is a temporary destroyed at the end of this statement, so the number is
    // free only as of this moment.
    return SecondDataPort("127.0.0.1").Port();
}

// A port that listens on a data port of its own choosing holds it: a Config put of another port
// or an Add that would listen on it too would stop one of the two at the next boot, and is
// refused with the reason before anything is stored. The same number over TCP is another port.
TEST_F(PortManagerTest, AChangeThatTakesAnotherPortsDataPortIsRefusedBeforeItIsStored) {
    ComPtr<IDispatch> manager = CreateManager();
    LONG listening = FreeUdpPort();
    ASSERT_NE(listening, 0);
    ComPtr<IDispatch> com3 =
        Object(Get(manager.Get(), u"Add",
                   {Variant(Config(manager.Get(), {{u"Name", Variant(u"COM3")}}).Get())}));
    ComPtr<IDispatch> com4 =
        Object(Get(manager.Get(), u"Add",
                   {Variant(Config(manager.Get(), {{u"Name", Variant(u"COM4")},
                                                   {u"RoutingMode", Variant(0)},
                                                   {u"ListeningPort", Variant(listening)}})
                                .Get())}));
    ASSERT_TRUE(com3 && com4);
    // COM4 started without error, so it really holds the listening port.
    ASSERT_EQ(Number(Get(com4.Get(), u"LastError")), 0);
    const std::string refusal = "COM4 listens on UDP port " + std::to_string(listening) +
                                " already; give this port another listening port, or 0 for any";
    const std::string com3Key = DeviceKey("ROOT\\*VSP\\0000");
    const std::optional<DWORD> maxLength = Dword(com3Key, "MaxLength");

    ComPtr<IDispatch> changed = Object(Get(com3.Get(), u"Config"));
    // Routing mode 1 and a MaxLength of 9 ride along with the clashing listening port, so the
    // checks below can show that none of them was stored.
    for (const auto& [name, value] : {std::pair{u"RoutingMode", 1}, std::pair{u"MaxLength", 9}})
        ASSERT_EQ(Put(changed.Get(), name, Variant(value)).result, S_OK);
    ASSERT_EQ(Put(changed.Get(), u"ListeningPort", Variant(listening)).result, S_OK);
    CallResult put = Put(com3.Get(), u"Config", Variant(changed.Get()));
    EXPECT_EQ(put.result, DISP_E_EXCEPTION);
    EXPECT_EQ(put.failure, E_FAIL);
    EXPECT_EQ(put.source, "Ombrel.PortManager.1");
    EXPECT_EQ(put.description, refusal);
    // 2 is the routing mode COM3 was added with; it and MaxLength are unchanged.
    EXPECT_EQ(Dword(com3Key, "RoutingMode"), 2u);
    EXPECT_EQ(Dword(com3Key, "MaxLength"), maxLength);

    // An Add that would listen on the same UDP port is refused the same way, before any node or
    // SERIALCOMM entry exists.
    CallResult added = Call(manager.Get(), u"Add", DISPATCH_METHOD,
                            {Variant(Config(manager.Get(), {{u"Name", Variant(u"COM5")},
                                                            {u"RoutingMode", Variant(1)},
                                                            {u"ListeningPort", Variant(listening)}})
                                         .Get())});
    EXPECT_EQ(added.result, DISP_E_EXCEPTION);
    EXPECT_EQ(added.description, refusal);
    EXPECT_EQ(Number(Get(manager.Get(), u"Count")), 2);
    EXPECT_FALSE(KeyExists(NodeKey("ROOT\\*VSP\\0002")));
    EXPECT_FALSE(SerialCommHas("COM5"));
    // The refusals disturb neither running port.
    EXPECT_EQ(Number(Get(com3.Get(), u"LastError")), 0);
    EXPECT_EQ(Number(Get(com4.Get(), u"LastError")), 0);

    // Moving COM3 to transport 1 puts its listening port on another protocol, so the same number
    // no longer clashes and the put is stored.
    ASSERT_EQ(Put(changed.Get(), u"TransportProtocol", Variant(1)).result, S_OK);
    EXPECT_EQ(Put(com3.Get(), u"Config", Variant(changed.Get())).result, S_OK);
    EXPECT_EQ(Dword(com3Key, "LocalDataPort"), static_cast<DWORD>(listening));

    // Two ports that an older state left on one data port: a change that keeps it takes nothing
    // from the other, and is stored.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, com3Key.c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    // Forces COM3 back to UDP behind the manager, so both ports sit on one UDP listening port as
    // an older state could leave them.
    const DWORD udp = 0;
    RegSetValueExA(key, "TransportProtocol", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&udp),
                   sizeof udp);
    RegCloseKey(key);
    // A fresh Config read picks up the forced value, so this change keeps the shared port and
    // alters only MaxLength.
    ComPtr<IDispatch> kept = Object(Get(com3.Get(), u"Config"));
    ASSERT_EQ(Put(kept.Get(), u"MaxLength", Variant(12)).result, S_OK);
    EXPECT_EQ(Put(com3.Get(), u"Config", Variant(kept.Get())).result, S_OK);
    EXPECT_EQ(Dword(com3Key, "MaxLength"), 12u);
}

TEST_F(PortManagerTest, RemovingABusyPortChangesNothingUntilTheApplicationCloses) {
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> port =
        Object(Get(manager.Get(), u"Add",
                   {Variant(Config(manager.Get(), {{u"Name", Variant(u"COM7")}}).Get())}));
    ASSERT_TRUE(port);
    HANDLE application = OpenAsApplication("COM7");
    ASSERT_NE(application, INVALID_HANDLE_VALUE);
    // Removing a port an application holds is refused with the busy text, leaving the count, the
    // SERIALCOMM entry and the node as they were.
    CallResult busy = Call(manager.Get(), u"Remove", DISPATCH_METHOD, {Variant(u"COM7")});
    EXPECT_EQ(busy.result, DISP_E_EXCEPTION);
    EXPECT_EQ(busy.description, kBusyDeleteText);
    EXPECT_EQ(Number(Get(manager.Get(), u"Count")), 1);
    EXPECT_TRUE(SerialCommHas("COM7"));
    EXPECT_TRUE(KeyExists(NodeKey("ROOT\\*VSP\\0000")));
    CloseHandle(application);

    ASSERT_EQ(Call(manager.Get(), u"Remove", DISPATCH_METHOD, {Variant(u"COM7")}).result, S_OK);
    EXPECT_EQ(Number(Get(manager.Get(), u"Count")), 0);
    EXPECT_FALSE(KeyExists(NodeKey("ROOT\\*VSP\\0000")));
    EXPECT_FALSE(SerialCommHas("COM7"));
    // After the removal the name no longer opens, and the error is file-not-found.
    EXPECT_EQ(OpenAsApplication("COM7"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The port object a client kept answers every member with E_FAIL.
    for (const char16_t* member : {u"Config", u"LastError", u"Subst", u"LockPort"}) {
        // Both method and property-get flags are passed, so properties and methods are tried
        // alike.
        CallResult gone = Call(port.Get(), member, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
        EXPECT_EQ(gone.result, DISP_E_EXCEPTION) << vsp::Utf8(member);
        EXPECT_EQ(gone.failure, E_FAIL) << vsp::Utf8(member);
    }
}

// A removal that the system refuses after the busy check keeps the port as it was, its
// SERIALCOMM entry included.
TEST_F(PortManagerTest, ARefusedRemovalKeepsThePortAndItsSerialEntry) {
    ComPtr<IDispatch> manager = CreateManager();
    ASSERT_EQ(Call(manager.Get(), u"Add", DISPATCH_METHOD,
                   {Variant(Config(manager.Get(), {{u"Name", Variant(u"COM8")}}).Get())})
                  .result,
              S_OK);
    ASSERT_TRUE(SerialCommHas("COM8"));
    // The injected failure hits the class installer's removal step, after the busy check has
    // passed.
    vsp::InjectCallFailure("SetupDiCallClassInstaller(DIF_REMOVE)", ERROR_GEN_FAILURE);
    CallResult refused = Call(manager.Get(), u"Remove", DISPATCH_METHOD, {Variant(u"COM8")});
    // Cleared at once so the checks below and the teardown run without the fault.
    vsp::ClearCallFailures();
    EXPECT_EQ(refused.result, DISP_E_EXCEPTION);
    // 0x1f is the injected ERROR_GEN_FAILURE.
    EXPECT_THAT(
        refused.description,
        StartsWith("The VSP could not be deleted (SetupDiCallClassInstaller(DIF_REMOVE) "
                   "failed). Contact software vendor if the problem persists (0x0000001f)"));
    EXPECT_EQ(Number(Get(manager.Get(), u"Count")), 1);
    EXPECT_TRUE(SerialCommHas("COM8"));
    EXPECT_TRUE(KeyExists(NodeKey("ROOT\\*VSP\\0000")));
    // The port still opens, so the failed removal left it running.
    HANDLE application = OpenAsApplication("COM8");
    EXPECT_NE(application, INVALID_HANDLE_VALUE) << "the port still runs";
    CloseHandle(application);
}

TEST_F(PortManagerTest, LocksCountAndTheLastUnlockFreesThePort) {
    ComPtr<IDispatch> manager = CreateManager();
    ComPtr<IDispatch> port =
        Object(Get(manager.Get(), u"Add",
                   {Variant(Config(manager.Get(), {{u"Name", Variant(u"COM2")}}).Get())}));
    ASSERT_TRUE(port);
    // Two locks need two unlocks: after the first unlock the port still refuses applications.
    EXPECT_EQ(Get(port.Get(), u"LockPort").Get()->boolVal, VARIANT_TRUE);
    EXPECT_EQ(Get(port.Get(), u"LockPort").Get()->boolVal, VARIANT_TRUE);
    EXPECT_EQ(Call(port.Get(), u"UnlockPort", DISPATCH_METHOD).result, S_OK);
    EXPECT_EQ(OpenAsApplication("COM2"), INVALID_HANDLE_VALUE); // still locked
    EXPECT_EQ(Call(port.Get(), u"UnlockPort", DISPATCH_METHOD).result, S_OK);
    HANDLE application = OpenAsApplication("COM2");
    ASSERT_NE(application, INVALID_HANDLE_VALUE);
    // A third unlock, with no lock left, returns S_FALSE.
    EXPECT_EQ(Call(port.Get(), u"UnlockPort", DISPATCH_METHOD).result, S_FALSE);
    // While the application holds it, a lock is refused (not locked, no failure).
    CallResult refused = Call(port.Get(), u"LockPort", DISPATCH_METHOD);
    // A lock refused because an application holds the port succeeds as a call and returns
    // VARIANT_FALSE.
    EXPECT_EQ(refused.result, S_OK);
    EXPECT_EQ(refused.value.Get()->boolVal, VARIANT_FALSE);
    CloseHandle(application);
}

TEST_F(PortManagerTest, RemoveAllRemovesEveryPortButABusyOne) {
    ComPtr<IDispatch> manager = CreateManager();
    for (const char16_t* name : {u"COM5", u"COM6", u"COM7"})
        ASSERT_EQ(Call(manager.Get(), u"Add", DISPATCH_METHOD,
                       {Variant(Config(manager.Get(), {{u"Name", Variant(name)}}).Get())})
                      .result,
                  S_OK);
    HANDLE application = OpenAsApplication("COM6");
    ASSERT_NE(application, INVALID_HANDLE_VALUE);
    // S_FALSE reports a partial removal: COM5 and COM7 go, and COM6, held open, stays at position
    // 0.
    EXPECT_EQ(Call(manager.Get(), u"RemoveAll", DISPATCH_METHOD).result, S_FALSE);
    EXPECT_EQ(Number(Get(manager.Get(), u"Count")), 1);
    ComPtr<IDispatch> left = Object(Get(manager.Get(), u"Item", {Variant(0)}));
    EXPECT_EQ(Text(Get(Object(Get(left.Get(), u"Config")).Get(), u"Name")), "COM6");
    CloseHandle(application);
    // Once the application closes, RemoveAll removes the last port and returns S_OK.
    EXPECT_EQ(Call(manager.Get(), u"RemoveAll", DISPATCH_METHOD).result, S_OK);
    EXPECT_TRUE(PortNodes().empty());
}

} // namespace
} // namespace portman_test
