#pragma once
// An application's session on a COM port, shared by `vspbox term` and `vspbox demo`.

#include "platform/win32/file_api.h"
#include "tools/dsemu/dsemu.h"

#include <memory>
#include <ostream>
#include <string>

namespace vspbox {

struct TermOptions {
    std::string port;
    DWORD baud = 0; // 0: as the port has it
    std::string parity;
    BYTE bits = 0;
    std::string flow;
    std::string dtr;
    std::string rts;
    std::string send; // the bytes to send
    DWORD read = 0;
    DWORD timeout = 2000;
    bool hex = false;
};

// Runs the session in the current machine, printing to `out`; 0 when everything asked for
// happened.
int RunTerminal(const TermOptions& options, std::ostream& out);

// An emulated device server in this process, from "IP[,echo][,tcp][,inband][,port=N]": its
// address, whether it sends data back, TCP instead of UDP, in-band commands, its data port
// (1001 unless given; 0 takes a free one). Null with `error` when the text is wrong or the
// server cannot start (its address or ports taken).
std::unique_ptr<dsemu::Emulator> StartDeviceServer(const std::string& spec, std::string* error);

} // namespace vspbox
