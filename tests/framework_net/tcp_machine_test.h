#pragma once
// The machine of the TCP tests: its clock runs 25 times as fast, as a graceful disconnect
// waits up to 5000 ms of machine time for a peer that does not answer.

#include "tests/support/machine_fixture.h"

namespace vsp::test {

class TcpMachineTest : public MachineTest {
protected:
    MachineOptions MakeOptions() override {
        MachineOptions options = MachineTest::MakeOptions();
        options.clockScale = 25.0;
        return options;
    }
};

} // namespace vsp::test
