#pragma once
// What the application wrote since the port was opened that did not (surely) reach the device
// server, as the transport knows it at the close.

#include <cstdint>

struct UndeliveredData {
    std::uint32_t notSent = 0; // bytes it could not send (no destination, no connection, ...)
    // Bytes the device server had not acknowledged when the port had to reset the connection
    // (the close's or a send's time ran out): they may have been lost.
    std::uint32_t unconfirmed = 0;
    // Bytes sent on connections the device server reset: an upper bound, since its TCP
    // acknowledges what fits its buffers whether or not its program ever reads it.
    std::uint32_t resetByPeer = 0;
    // Bytes sent on connections TCP gave up (the device server stopped acknowledging, the
    // network said it cannot be reached): an upper bound, as for a reset.
    std::uint32_t givenUp = 0;

    bool Any() const {
        return notSent != 0 || unconfirmed != 0 || resetByPeer != 0 || givenUp != 0;
    }
};
