#pragma once
// The small locked core that every channel of an emulator shares: the configuration, the loop
// thread, the frame log, the device with the knobs under one lock, the waiters, and the way a
// command from any channel is decided by the device and answered through the reply knobs.
//
// Threads: the state lock guards SharedState. The loop thread holds it while the device handles
// a frame; any public call may take it. It is never held while recording a frame, sending or
// waiting. The address, the network scope and the link numbers belong to the loop thread (and
// to Start/Stop while it does not run).

#include "tools/dsemu/device.h"
#include "tools/dsemu/dsemu.h"
#include "tools/dsemu/event_loop.h"
#include "tools/dsemu/fault.h"
#include "tools/dsemu/frame_log.h"
#include "tools/dsemu/socket.h"
#include "tools/dsemu/tcp_link.h"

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

namespace dsemu {

using SendText = std::function<void(const std::string&)>;

// What the loop thread and the public calls share, under the state lock.
struct SharedState {
    std::unique_ptr<Device> device;
    Knobs knobs;
    bool booting = false; // deaf: nothing is handed to the device
    std::optional<std::uint16_t> telnetPort;
    std::string serialPath;
};

class Core {
public:
    explicit Core(Config config);

    const Config& GetConfig() const { return m_config; }
    EventLoop& Loop() { return m_loop; }
    FrameLog& Log() { return m_log; }

    // A new run: the clock of the log lines restarts, the log is emptied and the log file opened.
    bool BeginRun(std::string& error);
    void EndRun();

    NetworkScope Scope() const { return m_scope; }
    Ipv4 Address() const { return m_address; }
    void SetNetwork(NetworkScope scope, Ipv4 address);
    void SetAddress(Ipv4 address) { m_address = address; }
    // Numbers every TCP connection, so a callback of a connection already replaced is known.
    std::uint64_t NewLinkId() { return m_nextLinkId++; }

    // Runs `use` under the state lock.
    template <typename Use> decltype(auto) Locked(Use&& use) {
        std::lock_guard lock(m_mutex);
        return use(m_shared);
    }
    template <typename Use> decltype(auto) Locked(Use&& use) const {
        std::lock_guard lock(m_mutex);
        return use(static_cast<const SharedState&>(m_shared));
    }
    // Runs `change` on the device under the state lock and wakes the waiters.
    void ChangeDevice(const std::function<void(Device&)>& change);

    // One command text from any channel: Decide asks the device (before the frame is recorded,
    // so a waiter that sees the frame sees its effect), Act replies through `send`, then lets
    // the emulator connect out or reboot when the device asks.
    Response Decide(std::span<const std::uint8_t> bytes, const Origin& origin);
    void Act(const Response& response, SendText send);
    void SetConsequences(std::function<void()> connectOut, std::function<void()> reboot);

    // Counts a frame, and keeps it when the log keeps frames or writes them.
    void Record(Direction direction, Channel channel, const std::string& peer,
                std::span<const std::uint8_t> bytes,
                std::chrono::steady_clock::time_point time = std::chrono::steady_clock::now());
    void Report(const std::string& problem);
    void NotifyChange();
    bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

    // How the TCP channels cut and join what they write, from the knobs.
    TcpShape Shape() const;

private:
    // Passes a reply through the fault knobs to `send`: at once or after the delay, held back
    // behind later replies, repeated.
    void Reply(std::string text, const std::string& requestName, SendText send);
    void SendPlanned(const ReplyPlan& plan, const SendText& send);

    const Config m_config;
    EventLoop m_loop;
    FrameLog m_log;

    mutable std::mutex m_mutex;
    SharedState m_shared;
    ReplyFaults m_faults; // under m_mutex

    // Waiters: every recorded frame and state change bumps the count under m_changeMutex.
    std::mutex m_changeMutex;
    std::condition_variable m_changed;
    std::uint64_t m_changes = 0;

    // The loop thread's.
    std::chrono::steady_clock::time_point m_startTime;
    FrameFileWriter m_file;
    NetworkScope m_scope = NetworkScope::Loopback;
    Ipv4 m_address = 0;
    std::uint64_t m_nextLinkId = 1;
    std::function<void()> m_connectOut;
    std::function<void()> m_reboot;
    // Replies held back by the lag and swap knobs, oldest first, with where each goes.
    struct HeldReply {
        ReplyPlan plan;
        SendText send;
    };
    std::deque<HeldReply> m_heldReplies;
};

} // namespace dsemu
