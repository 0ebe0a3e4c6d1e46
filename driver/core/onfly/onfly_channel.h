#pragma once
// The on-the-fly command control of a pipeline, as the pipeline sees it: the in-band forms
// bring a transmit stage (the 0xFF escaper) and a receive stage (the reply parser), which the
// control owns; the out-of-band form brings none.

#include "driver/core/status_codes.h"

#include <cstdint>

class CFilterNode;

class IOnFlyChannel {
public:
    virtual ~IOnFlyChannel() = default;
    // Stages that the control owns (StageOwnership::Member); null when it has none.
    virtual CFilterNode* TransmitStage() = 0;
    virtual CFilterNode* ReceiveStage() = 0;
    // The transport reports a new connection: the device server's serial settings are brought
    // in line from scratch. Worker only.
    virtual void OnConnected() = 0;
    // The port status code the worker writes to `LastError` when it has started: 0, or the
    // code of a command channel that could not be opened.
    virtual std::uint32_t LastErrorAtStart() const = 0;
    // Brings the device server's serial settings in line with the port's (the out-of-band
    // mode's work item after every settings change). Worker only.
    virtual void SyncAll() {}
    // Sends the commands of one queued in-band setting request (the serial I/O-control code:
    // set baud rate, line control, DTR, RTS, handflow) and returns the status of its last
    // command; the values are the port's current SerialLine(). Worker only.
    virtual PortStatus SendInbandCommand(std::uint32_t ioControlCode) {
        static_cast<void>(ioControlCode);
        return CoreStatusCodes().success;
    }
};
