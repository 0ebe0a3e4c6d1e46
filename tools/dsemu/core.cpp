// The emulator's core: recording, waiting, and a command answered through the reply knobs.

#include "tools/dsemu/core.h"

#include <cstdio>

namespace dsemu {

// The frame log gets a size of kKeptFrameBytes only when the configuration keeps frames, and 0
// otherwise. The knobs begin as the configured ones; later changes go through m_shared under the
// state lock.
Core::Core(Config config)
    : m_config(std::move(config)), m_log(m_config.keepFrames ? kKeptFrameBytes : 0) {
    m_shared.knobs = m_config.knobs;
}

bool Core::BeginRun(std::string& error) {
    m_startTime = std::chrono::steady_clock::now();
    m_log.Clear();
    // An empty log path needs no file, so the run begins at once. Otherwise the result and the
    // error text come from opening the file.
    return m_config.logPath.empty() || m_file.Open(m_config.logPath, error);
}

void Core::EndRun() {
    m_file.Close();
}

void Core::SetNetwork(NetworkScope scope, Ipv4 address) {
    m_scope = scope;
    m_address = address;
}

void Core::ChangeDevice(const std::function<void(Device&)>& change) {
    {
        std::lock_guard lock(m_mutex);
        if (m_shared.device)
            change(*m_shared.device);
    }
    NotifyChange();
}

Response Core::Decide(std::span<const std::uint8_t> bytes, const Origin& origin) {
    std::lock_guard lock(m_mutex);
    // While booting, or with no device, the result is an empty Response, so Act on it sends no
    // reply and neither connects out nor reboots.
    if (m_shared.booting || !m_shared.device)
        return Response{};
    return m_shared.device->Handle(bytes, origin);
}

void Core::Act(const Response& response, SendText send) {
    // The reply is handed to `send` before the connect-out and reboot callbacks run, so the answer
    // is queued before a reboot starts.
    if (response.reply)
        Reply(*response.reply, response.requestName, std::move(send));
    if (response.connect && m_connectOut)
        m_connectOut();
    if (response.reboot && m_reboot)
        m_reboot();
    NotifyChange();
}

void Core::SetConsequences(std::function<void()> connectOut, std::function<void()> reboot) {
    m_connectOut = std::move(connectOut);
    m_reboot = std::move(reboot);
}

// The plan and both knobs are read in one locked step; sending happens after the lock is released.
// With lag 2, replies pile up until three are held, and then the oldest goes out, so each reply
// leaves two replies late. With swap on, the first reply waits alone; the second makes two, the
// pair is exchanged, and lag 0 lets both go out with the second first.
void Core::Reply(std::string text, const std::string& requestName, SendText send) {
    ReplyPlan plan;
    unsigned lag = 0;
    bool swap = false;
    {
        std::lock_guard lock(m_mutex);
        plan = m_faults.Plan(m_shared.knobs, std::move(text), requestName);
        lag = m_shared.knobs.replyLag;
        swap = m_shared.knobs.swapReplies;
    }
    if (!plan.send)
        return;
    m_heldReplies.push_back(HeldReply{std::move(plan), std::move(send)});
    if (swap) {
        // The first of a pair waits for the second, which then goes out first.
        if (m_heldReplies.size() < 2)
            return;
        std::swap(m_heldReplies[0], m_heldReplies[1]);
        lag = 0;
    }
    while (m_heldReplies.size() > lag) {
        HeldReply held = std::move(m_heldReplies.front());
        m_heldReplies.pop_front();
        SendPlanned(held.plan, held.send);
    }
}

void Core::SendPlanned(const ReplyPlan& plan, const SendText& send) {
    // Each copy is sent now or scheduled on the loop. The scheduled lambda holds its own `send`
    // and text, because the plan is gone by the time the delay ends.
    for (unsigned copy = 0; copy < plan.copies; ++copy) {
        if (plan.delay.count() <= 0)
            send(plan.text);
        else
            m_loop.After(plan.delay, [send, text = plan.text] { send(text); });
    }
}

void Core::Record(Direction direction, Channel channel, const std::string& peer,
                  std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point time) {
    // A frame is written when the log file is open or verbose output is on.
    bool written = m_file.IsOpen() || m_config.verbose;
    if (!written && !m_log.KeepsFrames()) {
        // Nobody reads the frame: only the counts change.
        m_log.Count(channel, direction, bytes.size());
        NotifyChange();
        return;
    }
    Frame frame{time, direction, channel, peer, {bytes.begin(), bytes.end()}};
    if (written) {
        // The secrets are copied under the state lock, and the file and stderr are written after
        // it is released.
        std::vector<std::string> secrets;
        {
            std::lock_guard lock(m_mutex);
            if (m_shared.device)
                secrets = m_shared.device->Secrets();
        }
        m_file.Write(frame, m_startTime, secrets);
        if (m_config.verbose) {
            std::string line = FormatFrameLine(frame, m_startTime, secrets);
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
    m_log.Append(std::move(frame));
    NotifyChange();
}

void Core::Report(const std::string& problem) {
    if (m_config.verbose)
        std::fprintf(stderr, "dsemu %s: %s\n", FormatIpv4(m_address).c_str(), problem.c_str());
}

void Core::NotifyChange() {
    {
        std::lock_guard lock(m_changeMutex);
        ++m_changes;
    }
    m_changed.notify_all();
}

bool Core::WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    // The change count is read before the predicate runs. A change that lands between the
    // predicate and the wait makes the count differ from `seen`, so the wait ends at once and that
    // change is not missed. At the deadline the predicate gets one last try.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_changeMutex);
    for (;;) {
        std::uint64_t seen = m_changes;
        lock.unlock();
        // The predicate may call back into the emulator, so it runs without the lock.
        if (predicate())
            return true;
        lock.lock();
        if (!m_changed.wait_until(lock, deadline, [&] { return m_changes != seen; })) {
            lock.unlock();
            return predicate();
        }
    }
}

TcpShape Core::Shape() const {
    // All four values are taken in one locked step, so the TCP shape never mixes old and new
    // knobs.
    std::lock_guard lock(m_mutex);
    const Knobs& knobs = m_shared.knobs;
    return TcpShape{knobs.tcpSplitSize, knobs.tcpSplitGap, knobs.tcpJoinCount, knobs.tcpJoinWindow};
}

} // namespace dsemu
