#include "driver/mirel/pipeline_parts.h"

#include "driver/core/transport/transport_parts.h"
#include "driver/nt/nt_sockets.h"

#include <atomic>

namespace {

// The driver's own parts: the network transports and the on-the-fly channels over the
// framework's sockets.
IPipelineParts& NetworkParts() {
    static CTransportParts parts(TheNtSocketFactory());
    return parts;
}

// Set by the host before it starts ports, read by each port's worker at its start.
std::atomic<IPipelineParts*> g_installedParts{nullptr};

} // namespace

IPipelineParts& PortPipelineParts() {
    IPipelineParts* installed = g_installedParts.load();
    return installed != nullptr ? *installed : NetworkParts();
}

void MirelUsePipelineParts(IPipelineParts* parts) {
    g_installedParts.store(parts);
}
