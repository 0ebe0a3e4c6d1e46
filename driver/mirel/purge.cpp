// IOCTL_SERIAL_PURGE: abort reads or writes, empty the receive ring. The transmit side holds
// nothing to clear: writes leave as soon as the worker takes them. Emptying the ring makes room
// for what a TCP transport held back, which then comes in.
#include "driver/mirel/port_device.h"

void CPortDevice::Purge(ULONG mask) {
    if ((mask & SERIAL_PURGE_RXABORT) != 0)
        m_readQueue.CancelAllRequests();
    if ((mask & SERIAL_PURGE_TXABORT) != 0)
        m_writeQueue.CancelAllRequests();
    if ((mask & SERIAL_PURGE_RXCLEAR) != 0)
        ClearRing();
}
