// Opening and closing a port by an application (or by a tool through its configuration door).
// A close waits, as a serial port's does, for what the application wrote to go out: the close's
// work item sends the writes still queued, the partial packet and, over TCP, lets the device
// server take everything before the connection ends; all within the close's bound, after which
// what did not go is reported and the close returns.
#include "driver/core/monitor/monitor_record.h"
#include "driver/core/pipeline/connection.h"
#include "driver/mirel/port_device.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Beyond the close's bound, a close waits this much longer for the worker to report.
constexpr std::uint32_t kCloseWaitSlack = 1000;
// The port's write time-outs make a close's bound at most this long.
constexpr std::uint32_t kLongestCloseDrain = 600000;

void PortOpenedItem(CConnection* connection, void*) {
    if (connection != nullptr && connection->Transport() != nullptr)
        connection->Transport()->OnPortOpened();
}

} // namespace

void CPortDevice::PortClosedItem(CConnection* connection, void* argument) {
    auto* port = static_cast<CPortDevice*>(argument);
    if (connection != nullptr) {
        // The writes the application queued before it closed go first, without the items
        // queued behind this one (a new open among them).
        port->DrainWriteQueue(*connection, QueuedItems::Leave);
        connection->ClosePort(*port, port->m_closeDeadline.At());
    }
    port->m_closeDone.Signal();
}

std::uint32_t CPortDevice::CloseDrainTime() {
    SERIAL_TIMEOUTS timeouts{};
    {
        CSpinLockGuard port(m_portLock);
        timeouts = m_serial.timeouts;
    }
    std::uint32_t writeTime = std::min(timeouts.WriteTotalTimeoutConstant, kLongestCloseDrain);
    return std::max(kCloseDrainTime, writeTime);
}

void CPortDevice::LogDataNotDelivered(const UndeliveredData& lost) {
    // An entry holds little text: the counts go in its dump data, as the monitor record has
    // them (bytes not sent, bytes unconfirmed when the port reset the connection, bytes sent
    // on connections the device server reset, bytes sent on connections TCP gave up;
    // little-endian). The text must fit what is left
    // of the entry, or the whole entry is dropped: a port name too long for it is cut.
    std::uint32_t counts[] = {lost.notSent, lost.unconfirmed, lost.resetByPeer, lost.givenUp};
    constexpr std::size_t kTextRoom =
        (ERROR_LOG_MAXIMUM_SIZE - sizeof(IO_ERROR_LOG_PACKET) - sizeof(counts)) / sizeof(WCHAR) - 1;
    constexpr std::string_view kWhat = ": data not delivered at close";
    static_assert(kWhat.size() + 8 <= kTextRoom, "room for an eight-character port name");
    std::string name = m_settings.AnsiPortName();
    name.resize(std::min(name.size(), kTextRoom - kWhat.size()));
    std::string text = name + std::string(kWhat);
    CUnicodeString wide(text.c_str());
    LogEvent(LOG_WARNING, counts, static_cast<USHORT>(sizeof(counts)), u"%s",
             static_cast<WCHAR*>(wide));
}

NTSTATUS CPortDevice::OnMjCreate(IRP* irp) {
    PostPortRecord(*this, MON_PORT_OPENED, std::span<const std::uint8_t>());
    std::uint32_t onFly = m_settings.OnFly();
    m_settings.SetEffectiveOnFly(onFly == 3 ? 0 : onFly);
    m_configurationHandle.store(false);
    m_closeDeadline.Clear();
    m_tookData.store(false);
    PostWorkItem(*this, &PortOpenedItem, this);
    return CPnPFunctionDevice::OnMjCreate(irp);
}

NTSTATUS CPortDevice::OnMjClose(IRP* irp) {
    std::uint32_t bound = CloseDrainTime();
    // From here on the command in flight and whatever the worker does for this close end by
    // the deadline; at once when the application wrote nothing since it opened the port.
    m_closeDeadline.Start(bound, m_tookData.load() ? CloseWaits::Keep : CloseWaits::End);
    m_closeDone.Reset();
    if (PostWorkItem(*this, &PortClosedItem, this) && m_workerRunning.load())
        m_closeDone.Acquire(bound + kCloseWaitSlack);
    return CPnPFunctionDevice::OnMjClose(irp);
}
