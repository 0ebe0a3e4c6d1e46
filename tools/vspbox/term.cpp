// `vspbox term COMn ...`: an application on a COM port. It opens \\.\COMn through the Win32
// API, applies the line settings with SetCommState, sends, reads until it has N bytes or the
// time is up, and prints what it read.
#include "tools/vspbox/term.h"
#include "tools/dsemu/dsemu.h"
#include "tools/vspbox/commands.h"

#include "platform/win32/comm.h"
#include "platform/win32/file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/sync.h"

#include <cstdio>
#include <iostream>

namespace vspbox {

namespace {

bool ParseHexText(const std::string& text, std::string* bytes) {
    std::string digits;
    for (char character : text)
        if (!std::isspace(static_cast<unsigned char>(character)) && character != ':')
            digits += character;
    if (digits.size() % 2 != 0 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        *bytes += static_cast<char>(std::stoul(digits.substr(i, 2), nullptr, 16));
    return true;
}

bool ParseTermArguments(const std::vector<std::string>& args, TermOptions* options,
                        std::string* error) {
    if (args.empty()) {
        *error = "no port named";
        return false;
    }
    options->port = args[0];
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& name = args[i];
        bool flag = name == "--hex";
        if (flag) {
            options->hex = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            *error = "missing value for " + name;
            return false;
        }
        const std::string& value = args[++i];
        try {
            if (name == "--baud")
                options->baud = static_cast<DWORD>(std::stoul(value));
            else if (name == "--parity")
                options->parity = value;
            else if (name == "--bits")
                options->bits = static_cast<BYTE>(std::stoul(value));
            else if (name == "--flow")
                options->flow = value;
            else if (name == "--dtr")
                options->dtr = value;
            else if (name == "--rts")
                options->rts = value;
            else if (name == "--send")
                options->send += value;
            else if (name == "--send-hex") {
                if (!ParseHexText(value, &options->send)) {
                    *error = "not hex bytes: " + value;
                    return false;
                }
            } else if (name == "--read")
                options->read = static_cast<DWORD>(std::stoul(value));
            else if (name == "--timeout")
                options->timeout = static_cast<DWORD>(std::stoul(value));
            else {
                *error = "unknown option " + name;
                return false;
            }
        } catch (const std::exception&) {
            *error = "not a number for " + name + ": " + value;
            return false;
        }
    }
    return true;
}

bool ApplyLineSettings(HANDLE port, const TermOptions& options, std::string* error) {
    DCB dcb{};
    if (!GetCommState(port, &dcb)) {
        *error = "GetCommState failed";
        return false;
    }
    static const std::map<std::string, BYTE> kParities = {{"none", NOPARITY},
                                                          {"odd", ODDPARITY},
                                                          {"even", EVENPARITY},
                                                          {"mark", MARKPARITY},
                                                          {"space", SPACEPARITY}};
    if (options.baud != 0)
        dcb.BaudRate = options.baud;
    if (!options.parity.empty()) {
        auto found = kParities.find(options.parity);
        if (found == kParities.end()) {
            *error = "unknown parity " + options.parity;
            return false;
        }
        dcb.Parity = found->second;
    }
    if (options.bits != 0)
        dcb.ByteSize = options.bits;
    if (options.flow == "hw") {
        dcb.fOutxCtsFlow = 1;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    } else if (options.flow == "none") {
        dcb.fOutxCtsFlow = 0;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    }
    if (!options.dtr.empty())
        dcb.fDtrControl = options.dtr == "on" ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    if (!options.rts.empty() && options.flow != "hw")
        dcb.fRtsControl = options.rts == "on" ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (!SetCommState(port, &dcb)) {
        *error = "SetCommState failed (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    return true;
}

// One overlapped request, waited for at most `milliseconds`; cancelled when it is not done.
bool Transfer(HANDLE port, bool write, void* buffer, DWORD length, DWORD milliseconds,
              DWORD* done) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = write ? WriteFile(port, buffer, length, nullptr, &overlapped)
                    : ReadFile(port, buffer, length, nullptr, &overlapped);
    if (!ok && GetLastError() != ERROR_IO_PENDING) {
        CloseHandle(overlapped.hEvent);
        return false;
    }
    if (WaitForSingleObject(overlapped.hEvent, milliseconds) != 0) {
        CancelIo(port);
        WaitForSingleObject(overlapped.hEvent, INFINITE);
    }
    ok = GetOverlappedResult(port, &overlapped, done, TRUE);
    CloseHandle(overlapped.hEvent);
    return ok != FALSE || *done != 0;
}

} // namespace

int RunTerminal(const TermOptions& options, std::ostream& out) {
    std::string path = "\\\\.\\" + options.port;
    std::u16string widePath(path.begin(), path.end());
    HANDLE port = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, 3,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        out << "cannot open " + options.port + " (error " + std::to_string(GetLastError()) + ")\n";
        return 1;
    }
    std::string error;
    if (!ApplyLineSettings(port, options, &error)) {
        out << options.port + ": " + error + "\n";
        CloseHandle(port);
        return 1;
    }
    // Reads return what has come when the time is up.
    COMMTIMEOUTS timeouts{0, 0, options.timeout, 0, 0};
    SetCommTimeouts(port, &timeouts);

