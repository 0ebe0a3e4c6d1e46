#pragma once
// The inside of an emulator, shared by the files of its channels: emulator.cpp (start, stop,
// reboot, the public calls, recording), command_port.cpp (UDP 65535), data_port.cpp (the data
// port over UDP or TCP), telnet_port.cpp and serial_port.cpp.

#include "tools/dsemu/converter.h"
#include "tools/dsemu/device.h"
#include "tools/dsemu/dsemu.h"
#include "tools/dsemu/event_loop.h"
#include "tools/dsemu/fault.h"
#include "tools/dsemu/frame_log.h"
#include "tools/dsemu/framing.h"
#include "tools/dsemu/pty.h"
#include "tools/dsemu/socket.h"
#include "tools/dsemu/tcp_link.h"
#include "tools/dsemu/xmodem.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dsemu {

class Emulator::Impl {
public:
    explicit Impl(Config config);
    ~Impl();

    bool Start(std::string& error);
    void Stop();
    bool Running() const;

    // Public calls (emulator.cpp).
    const Config& Configuration() const { return m_config; }
    State Snapshot() const;
    std::optional<std::string> Setting(const std::string& name) const;
    std::map<std::string, std::string> Settings() const;
    bool SetSetting(const std::string& name, const std::string& value);
    std::string SerialDevicePath() const;
    Knobs GetKnobs() const;
    void SetKnobs(const Knobs& knobs);
    FrameLog& Log() { return m_log; }
    bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
    bool SendData(const std::vector<std::uint8_t>& bytes);
    void SetPin(int pin, int level);
    void PressSetupButton();
    void PowerUpWithSetupButton();
    void Reboot();
    void SerialInput(const std::vector<std::uint8_t>& bytes);
    // Runs `change` on the device under the state lock and wakes the waiters.
    void ChangeDevice(const std::function<void(Device&)>& change);

private:
    using SendText = std::function<void(const std::string&)>;

    // emulator.cpp
    bool BuildDevice(std::string& error);
    // Counts a frame, and keeps it when the log keeps frames or writes them.
    void Record(Direction direction, Channel channel, const std::string& peer,
                std::span<const std::uint8_t> bytes,
                std::chrono::steady_clock::time_point time = std::chrono::steady_clock::now());
    void Report(const std::string& problem);
    void NotifyChange();
    // Passes a reply through the fault knobs to `send`: at once or after the delay, held back
    // behind later replies, repeated.
    void Reply(std::string text, const std::string& requestName, SendText send);
    void SendPlanned(const ReplyPlan& plan, const SendText& send);
    // One command text from any channel: Decide asks the device (before the frame is
    // recorded, so a waiter that sees the frame sees its effect), Act replies through `send`
    // and reboots when asked.
    Response Decide(std::span<const std::uint8_t> bytes, const Origin& origin);
    void Act(const Response& response, SendText send);
    void ScheduleReboot();
    void RebootNow();
    void FinishBoot();
    TcpShape Shape() const;
    void SendPinReport(const std::string& report, const std::optional<Endpoint>& target);

    // command_port.cpp
    bool OpenCommandPort(Ipv4 address, std::string& error);
    // Host scope: the broadcasts of the segment arrive on a socket of their own.
    bool OpenBroadcastPort(std::string& error);
    // Requests from a socket of the command port; replies leave from the unicast socket.
    void OnCommandReadable(Socket& socket);
    void SendCommandDatagram(const Endpoint& destination, const std::string& text);

    // data_port.cpp
    bool OpenDataSide(std::string& error);
    void CloseDataSide();
    void OnDataUdpReadable();
    void OnDataAccept();
    void ConnectOut();
    void AdoptDataLink(Socket socket, const Endpoint& peer, bool connecting);
    void OnDataTcpBytes(std::uint64_t linkId, std::span<const std::uint8_t> bytes);
    void OnDataTcpClosed(std::uint64_t linkId, const std::string& reason);
    void ArmReconnect();
    // Splits data bytes from in-band commands (when they are on), records the frame, answers
    // the commands through `sendReply` and passes the data on.
    void TakeDataBytes(std::span<const std::uint8_t> bytes, const Origin& origin,
                       std::chrono::steady_clock::time_point time, InbandDecoder& decoder,
                       SendText sendReply);
    void DeliverData(std::span<const std::uint8_t> received);
    bool SendToDataPeer(std::vector<std::uint8_t> bytes);
    bool SendDataDatagram(const Endpoint& destination, std::vector<std::uint8_t> bytes);
    void SetDataConnection(char state, const std::optional<Endpoint>& peer);

