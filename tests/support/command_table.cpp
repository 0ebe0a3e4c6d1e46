/*
 * Drives a port through the table of serial settings and checks the device server's commands for
 * each one. ApplyEveryRow sets a 9600 8N1 baseline and waits for the opening synchronisation. It
 * then walks CommandRows in order, changing one column per row through SetColumn on a DCB that
 * keeps every earlier change. After each SetCommState it keeps only the server's commands past the
 * row's starting index (CommandsSince) and compares the last command of each wanted name
 * (LastOfName) with the exact text the row expects. OnFlyPaths and OnFlyPathName feed the
 * parameterised tests that run the table over each path.
 */
#include "tests/support/command_table.h"

#include "tests/support/device_server.h"

#include <chrono>

namespace vsp::test {
namespace {

using namespace std::chrono_literals;

using enum LineColumn;

// Only the fields of one column change; the rest keep what earlier rows set. Flow and Rts both
// write fRtsControl, so the "no flow control" row turns RTS back on, and the "RTS off" row after
// it is then a real change.
void SetColumn(DCB& dcb, LineColumn column, DWORD value) {
    switch (column) {
    case BaudRate:
        dcb.BaudRate = value;
        break;
    case Parity:
        dcb.Parity = static_cast<BYTE>(value);
        dcb.fParity = value != NOPARITY;
        break;
    case ByteSize:
        dcb.ByteSize = static_cast<BYTE>(value);
        break;
    case Flow:
        dcb.fOutxCtsFlow = value != 0;
        dcb.fRtsControl = value != 0 ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        break;
    case Dtr:
        dcb.fDtrControl = value != 0 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        break;
    case Rts:
        dcb.fRtsControl = value != 0 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
        break;
    }
}

// `from` indexes ReceivedEvents, which counts data runs as well as commands, and the "cmd:" prefix
// is cut off: {"cmd:PBR3", "data:x", "cmd:PPR0"} from 0 gives {"PBR3", "PPR0"}.
std::vector<std::string> CommandsSince(const dsemu::Emulator& server, std::size_t from) {
    std::vector<std::string> events = ReceivedEvents(server);
    std::vector<std::string> commands;
    for (std::size_t i = from; i < events.size(); ++i)
        if (events[i].starts_with("cmd:"))
            commands.push_back(events[i].substr(4));
    return commands;
}

// The last command of `wanted`'s name among `commands`; empty when none came.
std::string LastOfName(const std::vector<std::string>& commands, const std::string& wanted) {
    // Only the first three characters are compared, so a wanted "PNB20" also matches "PNB4".
    // Callers compare the result with the exact text to tell a wrong value from a missing one.
    std::string last;
    for (const std::string& command : commands)
        if (command.compare(0, 3, wanted, 0, 3) == 0)
            last = command;
    return last;
}

// Single spaces between texts, none in front: {"PBR3", "PPR0"} gives "PBR3 PPR0".
std::string Joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts)
        all += (all.empty() ? "" : " ") + text;
    return all;
}

} // namespace

