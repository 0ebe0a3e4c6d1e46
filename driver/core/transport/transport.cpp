// Defaults of the transport interface.
#include "driver/core/transport/transport.h"
#include "driver/core/settings/destination_info.h"

IpEndpoint CTransport::CommandAddressOf(const CDestinationInfo& destination) {
    return destination.commandAddress;
}
