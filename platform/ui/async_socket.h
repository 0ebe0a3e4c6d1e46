#pragma once
// CAsyncSocket, the class library's asynchronous socket: a Winsock socket whose events arrive
// as calls of its virtual handlers (OnReceive, OnSend, OnConnect, OnAccept, OnClose) on the
// thread that created it.
//
// Each user-interface thread that creates such a socket gets one hidden notification window;
// WSAAsyncSelect posts WM_SOCKET_NOTIFY to it, and the thread's message loop (a modal dialog's
// loop included) runs the handler of the socket named by the message. A message for a socket
// closed in the meantime is dropped. The object is used by its thread; a worker may call Send
// and SendTo on it (they touch no window) while the owner thread keeps it alive.

#include "platform/ui/mfc_core.h"
#include "platform/win32/winsock.h"

// The message of the notification window: wParam the socket, lParam WSAMAKESELECTREPLY.
constexpr UINT WM_SOCKET_NOTIFY = 0x0373;

class CAsyncSocket : public CObject {
    DECLARE_DYNAMIC(CAsyncSocket)
public:
    CAsyncSocket() = default;
    ~CAsyncSocket() override;
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // socket(), AsyncSelect(events) and Bind(port, address) (null address: any); FALSE with
    // the socket closed when a step fails (GetLastError says why).
    BOOL Create(UINT socketPort = 0, int socketType = SOCK_STREAM,
                long events = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                LPCTSTR socketAddress = nullptr);
    // A raw or otherwise special socket: socket(family, type, protocol), then AsyncSelect.
    BOOL Socket(int socketType, long events, int protocol, int addressFamily = AF_INET);
    BOOL Attach(SOCKET socket,
                long events = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE);
    SOCKET Detach();
    virtual void Close();

    BOOL AsyncSelect(long events = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE);
    BOOL Bind(UINT socketPort, LPCTSTR socketAddress = nullptr);
    BOOL Bind(const SOCKADDR* address, int addressLength);
    // A non-blocking connect answers FALSE with WSAEWOULDBLOCK; OnConnect reports its end.
    BOOL Connect(LPCTSTR hostAddress, UINT hostPort);
    BOOL Connect(const SOCKADDR* address, int addressLength);
    BOOL Listen(int backlog = 5);
    virtual BOOL Accept(CAsyncSocket& connected, SOCKADDR* address = nullptr,
                        int* addressLength = nullptr);
    BOOL ShutDown(int how = SD_SEND);

    virtual int Send(const void* buffer, int length, int flags = 0);
    virtual int Receive(void* buffer, int length, int flags = 0);
    int SendTo(const void* buffer, int length, UINT hostPort, LPCTSTR hostAddress = nullptr,
               int flags = 0);
    int SendTo(const void* buffer, int length, const SOCKADDR* to, int toLength, int flags = 0);
    int ReceiveFrom(void* buffer, int length, CString& socketAddress, UINT& socketPort,
                    int flags = 0);
    int ReceiveFrom(void* buffer, int length, SOCKADDR* from, int* fromLength, int flags = 0);

    BOOL SetSockOpt(int optionName, const void* optionValue, int optionLength,
                    int level = SOL_SOCKET);
    BOOL GetSockOpt(int optionName, void* optionValue, int* optionLength, int level = SOL_SOCKET);
    BOOL IOCtl(long command, DWORD* argument);
    BOOL GetSockName(CString& socketAddress, UINT& socketPort);
    BOOL GetPeerName(CString& peerAddress, UINT& peerPort);

    static int GetLastError() { return WSAGetLastError(); }

    SOCKET m_hSocket = INVALID_SOCKET;

protected:
    // Handlers of the socket's events, on the creating thread; the base ones do nothing.
    virtual void OnReceive(int errorCode) {}
    virtual void OnSend(int errorCode) {}
    virtual void OnOutOfBandData(int errorCode) {}
    virtual void OnAccept(int errorCode) {}
    virtual void OnConnect(int errorCode) {}
    virtual void OnClose(int errorCode) {}

private:
    friend class CSocketNotifications;
    // Runs the handler of one event (the notification window's job).
    void DispatchEvent(WORD event, int errorCode);
    BOOL Register();
};

// The sockets layer for the class library's sockets: WSAStartup(1.1) on the first call (later
// calls find it started and fill no data); FALSE when it fails. AfxSocketTerm takes that start
// back when the application ends (the application object's destructor), as the class
// library's termination does.
BOOL AfxSocketInit(WSADATA* data = nullptr);
void AfxSocketTerm();
