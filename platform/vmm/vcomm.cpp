// VCOMM's port-driver side: registration, ports, opens, deregistration, and the DCB mappings.

#include "platform/vmm/vcomm.h"

#include "platform/base/text.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/registry/registry.h"
#include "platform/vmm/vcomm_ports.h"
#include "platform/vmm/vmm.h"
#include "platform/vmm/vxd_loader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>

namespace vsp::vmm {

namespace {

// Hardware ID (upper case) -> device file (upper case), as installations wrote them.
std::map<std::string, std::string> PortDriverFiles() {
    // Each value under kPortDriversKey names a hardware ID and holds its device file; both are
    // upper-cased so lookups ignore case, non-string values are skipped, and a missing key gives
    // an empty map, so no node then has a driver file.
    std::map<std::string, std::string> files;
    Registry& registry = Kernel::Get().GetRegistry();
    Registry::KeyPtr key;
    if (registry.OpenKey(registry.HiveKey(Registry::Hive::LocalMachine), kPortDriversKey, key) !=
        RegistryStatus::Success)
        return files;
    std::u16string name;
    RegistryValue value;
    for (ULONG index = 0;
         registry.EnumerateValue(key, index, name, value) == RegistryStatus::Success; ++index)
        if (std::optional<std::u16string> file = value.AsString())
            files[ToUpperAnsi(ToAnsi(name))] = ToUpperAnsi(ToAnsi(*file));
    return files;
}

} // namespace

BOOL CommPort::Call(const std::function<BOOL(PortData*, const PortFunctions&)>& function,
                    LONG* error) {
    // Calls hold the lock shared, so several can run together, while Close, which takes it
    // exclusively, waits for them to return.
    std::shared_lock guard(m_calls);
    // After Close the port reports IE_HARDWARE without calling into the driver.
    if (m_data == nullptr) {
        if (error != nullptr)
            *error = IE_HARDWARE;
        return FALSE;
    }
    BOOL done = function(m_data, *m_data->PDfnFunctions);
    // The driver keeps its last error in the port data; it is read through an atomic reference
    // because the driver's own code may write it at the same time.
    if (!done && error != nullptr)
        *error = static_cast<LONG>(
            std::atomic_ref<ULONG>(m_data->dwLastError).load(std::memory_order_relaxed));
    return done;
}

void CommPort::Close() {
    std::unique_lock guard(m_calls);
    // A second Close does nothing.
    if (m_data == nullptr)
        return;
    PortData* data = m_data;
    // m_data is cleared before pPortClose runs, still under the exclusive lock, so no call can
    // start on a port being closed.
    m_data = nullptr;
    data->PDfnFunctions->pPortClose(data);
}

bool CommPort::IsClosed() {
    std::shared_lock guard(m_calls);
    return m_data == nullptr;
}

bool Vcomm::RegisterDriver(DriverControlProcedure driverControl, const std::string& deviceFile) {
    if (driverControl == nullptr || deviceFile.empty())
        return false;
    {
        std::lock_guard guard(m_lock);
        // A driver registers once: the same procedure, or the same device file compared without
        // case, is refused.
        for (const Driver& driver : m_drivers)
            if (driver.control == driverControl || driver.deviceFile == ToUpperAnsi(deviceFile))
                return false;
        m_drivers.push_back({driverControl, ToUpperAnsi(deviceFile)});
    }
    // Outside m_lock, each installed node that maps to this file gets DC_Initialize with its
    // devnode as reference data and its port name; the driver may answer through _VCOMM_Add_Port,
    // and AddPort takes m_lock.
    for (const NodeOfPort& port : InstalledPorts())
        if (port.deviceFile == ToUpperAnsi(deviceFile))
            driverControl(DC_Initialize, port.node.devnode, port.node.devnode, 0, 0,
                          port.node.portName.c_str());
    return true;
}

bool Vcomm::AddPort(ULONG_PTR dcRefData, PortOpenProcedure portOpen, const std::string& portName) {
    if (portOpen == nullptr || portName.empty())
        return false;
    // The reference data is the devnode that the DC_Initialize calls in this file hand to the
    // driver.
    DEVNODE devnode = static_cast<DEVNODE>(dcRefData);
    std::optional<std::string> deviceId = Vmm::Get().Configmg().DeviceIdOf(devnode);
    if (!deviceId)
        return false;
    std::lock_guard guard(m_lock);
    // The node's driver: the registered one that serves its hardware IDs.
    DriverControlProcedure owner = nullptr;
    std::map<std::string, std::string> files = PortDriverFiles();
    std::optional<DeviceNodeInfo> node = Kernel::Get().Pnp().Node(*deviceId);
    // Every hardware ID of the node is tried against every registered driver and the last match
    // wins; a node that has vanished has no IDs and so no owner.
    for (const std::string& hardwareId : node ? node->hardwareIds : std::vector<std::string>()) {
        auto file = files.find(ToUpperAnsi(hardwareId));
        for (const Driver& driver : m_drivers)
            if (file != files.end() && driver.deviceFile == file->second)
                owner = driver.control;
    }
    // A port is accepted only from a registered driver that serves the node, so one driver cannot
    // add ports for another driver's devices.
    if (owner == nullptr)
        return false;
    // A port with the same devnode or the same name, compared without case, is replaced, so a
    // repeated DC_Initialize updates its entry instead of adding one.
    auto existing = std::find_if(m_ports.begin(), m_ports.end(), [&](const Port& port) {
        return port.devnode == devnode || ToUpperAnsi(port.name) == ToUpperAnsi(portName);
    });
    if (existing != m_ports.end())
        *existing = {portName, devnode, owner, portOpen};
    else
        m_ports.push_back({portName, devnode, owner, portOpen});
    return true;
}

bool Vcomm::DeregisterDriver(DriverControlProcedure driverControl) {
    // Ports still open on the driver are gathered under the lock and closed after it, since Close
    // waits for running calls and then calls the driver's pPortClose.
    std::vector<std::shared_ptr<CommPort>> open;
    {
        std::lock_guard guard(m_lock);
        auto driver = std::find_if(m_drivers.begin(), m_drivers.end(),
                                   [&](const Driver& d) { return d.control == driverControl; });
        if (driver == m_drivers.end())
            return false;
        m_drivers.erase(driver);
        // The driver's ports go with it, so Open no longer finds them.
        std::erase_if(m_ports, [&](const Port& port) { return port.driver == driverControl; });
        for (std::weak_ptr<CommPort>& weak : m_open)
            if (std::shared_ptr<CommPort> port = weak.lock();
                port && port->Driver() == driverControl)
                open.push_back(std::move(port));
    }
    for (const std::shared_ptr<CommPort>& port : open)
        port->Close();
    return true;
}

std::vector<Vcomm::NodeOfPort> Vcomm::InstalledPorts() {
    std::vector<NodeOfPort> ports;
    std::map<std::string, std::string> files = PortDriverFiles();
    // Nodes without a PortName are skipped; the first hardware ID with a driver-file entry decides
    // the file, and the node is moved only just before the loop breaks.
    for (PortNode& node : Vmm::Get().Configmg().PortNodes()) {
        if (node.portName.empty())
            continue;
        for (const std::string& hardwareId : node.hardwareIds) {
            auto file = files.find(ToUpperAnsi(hardwareId));
            if (file != files.end()) {
                ports.push_back({std::move(node), file->second});
                break;
            }
        }
    }
    return ports;
}

bool Vcomm::InitializeNode(const NodeOfPort& port) {
    DriverControlProcedure control = nullptr;
    // At most two passes: the first looks for a registered driver and, when none has the node's
    // file, loads that file; the second looks again, because the driver registers while it loads.
    for (int attempt = 0; attempt < 2 && control == nullptr; ++attempt) {
        {
            std::lock_guard guard(m_lock);
            for (const Driver& driver : m_drivers)
                if (driver.deviceFile == port.deviceFile)
                    control = driver.control;
        }
        // A driver that is not loaded yet registers while it loads and controls its nodes then.
        if (control == nullptr && attempt == 0 &&
            Vmm::Get().Loader().Load(port.deviceFile, nullptr) != 0)
            return false;
    }
    if (control == nullptr)
        return false;
    // The devnode doubles as the reference data, which AddPort turns back into the node.
    control(DC_Initialize, port.node.devnode, port.node.devnode, 0, 0, port.node.portName.c_str());
    return true;
}

bool Vcomm::KnowsPort(const std::string& portName) {
    {
        std::lock_guard guard(m_lock);
        for (const Port& port : m_ports)
            if (ToUpperAnsi(port.name) == ToUpperAnsi(portName))
                return true;
    }
    for (const NodeOfPort& port : InstalledPorts())
        if (ToUpperAnsi(port.node.portName) == ToUpperAnsi(portName))
            return true;
    return false;
}

std::shared_ptr<CommPort> Vcomm::Open(const std::string& portName, LONG* error) {
    // Initializing the matching nodes first loads their driver if needed and lets it add the port
    // before the table is searched; a failure there shows up below as IE_BADID.
    for (const NodeOfPort& port : InstalledPorts())
        if (ToUpperAnsi(port.node.portName) == ToUpperAnsi(portName))
            InitializeNode(port);
    PortOpenProcedure open = nullptr;
    DriverControlProcedure driver = nullptr;
    std::string name;
    {
        std::lock_guard guard(m_lock);
        for (const Port& port : m_ports)
            if (ToUpperAnsi(port.name) == ToUpperAnsi(portName)) {
                open = port.open;
                driver = port.driver;
                name = port.name;
            }
    }
    // error must not be null: it is written on every failure.
    if (open == nullptr) {
        *error = IE_BADID;
        return nullptr;
    }
    LONG openError = 0;
    // The driver's open procedure runs without m_lock, for the system VM.
    PortData* data = open(name.c_str(), Get_Sys_VM_Handle(), &openError);
    if (data == nullptr) {
        *error = openError != 0 ? openError : IE_HARDWARE;
        return nullptr;
    }
    auto port = std::make_shared<CommPort>(data, driver);
    std::lock_guard guard(m_lock);
    // Expired entries are pruned on each open, which keeps m_open from growing with ports no
    // caller holds any more.
    std::erase_if(m_open, [](const std::weak_ptr<CommPort>& weak) { return weak.expired(); });
    m_open.push_back(port);
    return port;
}

void Vcomm::Stop(std::vector<std::string>& problems) {
    std::vector<std::shared_ptr<CommPort>> open;
    {
        std::lock_guard guard(m_lock);
        // Ports still held and not closed are what callers left open; their count goes into
        // problems, such as "VCOMM: 2 port(s) still open at shutdown", and each is closed after
        // the lock is released.
        for (std::weak_ptr<CommPort>& weak : m_open)
            if (std::shared_ptr<CommPort> port = weak.lock(); port && !port->IsClosed())
                open.push_back(std::move(port));
        m_open.clear();
    }
    if (!open.empty())
        problems.push_back("VCOMM: " + std::to_string(open.size()) +
                           " port(s) still open at shutdown");
    for (const std::shared_ptr<CommPort>& port : open)
        port->Close();
}

} // namespace vsp::vmm

