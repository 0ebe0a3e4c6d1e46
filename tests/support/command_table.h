#pragma once
// The serial settings an application gives through SetCommState, one at a time, and the
// on-the-fly commands that each must put on the wire to the device server, written as the
// device-server protocol numbers them. The same table runs against a port of each kind.

#include "platform/win32/comm.h"
#include "tools/dsemu/dsemu.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vsp::test {

enum class LineColumn { BaudRate, Parity, ByteSize, Flow, Dtr, Rts };

struct CommandRow {
    LineColumn column;
    DWORD value;     // the DCB's value: a rate, NOPARITY ... SPACEPARITY, 7 or 8, on (1) or off
    const char* say; // the row in words
    std::vector<std::string> commands; // what must reach the device server, in its words
};

// Every row of the command table, in an order where each row changes its setting.
const std::vector<CommandRow>& CommandRows();

// Which commands a path sends for a change of flow control: every path sends PFC, and all but
// the Windows 2000 in-band request also say which pins to report (PNB).
enum class PinReports { WithFlow, NotSent };

// Sets the port to 9600 8N1 with DTR and RTS on and no flow control, waits until the device
// server has the whole synchronisation, then applies every row on top of the last and checks
// that its commands reached the server. Empty when every row held, else one line per row that
// did not.
std::string ApplyEveryRow(HANDLE port, dsemu::Emulator& server, PinReports pinReports);

// The ways a port's commands reach a device server: UDP or TCP with commands on its command
// port, or in-band inside a TCP stream.
struct OnFlyPath {
    std::string name;
    dsemu::Transport transport;
    bool inband;
    friend void PrintTo(const OnFlyPath& path, std::ostream* out) { *out << path.name; }
};
const std::vector<OnFlyPath>& OnFlyPaths();
std::string OnFlyPathName(const ::testing::TestParamInfo<OnFlyPath>& info);

} // namespace vsp::test
