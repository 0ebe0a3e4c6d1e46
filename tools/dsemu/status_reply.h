#pragma once
// The two status replies, as text after nothing (the letter "A" included):
// - "X": A<MAC>/<data port>/<5 status characters>/<2 overflow characters>/<owner>/<device>;
//   in firmware upgrade mode A<MAC>/<data port>/L; old firmware A<MAC>/<data port>.
// - "U": A<remote IP>/<remote port>/<e2s data>/<e2s capacity>/<s2e committed>/<s2e data>/
//   <s2e capacity>/<baud index>/<5 port characters>/<4 line characters>.

#include "tools/dsemu/mac.h"
#include "tools/dsemu/socket.h"

#include <array>
#include <cstdint>
#include <string>

namespace dsemu {

enum class StatusForm { Full, UpgradeMode, OldFirmware };

// Positions of the status characters; position 5 is always "/".
struct StatusInfo {
    MacAddress mac{};
    std::uint16_t dataPort = 1001;
    std::array<char, 8> flags{'N', '*', '*', 'M', '*', '/', '*', '*'};
    std::string owner;
    std::string deviceName;
    StatusForm form = StatusForm::Full;
};

std::string FormatStatusReply(const StatusInfo& status);

struct RoutingInfo {
    Endpoint remote;
    int ethernetToSerialData = 0;
    int ethernetToSerialCapacity = 0;
    int serialToEthernetCommitted = 0;
    int serialToEthernetData = 0;
    int serialToEthernetCapacity = 0;
    int baudIndex = 3;
    bool portOpen = false;
    char duplex = 'F'; // F full, H half, A automatic
    bool rtsCtsFlow = false;
    int parity = 0; // 0 none, 1 even, 2 odd, 3 mark, 4 space
    bool eightBits = true;
    bool rtsHigh = false; // lines: high is the letter, low "*"
    bool ctsHigh = false;
    bool dtrHigh = false;
    bool dsrHigh = false;
};

std::string FormatRoutingReply(const RoutingInfo& routing);

} // namespace dsemu
