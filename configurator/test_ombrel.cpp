// The two directions of the loopback test.

#include "configurator/test_ombrel.h"

#include "platform/vcl/forms.h"
#include "platform/win32/sync.h"

#include <cstring>
#include <vector>

using namespace vsp::vcl;

namespace {

// How long each direction polls for the pattern, and how often.
constexpr int kPollLimit = 15000;
// The loops below start a look while elapsed is at most 15000 ms, at steps of 200. That gives up
// to 76 looks, about 15.2 seconds.
constexpr DWORD kPollStep = 200;
// For the 18-character pattern, sending takes about 180 ms.
constexpr DWORD kCharacterGap = 10;
// Each byte read from the serial port waits at most this long.
constexpr int kByteTimeout = 100;
// More than a pattern can be: what arrives beyond it is not read.
constexpr int kMaxRead = 4096;

void ProcessMessages() {
    // Skipped when there is no Application object.
    if (Application != nullptr)
        Application->ProcessMessages();
}

} // namespace

TPellaxTestOmbrel::TPellaxTestOmbrel(std::string serialPort, std::string host)
    : m_serialPort(std::move(serialPort)), m_host(std::move(host)) {}

TPellaxTestOmbrel::~TPellaxTestOmbrel() {
    Close();
}

// Only prepares the socket here; each test opens and closes it. The serial port is set to 9600
// baud, 8 bits, no parity, and only when the connection succeeded.
bool TPellaxTestOmbrel::Open() {
    m_socket = std::make_unique<TClientSocket>(nullptr);
    m_socket->ClientType = TClientType::ctBlocking;
    m_socket->Address = m_host;
    m_socket->Host = m_host;
    m_socket->Port = kPort;
    m_serial = std::make_unique<TBlockSerial>();
    m_serial->DeadlockTimeout = 10;
    m_serial->Connect(m_serialPort);
    if (m_serial->LastError() == 0)
        m_serial->Config(9600, 8, 'N', 0, false, false);
    return m_serial->LastError() == 0;
}

bool TPellaxTestOmbrel::TestSerialToTcp() {
    bool success = false;
    try {
        m_socket->Open();
        // When the serial port failed or the socket did not open, nothing is sent. The poll below
        // still runs, so the failure costs the full wait before false.
        if (m_serial->LastError() == 0 && m_socket->Active()) {
            Sleep(100);
            ProcessMessages();
            for (const char* c = kPattern; *c != '\0'; ++c) {
                m_serial->SendByte(static_cast<std::uint8_t>(*c));
                Sleep(kCharacterGap);
            }
        }
        // Each look comes after a pause, so that what is under way arrives first; the pattern
        // may come in pieces, so the looks go on until all of it is there or the time is up.
        const size_t patternLength = std::strlen(kPattern);
        std::string received;
        int elapsed = 0;
        while (received.size() < patternLength && elapsed <= kPollLimit) {
            Sleep(kPollStep);
            elapsed += static_cast<int>(kPollStep);
            // Caps what is read so received never grows past kMaxRead characters.
            int length = std::min(m_socket->Socket()->ReceiveLength(),
                                  kMaxRead - static_cast<int>(received.size()));
            for (int i = 0; i < length; ++i) {
                char byte = 0;
                if (m_socket->Socket()->ReceiveBuf(&byte, 1) != 1)
                    break;
                received += byte;
            }
        }
        ProcessMessages();
        // The match must be exact. If 20 bytes arrive in one look, the size is 20 and not 18, so
        // the test fails.
        success = received == kPattern;
    } catch (const std::exception&) {
        success = false;
    }
    m_socket->Close();
    return success;
}

bool TPellaxTestOmbrel::TestTcpToSerial() {
    bool success = false;
    try {
        if (m_serial->LastError() == 0) {
            m_socket->Open();
            if (m_socket->Active())
                m_socket->Socket()->SendText(kPattern);
        }
        int elapsed = 0;
        do {
            Sleep(kPollStep);
            elapsed += static_cast<int>(kPollStep);
        } while (elapsed <= kPollLimit && m_serial->WaitingData() == 0);
        ProcessMessages();
        if (m_serial->WaitingData() > 0) {
            std::string received;
            // Reads exactly the pattern's length. A read error stops early and the shorter text
            // fails the comparison. Bytes beyond the pattern are left unread.
            for (size_t i = 0; i < std::strlen(kPattern); ++i) {
                std::uint8_t byte = m_serial->RecvByte(kByteTimeout);
                if (m_serial->LastError() != 0)
                    break;
                received += static_cast<char>(byte);
            }
            success = received == kPattern;
        }
    } catch (const std::exception&) {
        success = false;
    }
    m_socket->Close();
    return success;
}

// Flushes pending messages before releasing both ends. Each end is checked first, so a second
// call, or the destructor after an explicit Close, does nothing more.
void TPellaxTestOmbrel::Close() {
    ProcessMessages();
    if (m_socket)
        m_socket->Close();
    m_socket.reset();
    if (m_serial)
        m_serial->CloseSocket();
    m_serial.reset();
}
