#pragma once
// The serial side on a pseudo-terminal. Normally it is the device's serial line: what arrives
// goes to the data peer (through the converter's packetiser on a converter), and network data
// come out here. After the setup button it is in the serial programming mode (02 <text> 0D
// commands and replies); powered up with the button held, the firmware loader calls for XMODEM
// blocks with NAK once a second. Loop thread only; the device's path is published under the
// state lock.

#include "tools/dsemu/core.h"
#include "tools/dsemu/framing.h"
#include "tools/dsemu/pty.h"
#include "tools/dsemu/xmodem.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dsemu {

class DataPort;
class ConverterPort;

class SerialPort {
public:
    SerialPort(Core& core, DataPort& data, ConverterPort& converter);

    bool Open(std::string& error);
    void Close();
    bool IsOpen() const { return m_pty.MasterDescriptor() >= 0; }
    // Bytes the device sends on its serial line, queued while the terminal is full.
    void Write(const std::vector<std::uint8_t>& bytes);
    // The queue has room for `bytes` more. A device server stops reading its TCP connection
    // while it has none, so that TCP holds the data instead of the device dropping them; the
    // data port reads on once the line has drained (DataPort::SerialDrained).
    bool HasRoom(std::size_t bytes) const;
    // A new programming session: a half-received command is forgotten.
    void ResetDecoder() { m_decoder.Reset(); }
    // The firmware loader starts afresh and calls for blocks.
    void StartLoader();
    void StopLoaderCalls();

private:
    void OnReady(short events);
    void Take(std::span<const std::uint8_t> bytes);
    void TakeLoaderBytes(const std::vector<std::uint8_t>& received);
    void Flush();
    void StartLoaderCalls();
    void CallForBlocks();
    void ArmXmodemFrameTimer();

    Core& m_core;
    DataPort& m_data;
    ConverterPort& m_converter;
    PseudoTerminal m_pty;
    std::vector<std::uint8_t> m_output;
    PrefixFrameDecoder m_decoder;
    XmodemReceiver m_xmodem;
    bool m_loaderDone = false;
    unsigned m_loaderCallsLeft = 0;
    std::optional<EventLoop::TimerId> m_loaderCallTimer;
    std::optional<EventLoop::TimerId> m_xmodemFrameTimer;
};

} // namespace dsemu
