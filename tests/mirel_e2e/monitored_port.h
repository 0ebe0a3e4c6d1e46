#pragma once
// A port of the network pipeline in the test's machine, with the monitor reading every record
// it posts: the fixture of tests that look at a port's traffic and at what it reports.

#include "tests/mirel/port_fixture.h"
#include "tests/mirel_e2e/monitor_reader.h"

#include <gtest/gtest.h>

#include <memory>

namespace mirel_e2e {

class MonitoredPortTest : public mirel_test::PortTest {
protected:
    MonitoredPortTest() : PortTest(mirel_test::PipelineKind::Network) {}
    void SetUp() override {
        PortTest::SetUp();
        m_monitor = std::make_unique<MonitorReader>();
        ASSERT_TRUE(m_monitor->Started());
    }
    void TearDown() override {
        if (m_port != INVALID_HANDLE_VALUE)
            CloseHandle(m_port);
        m_monitor.reset(); // before the machine: the port driver holds its entry
        PortTest::TearDown();
    }

    std::unique_ptr<MonitorReader> m_monitor;
    HANDLE m_port = INVALID_HANDLE_VALUE; // the opened port, closed at the end when still open
};

} // namespace mirel_e2e
