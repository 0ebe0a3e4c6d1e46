#pragma once
// VCOMM's state: the registered port drivers, their ports, and the ports programs hold open
// (CommPort). The communications layer above (the Win32 serial API on the 9x kinds) opens
// ports here and calls their functions through CommPort, never through the PortData itself, so
// that a driver that deregisters cannot be called afterwards.
//
// Concurrency: m_lock guards the drivers, the ports and the list of open ports; it is never
// held while a driver's procedure runs. Each CommPort has a reader-writer lock: calls into the
// port share it, its close takes it alone, so a close (by the program or by a driver that
// leaves) waits for the calls that run and no call starts after it.

#include "platform/vmm/vcomm.h"

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace vsp::vmm {

// The key where installations associate hardware IDs with port-driver files.
inline constexpr const char16_t* kPortDriversKey =
    u"System\\CurrentControlSet\\Services\\VxD\\VCOMM\\PortDrivers";

// One port a program opened.
class CommPort {
public:
    CommPort(PortData* data, DriverControlProcedure driver) : m_data(data), m_driver(driver) {}
    CommPort(const CommPort&) = delete;
    CommPort& operator=(const CommPort&) = delete;

    // Runs one port function with the port's PortData; FALSE with the port's error (IE_*) in
    // `error` when it fails, IE_HARDWARE when the port was closed or its driver is gone.
    BOOL Call(const std::function<BOOL(PortData*, const PortFunctions&)>& function,
              LONG* error = nullptr);
    // Closes the port through its PortClose (once); later calls fail.
    void Close();
    bool IsClosed();
    DriverControlProcedure Driver() const { return m_driver; }

private:
    std::shared_mutex m_calls; // shared by calls, alone by Close
    PortData* m_data;          // null once closed
    DriverControlProcedure m_driver;
};

class Vcomm {
public:
    Vcomm() = default;
    ~Vcomm() = default;
    Vcomm(const Vcomm&) = delete;
    Vcomm& operator=(const Vcomm&) = delete;

    bool RegisterDriver(DriverControlProcedure driverControl, const std::string& deviceFile);
    bool AddPort(ULONG_PTR dcRefData, PortOpenProcedure portOpen, const std::string& portName);
    bool DeregisterDriver(DriverControlProcedure driverControl);

    // Opens the port of that COM name for a program (names compare without regard to case):
    // loads its driver when needed, has the driver control its node, and calls its open
    // procedure. Null with the error (IE_*) when it cannot.
    std::shared_ptr<CommPort> Open(const std::string& portName, LONG* error);
    // Whether some registered or installable port has that name (the Win32 layer's choice
    // between VCOMM and the I/O manager).
    bool KnowsPort(const std::string& portName);

    // Ports still open go to `problems` and are closed.
    void Stop(std::vector<std::string>& problems);

private:
    struct Driver {
        DriverControlProcedure control;
        std::string deviceFile; // upper case
    };
    struct Port {
        std::string name;
        DEVNODE devnode;
        DriverControlProcedure driver;
        PortOpenProcedure open;
    };
    // A node of that name whose installed driver file is known.
    struct NodeOfPort {
        PortNode node;
        std::string deviceFile;
    };

    std::vector<NodeOfPort> InstalledPorts();
    // Asks the driver of `deviceFile` (loaded on demand) to control the node; false when no
    // driver could be had.
    bool InitializeNode(const NodeOfPort& port);

    std::mutex m_lock;
    std::vector<Driver> m_drivers;
    std::vector<Port> m_ports;
    std::vector<std::weak_ptr<CommPort>> m_open;
};

} // namespace vsp::vmm
