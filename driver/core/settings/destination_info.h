#pragma once
// One device server as a port addresses it, and the port's table of them.

#include "driver/core/byte_list.h"
#include "driver/core/core_memory.h"
#include "driver/core/ip_endpoint.h"

#include <array>
#include <cstdint>
#include <vector>

struct CDestinationInfo {
    // Non-zero: the IP address is looked up from `Mac` before use.
    std::uint32_t MacIpMapping = 0;
    std::array<std::uint8_t, 6> Mac{};
    IpEndpoint dataAddress;    // IP and data port of the device server
    IpEndpoint commandAddress; // the same IP with the command port
    CByteList SwitchID;        // follows the switch prefix in sent data and selects this entry
    CByteList SubstID;         // sent in place of `SwitchID`; a copy of it when not configured

    // The command address follows the data address; with MAC mapping both IPs are cleared
    // (they are looked up on use).
    void DeriveCommandAddress();
};

// The destination table of a port, in subkey order; owns its entries.
class CDestinationList {
public:
    CDestinationList() = default;
    CDestinationList(const CDestinationList&) = delete;
    CDestinationList& operator=(const CDestinationList&) = delete;

    // Appends a new empty entry at the tail; null when memory is short.
    CDestinationInfo* AppendNew();
    void Clear() { m_entries.clear(); }

    std::size_t Count() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    CDestinationInfo& operator[](std::size_t index) const { return *m_entries[index]; }
    // Length of the longest `SwitchID` of the table (0 for an empty table).
    std::uint32_t LongestSwitchId() const;

private:
    std::vector<CoreUnique<CDestinationInfo>> m_entries;
};
