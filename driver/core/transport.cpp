// Defaults of the transport interface.
#include "driver/core/transport.h"
#include "driver/core/destination_info.h"

IpEndpoint CTransport::CommandAddressOf(const CDestinationInfo& destination) {
    return destination.commandAddress;
}
