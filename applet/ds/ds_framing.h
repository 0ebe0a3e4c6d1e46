#pragma once
// The frames of the device-server management protocol on each transport:
//
//   UDP       the text alone, one datagram each way
//   in-band   FF 02 <text> 0D inside the TCP data connection (FF in the text is not doubled);
//             the device server's other bytes there are serial data: FF FF is a data byte FF
//   Telnet    02 <text> 0D over TCP
//   serial    02 <text> 0D over the COM port
//
// Stream transports deliver frames in pieces or several at once, so replies are reassembled
// by a reader that keeps what it has not yet used.

#include "platform/ui/mfc_core.h"

#include <string>

enum class DSFraming { Udp, Inband, Telnet, Serial };

// Longest reply text taken from a frame; a longer one is dropped.
constexpr int kMaxReplyText = 260;

// The bytes of a request frame.
std::string FrameRequest(DSFraming framing, const BYTE* text, int length);

// The bytes that could break a frame: CR, 0x02, 0xFF and the sequence bar "|". TRUE when the
// text holds none of them (nor any of `extra`).
BOOL IsFrameSafe(LPCSTR text, LPCSTR extra = nullptr);

class CDSFrameReader {
public:
    explicit CDSFrameReader(DSFraming framing) : m_framing(framing) {}

    void Append(const BYTE* bytes, int length);
    // The next complete reply text; FALSE when none is complete yet.
    BOOL Next(CString* text);
    void Reset() { m_buffer.clear(); }

private:
    DSFraming m_framing;
    std::string m_buffer;
};
