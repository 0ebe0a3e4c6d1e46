#pragma once
// A booted machine on a scaled clock with one live port; the port goes before the machine
// shuts down (its sockets and pool blocks belong to the machine).

#include "tests/support/machine_fixture.h"
#include "tests/transport/live_port.h"

namespace transport_test {

class TransportTest : public vsp::test::MachineTest {
protected:
    // Machine time runs this many times faster than real time.
    virtual double ClockScale() const { return 50.0; }

    vsp::MachineOptions MakeOptions() override {
        vsp::MachineOptions options = MachineTest::MakeOptions();
        options.clockScale = ClockScale();
        return options;
    }
    void SetUp() override {
        MachineTest::SetUp();
        m_port = std::make_unique<LivePort>();
    }
    void TearDown() override {
        m_port.reset();
        MachineTest::TearDown();
    }
    LivePort& Port() { return *m_port; }
    MonitorLog& Monitor() { return m_port->Monitor(); }

private:
    std::unique_ptr<LivePort> m_port;
};

} // namespace transport_test