namespace {

struct BaudIndex {
    ULONG index;
    ULONG rate;
};
// RateOf turns a CBR_ index found here into the rate paired with it.
constexpr BaudIndex kBaudIndexes[] = {
    {CBR_110, 110},   {CBR_300, 300},   {CBR_600, 600},     {CBR_1200, 1200},   {CBR_2400, 2400},
    {CBR_4800, 4800}, {CBR_9600, 9600}, {CBR_14400, 14400}, {CBR_19200, 19200}, {CBR_38400, 38400},
};

// A value that is no index in the table is taken as a rate already and passes through unchanged.
ULONG RateOf(ULONG baudRate) {
    for (const BaudIndex& entry : kBaudIndexes)
        if (entry.index == baudRate)
            return entry.rate;
    return baudRate;
}

// Win32 control modes and the ring-0 flags that carry them.
constexpr ULONG kControlEnable = 1;
// 0 is the disabled mode; the mappings test for it directly.
constexpr ULONG kControlHandshake = 2;

} // namespace

BOOL _VCOMM_Register_Port_Driver(DriverControlProcedure driverControl) {
    vsp::vmm::Vmm& vmm = vsp::vmm::Vmm::Get();
    // The device file is the one the loader is initializing during the call, so the driver is tied
    // to the file whose load made it register.
    return vmm.Comm().RegisterDriver(driverControl, vmm.Loader().InitializingFile()) ? TRUE : FALSE;
}

