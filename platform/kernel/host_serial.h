#pragma once
// The machine's standard serial ports (COM1, COM2, ...) backed by serial devices of the host or
// pseudo-terminals: MachineOptions::hostSerialPorts maps "COMn" to a host path. Each becomes a
// small serial driver's device \Device\Serial<k> with the DOS name COMn and its SERIALCOMM
// entry, so the serial communications API (platform/win32/comm.h) works on it unchanged.
//
// A port opens its host device at the first (exclusive) open and closes it with the last
// handle. Reads follow the serial time-outs; writes go straight to the host device; line
// settings become the host device's terminal settings where the host device has them (a
// pseudo-terminal ignores baud rate and modem lines). Waits on line events (WaitCommEvent) and
// the XOFF counter are not offered (STATUS_INVALID_DEVICE_REQUEST).
//
// A path written "pty:" or "pty:LINK" gives the port a pseudo-terminal of its own, made at each
// boot: the machine's port is its master side, and its other side (/dev/pts/N) is for a program
// of the host, the cable's other end. LINK, when given, becomes a symbolic link to that side
// while the machine runs, so that the other program finds it under one name at every boot. The
// machine holds the other side open too, so the line stays up between that program's opens.

#include "platform/kernel/ntddk.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vsp {

// The start of a path that asks for a pseudo-terminal of the port's own.
inline constexpr std::string_view kPseudoTerminalPath = "pty:";

// "COM1" to "COM256", any case, as the canonical upper-case name; empty for anything else
// ("COM0", "COM01", "LPT1").
std::string CanonicalComName(const std::string& name);

class HostSerialPorts {
public:
    // Creates the driver and one device per entry ("COM5" -> "/dev/pts/7"); a name that is not
    // COM1 to COM256 is skipped. Call with the machine running.
    explicit HostSerialPorts(const std::map<std::string, std::string>& ports);
    // Removes the devices, their names and SERIALCOMM entries, and unloads the driver.
    ~HostSerialPorts();
    HostSerialPorts(const HostSerialPorts&) = delete;
    HostSerialPorts& operator=(const HostSerialPorts&) = delete;

    // The ports that were created, as "COMn", each with its host device: for a port of its own
    // pseudo-terminal, the pseudo-terminal's other side (/dev/pts/N).
    std::map<std::string, std::string> Ports() const { return m_created; }
    // Why a port given was not created, one line each ("COM3: cannot open ...").
    const std::vector<std::string>& Problems() const { return m_problems; }

    // The device manager's state change of a port's node ("ROOT\HOSTSERIAL\0000", any case),
    // as the system's own serial driver takes it: disabled, the port's COM name is withdrawn
    // (a virtual port may take it) and its node's ConfigFlags say so; enabled, the name is
    // back. STATUS_NO_SUCH_DEVICE for a node that is not one of these ports; STATUS_DEVICE_BUSY
    // for a disable while an application holds the port open.
    bool Serves(const std::string& instanceId) const;
    NTSTATUS SetEnabled(const std::string& instanceId, bool enabled);

    struct Driver;

private:
    std::unique_ptr<Driver> m_driver;
    std::map<std::string, std::string> m_created;
    std::vector<std::string> m_problems;
};

} // namespace vsp