    int result = 0;
    if (!options.send.empty()) {
        DWORD written = 0;
        std::string bytes = options.send;
        if (!Transfer(port, true, bytes.data(), static_cast<DWORD>(bytes.size()), options.timeout,
                      &written) ||
            written != bytes.size()) {
            out << options.port + ": the write did not complete\n";
            result = 1;
        } else {
            out << "sent " + std::to_string(written) + " bytes\n";
        }
    }
    if (options.read != 0) {
        std::string buffer(options.read, '\0');
        DWORD got = 0;
        Transfer(port, false, buffer.data(), options.read, options.timeout + 1000, &got);
        buffer.resize(got);
        // Each line goes out in one piece: the port monitor writes its lines to the same
        // stream from its own thread.
        std::string line = "read " + std::to_string(got) + " bytes: ";
        if (options.hex) {
            for (unsigned char byte : buffer) {
                char text[4];
                std::snprintf(text, sizeof(text), "%02X ", byte);
                line += text;
            }
        } else {
            line += buffer;
        }
        out << line + "\n";
        if (got < options.read)
            result = 1;
    }
    CloseHandle(port);
    return result;
}

std::unique_ptr<dsemu::Emulator> StartDeviceServer(const std::string& spec, std::string* error) {
    dsemu::Config config;
    bool echo = false;
    std::size_t start = 0;
    for (bool first = true; start <= spec.size(); first = false) {
        std::size_t comma = spec.find(',', start);
        std::string item = spec.substr(start, comma == std::string::npos ? comma : comma - start);
        start = comma == std::string::npos ? spec.size() + 1 : comma + 1;
        if (first) {
            config.ip = item;
        } else if (item == "echo") {
            echo = true;
        } else if (item == "tcp") {
            config.transport = dsemu::Transport::Tcp;
        } else if (item == "inband") {
            config.inband = true;
        } else if (item.rfind("port=", 0) == 0 &&
                   item.find_first_not_of("0123456789", 5) == std::string::npos &&
                   item.size() > 5 && item.size() <= 10 && std::stoul(item.substr(5)) <= 65535) {
            config.dataPort = static_cast<std::uint16_t>(std::stoul(item.substr(5)));
        } else {
            *error = "unknown device-server option \"" + item + "\"";
            return nullptr;
        }
    }
    config.verbose = true;
    auto emulator = std::make_unique<dsemu::Emulator>(config);
    if (!emulator->Start(error))
        return nullptr;
    dsemu::Knobs knobs = emulator->GetKnobs();
    knobs.echoData = echo;
    emulator->SetKnobs(knobs);
    return emulator;
}

void AddTermCommands(std::vector<Command>& table) {
    table.push_back(
        {"term",
         "term COMn [--baud N] [--parity none|odd|even|mark|space] [--bits 7|8] [--flow none|hw] "
         "[--dtr on|off] [--rts on|off] [--send TEXT] [--send-hex HEX] [--read N] [--timeout MS] "
         "[--hex] [--monitor] [--dsemu IP[,echo][,tcp][,inband][,port=N]]",
         "an application on a COM port: settings, data out, data back (with --monitor the "
         "port's monitor records; with --dsemu an emulated device server in this process)",
         [](Context& context, const std::vector<std::string>& args) {
             std::vector<std::string> rest;
             std::string dsemuSpec;
             Context session = context;
             for (std::size_t i = 0; i < args.size(); ++i) {
                 if (args[i] == "--dsemu" && i + 1 < args.size())
                     dsemuSpec = args[++i];
                 else if (args[i] == "--monitor")
                     session.showMonitor = true;
                 else
                     rest.push_back(args[i]);
             }
             TermOptions options;
             std::string error;
             if (!ParseTermArguments(rest, &options, &error)) {
                 std::cerr << "vspbox: " << error << "\n";
                 return 2;
             }
             std::unique_ptr<dsemu::Emulator> emulator;
             if (!dsemuSpec.empty()) {
                 emulator = StartDeviceServer(dsemuSpec, &error);
                 if (!emulator) {
                     std::cerr << "vspbox: the device server did not start: " << error << "\n";
                     return 1;
                 }
             }
             BootedMachine machine(session);
             int result = RunTerminal(options, std::cout);
             if (!machine.Shutdown())
                 result = 1;
             return result;
         }});
}

} // namespace vspbox