BOOL _VCOMM_Add_Port(ULONG_PTR dcRefData, PortOpenProcedure portOpen, const char* portName) {
    // A null name is refused here because building a std::string from a null pointer is undefined.
    if (portName == nullptr)
        return FALSE;
    return vsp::vmm::Vmm::Get().Comm().AddPort(dcRefData, portOpen, portName) ? TRUE : FALSE;
}

BOOL _VCOMM_Deregister_Port_Driver(DriverControlProcedure driverControl) {
    return vsp::vmm::Vmm::Get().Comm().DeregisterDriver(driverControl) ? TRUE : FALSE;
}

BOOL _VCOMM_Map_Ring0DCB_To_Win32(const _DCB* ring0, DCB* win32) {
    if (ring0 == nullptr || win32 == nullptr)
        return FALSE;
    *win32 = DCB{};
    // With the output zeroed just above, every Win32 field not set below is 0, and DCBlength must
    // hold the Win32 structure size.
    win32->DCBlength = sizeof(DCB);
    // The ring-0 rate goes through RateOf, so CBR_9600 becomes 9600 and a plain rate stays as it
    // is.
    win32->BaudRate = RateOf(ring0->BaudRate);
    ULONG bits = ring0->BitMask;
    win32->fBinary = (bits & DCB_BINARY) != 0;
    win32->fParity = (bits & DCB_PARITY) != 0;
    win32->fOutxCtsFlow = (bits & DCB_OUTX_CTS_FLOW) != 0;
    win32->fOutxDsrFlow = (bits & DCB_OUTX_DSR_FLOW) != 0;
    // Flow control wins over disable: with both DCB_DTR_FLOW and DCB_DTR_DISABLE the mode is
    // handshake, with neither it is enable.
    win32->fDtrControl = (bits & DCB_DTR_FLOW)      ? kControlHandshake
                         : (bits & DCB_DTR_DISABLE) ? 0
                                                    : kControlEnable;
    win32->fDsrSensitivity = (bits & DCB_DSR_SENSITIVITY) != 0;
    win32->fTXContinueOnXoff = (bits & DCB_TX_CONTINUE_ON_XOFF) != 0;
    win32->fOutX = (bits & DCB_OUTX) != 0;
    win32->fInX = (bits & DCB_INX) != 0;
    win32->fErrorChar = (bits & DCB_ERROR_CHAR) != 0;
    win32->fNull = (bits & DCB_NULL_STRIP) != 0;
    // RTS follows the same order as DTR.
    win32->fRtsControl = (bits & DCB_RTS_FLOW)      ? kControlHandshake
                         : (bits & DCB_RTS_DISABLE) ? 0
                                                    : kControlEnable;
    win32->fAbortOnError = (bits & DCB_ABORT_ON_ERROR) != 0;
    win32->XonLim = static_cast<USHORT>(ring0->XonLim);
    win32->XoffLim = static_cast<USHORT>(ring0->XoffLim);
    win32->ByteSize = ring0->ByteSize;
    win32->Parity = ring0->Parity;
    win32->StopBits = ring0->StopBits;
    win32->XonChar = ring0->XonChar;
    win32->XoffChar = ring0->XoffChar;
    win32->ErrorChar = ring0->ErrorChar;
    win32->EofChar = ring0->EofChar;
    // Only the first ring-0 event character has a Win32 counterpart.
    win32->EvtChar = ring0->EvtChar1;
    return TRUE;
}

