#pragma once
// TPellaxTestOmbrel: one loopback test's two ends, a serial port of this computer cabled to
// the converter's serial side and a TCP client of the converter's port 3000, and the two
// directions of the test: a pattern sent on one end must arrive whole on the other.

#include "platform/vcl/scktcomp.h"
#include "platform/vcl/synaser.h"

#include <memory>
#include <string>

class TPellaxTestOmbrel {
public:
    static constexpr const char* kPattern = "1234567890ABCDEFGH";
    static constexpr int kPort = 3000;

    TPellaxTestOmbrel(std::string serialPort, std::string host);
    ~TPellaxTestOmbrel();

    // Sets both ends up; false when the serial port cannot be used (nothing can then be sent).
    bool Open();
    bool TestSerialToTcp();
    bool TestTcpToSerial();
    void Close();

private:
    std::string m_serialPort;
    std::string m_host;
    std::unique_ptr<vsp::vcl::TClientSocket> m_socket;
    std::unique_ptr<vsp::vcl::TBlockSerial> m_serial;
};
