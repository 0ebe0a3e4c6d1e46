// Why a broken connection ended, as the transport tells its clients: a connection TCP gave up
// (its retransmissions went unanswered, the network says the peer cannot be reached) is told
// apart from one the peer reset. A test peer on loopback cannot make TCP give a connection up,
// so the socket errors are given to the mapping directly.

#include "platform/tdi/tdi_internal.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vsp::test {
namespace {

TEST(BrokenConnectionTest, TcpGivingUpIsToldApartFromAReset) {
    struct Case {
        int error;
        NTSTATUS status;
    };
    const Case cases[] = {
        {-ECONNRESET, STATUS_CONNECTION_RESET},
        {-EPIPE, STATUS_CONNECTION_RESET},
        {-ECONNABORTED, STATUS_CONNECTION_RESET},
        {0, STATUS_CONNECTION_RESET},
        {-EIO, STATUS_CONNECTION_RESET},
        {-ETIMEDOUT, STATUS_IO_TIMEOUT},
        {-EHOSTUNREACH, STATUS_HOST_UNREACHABLE},
        {-EHOSTDOWN, STATUS_HOST_UNREACHABLE},
        {-ENETUNREACH, STATUS_NETWORK_UNREACHABLE},
        {-ENETDOWN, STATUS_NETWORK_UNREACHABLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tdi::StatusOfBrokenConnection(c.error), c.status) << "errno " << -c.error;
}

} // namespace
} // namespace vsp::test
