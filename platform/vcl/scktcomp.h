#pragma once
// The library's client socket in blocking mode: Open connects (or throws ESocketError), and
// the connection's socket object sends and receives with the calling thread blocked. Over the
// machine's Windows Sockets layer, so the machine's network policy applies.

#include "platform/vcl/classes.h"
#include "platform/win32/winsock.h"

#include <cstddef>
#include <string>

namespace vsp::vcl {

class ESocketError : public Exception {
public:
    using Exception::Exception;
};

class TClientWinSocket {
public:
    bool Connected() const { return m_socket != INVALID_SOCKET; }
    // The bytes sent; throws ESocketError when the connection fails.
    int SendText(const std::string& text);
    int SendBuf(const void* buffer, int count);
    // The bytes that can be read now without waiting.
    int ReceiveLength();
    // Up to `count` bytes (waiting for the first); 0 when the peer closed.
    int ReceiveBuf(void* buffer, int count);

private:
    friend class TClientSocket;
    SOCKET m_socket = INVALID_SOCKET;
};

enum class TClientType { ctNonBlocking, ctBlocking };

class TClientSocket : public TComponent {
public:
    explicit TClientSocket(TComponent* owner);
    ~TClientSocket() override;

    // A dotted address; when empty, Host is looked up.
    std::string Address;
    std::string Host;
    int Port = 0;
    TClientType ClientType = TClientType::ctBlocking;

    // Connects; throws ESocketError "Windows socket error: <reason> (<code>), on API '<call>'".
    void Open();
    void Close();
    bool Active() const { return m_socket.Connected(); }
    TClientWinSocket* Socket() { return &m_socket; }

private:
    TClientWinSocket m_socket;
    bool m_started = false;
};

// The text of a Windows Sockets error code.
std::string SocketErrorText(int code);

} // namespace vsp::vcl