// Rows apply cumulatively, so each must differ from what the row before left. The baseline is 9600
// 8N1, so baud starts at 1200, parity ends on NOPARITY, data bits go 7 then 8, and flow, DTR and
// RTS go from their baseline to the other value and back.
const std::vector<CommandRow>& CommandRows() {
    static const std::vector<CommandRow> kRows = {
        {BaudRate, 1200, "1200 baud", {"PBR0"}},
        {BaudRate, 2400, "2400 baud", {"PBR1"}},
        {BaudRate, 4800, "4800 baud", {"PBR2"}},
        {BaudRate, 9600, "9600 baud", {"PBR3"}},
        {BaudRate, 19200, "19200 baud", {"PBR4"}},
        {BaudRate, 38400, "38400 baud", {"PBR5"}},
        {BaudRate, 57600, "57600 baud", {"PBR6"}},
        {BaudRate, 115200, "115200 baud", {"PBR7"}},
        {BaudRate, 150, "150 baud", {"PBR8"}},
        {BaudRate, 300, "300 baud", {"PBR9"}},
        {BaudRate, 600, "600 baud", {"PBR10"}},
        {BaudRate, 28800, "28800 baud", {"PBR11"}},
        {Parity, ODDPARITY, "ODDPARITY", {"PPR2"}},
        {Parity, EVENPARITY, "EVENPARITY", {"PPR1"}},
        {Parity, MARKPARITY, "MARKPARITY", {"PPR3"}},
        {Parity, SPACEPARITY, "SPACEPARITY", {"PPR4"}},
        {Parity, NOPARITY, "NOPARITY", {"PPR0"}},
        {ByteSize, 7, "7 data bits", {"PBB0"}},
        {ByteSize, 8, "8 data bits", {"PBB1"}},
        {Flow, 1, "RTS/CTS flow control", {"PFC1", "PNB4"}},
        {Flow, 0, "no flow control", {"PFC0", "PNB20"}},
        {Dtr, 0, "DTR off", {"PS31"}},
        {Dtr, 1, "DTR on", {"PS30"}},
        {Rts, 0, "RTS off", {"PS51"}},
        {Rts, 1, "RTS on", {"PS50"}},
    };
    return kRows;
}

// The names serve as the test-name suffixes that OnFlyPathName hands to gtest.
const std::vector<OnFlyPath>& OnFlyPaths() {
    static const std::vector<OnFlyPath> kPaths = {
        {"UdpOutOfBand", dsemu::Transport::Udp, false},
        {"TcpOutOfBand", dsemu::Transport::Tcp, false},
        {"TcpInBand", dsemu::Transport::Tcp, true},
    };
    return kPaths;
}

std::string OnFlyPathName(const ::testing::TestParamInfo<OnFlyPath>& info) {
    return info.param.name;
}

std::string ApplyEveryRow(HANDLE port, dsemu::Emulator& server, PinReports pinReports) {
    DCB dcb{};
    if (!GetCommState(port, &dcb))
        return "GetCommState failed";
    // All six columns start at known values, so the first row of each column changes its field.
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.fParity = FALSE;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!SetCommState(port, &dcb))
        return "SetCommState failed for 9600 8N1";
    // A PNB command from index 0 on is taken as the end of the synchronisation. Without this wait,
    // the synchronisation's own commands could arrive after `before` and be counted as a row's.
    if (!server.WaitUntil([&] { return !LastOfName(CommandsSince(server, 0), "PNB").empty(); },
                          20s))
        return "no synchronisation: " + Joined(CommandsSince(server, 0));

    std::string failures;
    for (const CommandRow& row : CommandRows()) {
        // With PinReports::NotSent the PNB half of the flow rows is dropped, so a flow row then
        // wants only its PFC command.
        std::vector<std::string> wanted;
        for (const std::string& command : row.commands)
            if (pinReports == PinReports::WithFlow || !command.starts_with("PNB"))
                wanted.push_back(command);
        // Taken before SetCommState, so only events from this row on are looked at.
        std::size_t before = ReceivedEvents(server).size();
        SetColumn(dcb, row.column, row.value);
        if (!SetCommState(port, &dcb)) {
            failures += std::string(row.say) + ": SetCommState failed\n";
            continue;
        }
        auto allCame = [&] {
            std::vector<std::string> since = CommandsSince(server, before);
            for (const std::string& command : wanted)
                if (LastOfName(since, command).empty())
                    return false;
            return true;
        };
        // The result is ignored: on timeout the check below still runs and reports what did
        // arrive.
        server.WaitUntil(allCame, 10s);
        std::vector<std::string> since = CommandsSince(server, before);
        // The last command of each name must equal the wanted text exactly, so a later command of
        // that name with another value also fails the row.
        for (const std::string& command : wanted)
            if (LastOfName(since, command) != command)
                failures += std::string(row.say) + ": " + command + " expected, the device " +
                            "server got: " + Joined(since) + "\n";
    }
    return failures;
}

} // namespace vsp::test
