#pragma once
// The emulated device server of `vspbox term --dsemu`: started in this process from a short
// description, and a port pointed at it for the session.

#include "platform/com/dispatch.h"
#include "tools/dsemu/dsemu.h"

#include <memory>
#include <string>

namespace vspbox {

class BootedMachine;

// "IP[,echo][,tcp][,inband][,port=N][,reply=echo|letter|N][,delay=MS][,ignore=N][,lose=N]
// [,rate=BYTES]": its address, whether it sends data back, TCP instead of UDP, in-band commands,
// its data port (a free one unless given), and the kind of device server it is: how it words
// its replies to on-the-fly commands, how late they come, how many of the first it leaves
// unanswered, which datagram in N it loses, how fast it takes TCP data.
struct DeviceServerSpec {
    dsemu::Config config;
    bool echo = false;
};
// False with an error that names the part that is wrong and what is allowed.
bool ParseDeviceServer(const std::string& text, DeviceServerSpec* spec, std::string* error);

// The server, started; its frames and problems go to standard error when `verbose`. Null with
// `error` when the text is wrong or the server cannot start (its address or ports taken).
std::unique_ptr<dsemu::Emulator> StartDeviceServer(const std::string& text, bool verbose,
                                                   std::string* error);

// Points an existing port at the server through the port-manager library: address, data port,
// transport, on-the-fly mode and a single destination, applied to the running port. The port's
// own configuration is put back when the pointer goes, so it is what the next boot finds.
class PortPointer {
public:
    PortPointer(BootedMachine& machine, const std::string& portName, const dsemu::Emulator& server,
                std::string* error);
    ~PortPointer();
    PortPointer(const PortPointer&) = delete;
    PortPointer& operator=(const PortPointer&) = delete;

    bool Pointed() const { return m_pointed; }
    // "COM3 points at the device server 127.0.0.5:40001 over UDP for this session".
    const std::string& Description() const { return m_description; }

private:
    vsp::com::ComPtr<IDispatch> m_port;
    // The port's configuration as it was; put back when the pointer goes.
    vsp::com::ComPtr<IDispatch> m_saved;
    bool m_pointed = false;
    std::string m_description;
};

} // namespace vspbox