    // converter_port.cpp: the converter's behaviours on the channels above.
    void LoadConverterSettings();
    void StopConverter();
    void ConverterSerialData(const std::vector<std::uint8_t>& bytes);
    void SendSerialPacket(std::vector<std::uint8_t> packet);
    bool AcceptsPeer(const Endpoint& peer);
    void ConverterLinkStarted(std::uint64_t linkId);
    // False when the data may not pass (the data login has not been made, or failed).
    bool ConverterNetworkData(std::vector<std::uint8_t>& data);
    void TouchIdle();
    void RegisterWithEdns();
    void ConverterPinsChanged();
    bool BroadcastSerialData(const std::vector<std::uint8_t>& bytes);

    // telnet_port.cpp
    bool OpenTelnet(std::string& error);
    void CloseTelnet();
    void OnTelnetAccept();
    void OnTelnetBytes(std::uint64_t linkId, std::span<const std::uint8_t> bytes);

    // serial_port.cpp
    bool OpenSerial(std::string& error);
    void CloseSerial();
    void OnSerialReady(short events);
    void TakeSerialBytes(std::span<const std::uint8_t> bytes);
    void WriteSerial(const std::vector<std::uint8_t>& bytes);
    void FlushSerial();
    void StartLoaderCalls();
    void CallForBlocks();
    void ArmXmodemFrameTimer();

    const Config m_config;
    std::chrono::steady_clock::time_point m_startTime;
    EventLoop m_loop;
    FrameLog m_log;
    std::atomic<bool> m_started{false}; // written by Start/Stop, read anywhere

    // State lock: guards m_device, m_knobs, m_faults, m_booting and the published ports. The
    // loop thread holds it while the device handles a frame; any public call may take it. It
    // is never held while recording a frame, sending or waiting.
    mutable std::mutex m_mutex;
    std::unique_ptr<Device> m_device;
    Knobs m_knobs;
    ReplyFaults m_faults;
    bool m_booting = false;
    std::optional<std::uint16_t> m_publishedTelnetPort;
    std::string m_publishedSerialPath;

    // Waiters: every recorded frame and state change bumps the count under m_changeMutex.
    std::mutex m_changeMutex;
    std::condition_variable m_changed;
    std::uint64_t m_changes = 0;

    // Everything below belongs to the loop thread (and to Start/Stop while it does not run).
    NetworkScope m_scope = NetworkScope::Loopback;
    Ipv4 m_address = 0;
    FrameFileWriter m_file;
    Socket m_commandSocket;
    Socket m_broadcastSocket; // host scope only

    // Data side, configured from the settings at start and at every reboot.
    bool m_dataTcp = false;
    bool m_dataInband = false;
    int m_routing = 0;
    int m_connectMode = 0;
    std::optional<Endpoint> m_destination;
    Socket m_dataUdp;
    std::optional<Endpoint> m_udpPeer;
    InbandDecoder m_udpInband;
    Socket m_dataListener;
    std::unique_ptr<TcpLink> m_dataLink;
    std::uint64_t m_dataLinkId = 0;
    InbandDecoder m_tcpInband;
    std::optional<EventLoop::TimerId> m_reconnectTimer;

    Socket m_telnetListener;
    std::unique_ptr<TcpLink> m_telnetLink;
    std::uint64_t m_telnetLinkId = 0;
    PrefixFrameDecoder m_telnetDecoder;

    PseudoTerminal m_pty;
    std::vector<std::uint8_t> m_serialOutput;
    PrefixFrameDecoder m_serialDecoder;
    XmodemReceiver m_xmodem;
    bool m_loaderDone = false;
    unsigned m_loaderCallsLeft = 0;
    std::optional<EventLoop::TimerId> m_loaderCallTimer;
    std::optional<EventLoop::TimerId> m_xmodemFrameTimer;

    // The converter (loop thread): its packetiser and its gap timer, the data login of the
    // current TCP connection, the soft entry, the connection time-out.
    SerialPacketiser m_packetiser;
    std::optional<EventLoop::TimerId> m_packetTimer;
    DataLogin m_dataLogin;
    SoftEntry m_softEntry;
    std::optional<EventLoop::TimerId> m_idleTimer;
    std::chrono::milliseconds m_idleLimit{0};
    std::uint64_t m_nextLinkId = 1;
    // Replies held back by the lag and swap knobs, oldest first, with where each goes.
    struct HeldReply {
        ReplyPlan plan;
        SendText send;
    };
    std::deque<HeldReply> m_heldReplies;
};

} // namespace dsemu