BOOL _VCOMM_Map_Win32DCB_To_Ring0(const DCB* win32, _DCB* ring0) {
    if (win32 == nullptr || ring0 == nullptr)
        return FALSE;
    // For the control modes, 0 sets the disable flag and handshake the flow flag; enable, or any
    // other mode such as 3, sets neither, so it maps back as enable.
    ULONG bits = 0;
    auto set = [&bits](bool on, ULONG flag) {
        if (on)
            bits |= flag;
    };
    set(win32->fBinary, DCB_BINARY);
    set(win32->fParity, DCB_PARITY);
    set(win32->fOutxCtsFlow, DCB_OUTX_CTS_FLOW);
    set(win32->fOutxDsrFlow, DCB_OUTX_DSR_FLOW);
    set(win32->fDtrControl == 0, DCB_DTR_DISABLE);
    set(win32->fDtrControl == kControlHandshake, DCB_DTR_FLOW);
    set(win32->fDsrSensitivity, DCB_DSR_SENSITIVITY);
    set(win32->fTXContinueOnXoff, DCB_TX_CONTINUE_ON_XOFF);
    set(win32->fOutX, DCB_OUTX);
    set(win32->fInX, DCB_INX);
    set(win32->fErrorChar, DCB_ERROR_CHAR);
    set(win32->fNull, DCB_NULL_STRIP);
    set(win32->fRtsControl == 0, DCB_RTS_DISABLE);
    set(win32->fRtsControl == kControlHandshake, DCB_RTS_FLOW);
    set(win32->fAbortOnError, DCB_ABORT_ON_ERROR);
    // The caller's DCBLength survives the zeroing below; a length of 0 is replaced by the size of
    // _DCB.
    ULONG length = ring0->DCBLength != 0 ? ring0->DCBLength : sizeof(_DCB);
    *ring0 = _DCB{};
    ring0->DCBLength = length;
    // The rate is copied as it is, not turned back into a CBR_ index.
    ring0->BaudRate = win32->BaudRate;
    ring0->BitMask = bits;
    ring0->XonLim = win32->XonLim;
    ring0->XoffLim = win32->XoffLim;
    ring0->ByteSize = win32->ByteSize;
    ring0->Parity = win32->Parity;
    ring0->StopBits = win32->StopBits;
    ring0->XonChar = win32->XonChar;
    ring0->XoffChar = win32->XoffChar;
    ring0->ErrorChar = win32->ErrorChar;
    ring0->EofChar = win32->EofChar;
    ring0->EvtChar1 = win32->EvtChar;
    return TRUE;
}
