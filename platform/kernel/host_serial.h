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

#include <map>
#include <memory>
#include <string>

namespace vsp {

class HostSerialPorts {
public:
    // Creates the driver and one device per entry ("COM5" -> "/dev/pts/7"); a name that is not
    // COM1 to COM256 is skipped. Call with the machine running.
    explicit HostSerialPorts(const std::map<std::string, std::string>& ports);
    // Removes the devices, their names and SERIALCOMM entries, and unloads the driver.
    ~HostSerialPorts();
    HostSerialPorts(const HostSerialPorts&) = delete;
    HostSerialPorts& operator=(const HostSerialPorts&) = delete;

    // The ports that were created, as "COMn".
    std::map<std::string, std::string> Ports() const { return m_created; }

    struct Driver;

private:
    std::unique_ptr<Driver> m_driver;
    std::map<std::string, std::string> m_created;
};

} // namespace vsp
