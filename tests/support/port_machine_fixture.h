#pragma once
// A machine of a chosen kind as the product's setup leaves it for the port tools: the port
// driver's vsp.inf in the Windows folder, so that ports made by the tools install and start the
// real driver. With what the tools' tests read back: registry values, the device nodes of the
// virtual ports, SERIALCOMM, and a port opened as an application opens it.

#include "platform/win32/types.h"
#include "tests/support/machine_fixture.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vsp::test {

class PortMachineTest : public MachineTest {
protected:
    void SetUp() override;
    // The kind the machine boots as.
    virtual PlatformKind Kind() const { return PlatformKind::Windows2000; }
    MachineOptions MakeOptions() override;

public:
    // A value of HKEY_LOCAL_MACHINE\<keyPath>: its type and data.
    static std::optional<std::pair<DWORD, std::vector<BYTE>>> Value(const std::string& keyPath,
                                                                    const char* name);
    static std::optional<DWORD> Dword(const std::string& keyPath, const char* name);
    static std::optional<std::string> Sz(const std::string& keyPath, const char* name);
    static bool KeyExists(const std::string& keyPath);
    // Expects the device key of a port the tools just made with their defaults: every number
    // of the device key's list at its default, the name, the destination, and empty lists.
    static void ExpectNewPortKey(const std::string& keyPath, const std::string& portName,
                                 DWORD destinationIp, DWORD remoteDataPort);
    // "SYSTEM\CurrentControlSet\Enum\<id>" and its "\Device Parameters".
    static std::string NodeKey(const std::string& instanceId);
    static std::string DeviceKey(const std::string& instanceId);
    static bool SerialCommHas(const std::string& name);
    // The instance IDs of the "*VSP" device nodes.
    static std::vector<std::string> PortNodes();
    // Opens \\.\<name> as an application does; INVALID_HANDLE_VALUE with the last error.
    static HANDLE OpenAsApplication(const std::string& name);
    // Opens the port as an application, writes `bytes` and closes it again.
    static void WriteAsApplication(const std::string& name, const std::string& bytes);
    // The library's CoDeviceInstall as the co-installer of the Ports class, as the product's
    // setup registers it.
    static void RegisterPortsCoInstaller(const std::string& library);
};

} // namespace vsp::test
