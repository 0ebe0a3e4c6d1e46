/*
 * Derives a destination's command address from its data address, and builds and measures the
 * destination table.
 */
#include "driver/core/settings/destination_info.h"

#include <algorithm>

void CDestinationInfo::DeriveCommandAddress() {
    // MAC mapping clears an IP even when one was read, so both addresses end with IP 0 and the
    // port alone.
    if (MacIpMapping != 0)
        dataAddress.ip = 0;
    commandAddress = {dataAddress.ip, kCommandPort};
}

CDestinationInfo* CDestinationList::AppendNew() {
    CoreUnique<CDestinationInfo> entry = MakeCoreUnique<CDestinationInfo>();
    if (!entry)
        return nullptr;
    m_entries.push_back(std::move(entry));
    return m_entries.back().get();
}

std::uint32_t CDestinationList::LongestSwitchId() const {
    std::uint32_t longest = 0;
    for (const auto& entry : m_entries)
        longest = std::max(longest, entry->SwitchID.Length());
    return longest;
}
