#pragma once
// A machine booted as Windows 98 with a virtual port: its device node in the Ports class with
// the hardware ID "*VSP", its settings in the node's hardware key, and the installation's
// association of "*VSP" with the port driver's device file, so that VCOMM loads mirel-9x when
// the port is first opened.

#include "platform/win32/comm.h"
#include "platform/win32/file.h"
#include "platform/win32/last_error.h"
#include "tests/support/machine_fixture.h"
#include "tools/dsemu/dsemu.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace mirel9x_test {

using Setting = std::variant<std::uint32_t, std::string>;

class Port9xTest : public vsp::test::MachineTest {
protected:
    vsp::MachineOptions MakeOptions() override;

    // The settings that send a port's traffic to `server`: its address and data port, its
    // transport, and commands in-band when it takes them so, else on its command port.
    static std::map<std::string, Setting> ServerSettings(const dsemu::Emulator& server);
    // Creates the port's node (once) and writes its settings; the node's instance ID.
    std::string MakePort(const std::string& name, const std::map<std::string, Setting>& settings);
    void SetValues(const std::string& instance, const std::map<std::string, Setting>& settings);
    std::uint32_t LastError(const std::string& instance);

    // Opens "\\.\<name>" the way an application opens a COM port.
    HANDLE Open(const std::string& name, DWORD flags = 0);
    // 9600 8N1 through the serial API.
    bool ApplyLine(HANDLE port);
    // Reads wait at most `milliseconds` in all.
    bool SetReadLimit(HANDLE port, DWORD milliseconds);
    // Writes `text`, then reads as many bytes back (within 10 s); what came back.
    std::string Echo(HANDLE port, const std::string& text);
};

} // namespace mirel9x_test
