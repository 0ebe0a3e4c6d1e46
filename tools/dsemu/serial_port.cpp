// The serial side on a pseudo-terminal. Normally it is the device's serial line: what arrives
// goes to the data peer, and network data come out here. After the setup button it is in
// the serial programming mode (02 <text> 0D commands and replies); powered up with the button
// held, the firmware loader calls for XMODEM blocks with NAK once a second.

#include "tools/dsemu/emulator_impl.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace dsemu {

namespace {

constexpr std::size_t kSerialReadBudget = 1 << 16;
constexpr std::size_t kMaxSerialOutput = 1 << 16;
constexpr std::chrono::milliseconds kLoaderCallInterval{1000};
// The loader calls for about a minute, then waits quietly for a power cycle.
constexpr unsigned kLoaderCalls = 60;
constexpr std::chrono::milliseconds kXmodemFrameTimeout{1000};

} // namespace

bool Emulator::Impl::OpenSerial(std::string& error) {
    if (!m_pty.Open(m_config.serialLink, error))
        return false;
    m_loop.Watch(m_pty.MasterDescriptor(), POLLIN, [this](short events) { OnSerialReady(events); });
    std::lock_guard lock(m_mutex);
    m_publishedSerialPath = m_pty.PublicPath();
    return true;
}

void Emulator::Impl::CloseSerial() {
    if (m_pty.MasterDescriptor() >= 0)
        m_loop.Unwatch(m_pty.MasterDescriptor());
    m_pty.Close();
    m_serialOutput.clear();
    std::lock_guard lock(m_mutex);
    m_publishedSerialPath.clear();
}

void Emulator::Impl::OnSerialReady(short events) {
    if (events & POLLOUT)
        FlushSerial();
    if (!(events & POLLIN))
        return;
    std::uint8_t buffer[4096];
    std::size_t total = 0;
    while (total < kSerialReadBudget && m_pty.MasterDescriptor() >= 0) {
        ssize_t count = ::read(m_pty.MasterDescriptor(), buffer, sizeof buffer);
        if (count <= 0)
            return;
        total += static_cast<std::size_t>(count);
        TakeSerialBytes(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(count)));
    }
}

void Emulator::Impl::TakeSerialBytes(std::span<const std::uint8_t> bytes) {
    auto time = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> received(bytes.begin(), bytes.end());
    SerialMode mode = SerialMode::Data;
    {
        std::lock_guard lock(m_mutex);
        if (m_device)
            mode = m_device->GetSerialMode();
    }
    if (mode == SerialMode::Programming) {
        DecodedStream decoded = m_serialDecoder.Feed(received);
        std::vector<Response> responses;
        for (const Bytes& command : decoded.commands)
            responses.push_back(Decide(command, Origin{Channel::Serial, Endpoint{}}));
        Record(Direction::Received, Channel::Serial, m_pty.PublicPath(), received, time);
        for (const Response& response : responses)
            Act(response, [this](const std::string& text) { WriteSerial(PrefixFrame(text)); });
        return;
    }
    Record(Direction::Received, Channel::Serial, m_pty.PublicPath(), received, time);
    if (mode == SerialMode::Data && m_config.converter) {
        ConverterSerialData(received);
        return;
    }
    if (mode == SerialMode::Data) {
        SendToDataPeer(m_dataInband ? EscapeData(received) : received);
        return;
    }
    if (m_loaderDone)
        return;
    XmodemReceiver::Result result = m_xmodem.Feed(received);
    if (m_xmodem.Started() && m_loaderCallTimer) {
        m_loop.Cancel(*m_loaderCallTimer);
        m_loaderCallTimer.reset();
    }
    // The image is stored before the answer goes out, as a loader writes before it ACKs. One
    // the device refuses is answered with CAN instead, and the loader calls for a new upload.
    switch (result.outcome) {
    case XmodemReceiver::Outcome::Completed: {
        std::vector<std::uint8_t> image = m_xmodem.TakeImage();
        bool committed = false;
        ChangeDevice(
            [&](Device& device) { committed = device.CommitSerialImage(std::move(image)); });
        if (m_xmodemFrameTimer)
            m_loop.Cancel(*m_xmodemFrameTimer);
        m_xmodemFrameTimer.reset();
        if (!committed) {
            Report("serial loader: the image was refused");
            result.reply = {kCan, kCan};
            result.outcome = XmodemReceiver::Outcome::Cancelled;
            m_xmodem.Reset();
            break;
        }
        m_loaderDone = true;
        break;
    }
    case XmodemReceiver::Outcome::Cancelled:
        m_xmodem.Reset();
        break;
    case XmodemReceiver::Outcome::Receiving:
        if (m_xmodem.InFrame())
            ArmXmodemFrameTimer();
        break;
    }
    WriteSerial(result.reply);
    if (result.outcome == XmodemReceiver::Outcome::Cancelled)
        StartLoaderCalls();
}

void Emulator::Impl::WriteSerial(const std::vector<std::uint8_t>& bytes) {
    if (m_pty.MasterDescriptor() < 0 || bytes.empty())
        return;
    if (m_serialOutput.size() + bytes.size() > kMaxSerialOutput) {
        Report("serial output dropped: nobody reads the serial line");
        return;
    }
    Record(Direction::Sent, Channel::Serial, m_pty.PublicPath(), bytes);
    m_serialOutput.insert(m_serialOutput.end(), bytes.begin(), bytes.end());
    FlushSerial();
}

void Emulator::Impl::FlushSerial() {
    while (!m_serialOutput.empty() && m_pty.MasterDescriptor() >= 0) {
        ssize_t written =
            ::write(m_pty.MasterDescriptor(), m_serialOutput.data(), m_serialOutput.size());
        if (written <= 0)
            break;
        m_serialOutput.erase(m_serialOutput.begin(), m_serialOutput.begin() + written);
    }
    if (m_pty.MasterDescriptor() >= 0)
        m_loop.SetEvents(m_pty.MasterDescriptor(),
                         static_cast<short>(POLLIN | (m_serialOutput.empty() ? 0 : POLLOUT)));
}

void Emulator::Impl::StartLoaderCalls() {
    if (m_loaderCallTimer)
        m_loop.Cancel(*m_loaderCallTimer);
    m_loaderCallsLeft = kLoaderCalls;
    CallForBlocks();
}

void Emulator::Impl::CallForBlocks() {
    m_loaderCallTimer.reset();
    if (m_xmodem.Started() || m_loaderDone || m_loaderCallsLeft == 0)
        return;
    --m_loaderCallsLeft;
    WriteSerial({kNak});
    m_loaderCallTimer = m_loop.After(kLoaderCallInterval, [this] { CallForBlocks(); });
}

void Emulator::Impl::ArmXmodemFrameTimer() {
    if (m_xmodemFrameTimer)
        m_loop.Cancel(*m_xmodemFrameTimer);
    m_xmodemFrameTimer = m_loop.After(kXmodemFrameTimeout, [this] {
        m_xmodemFrameTimer.reset();
        XmodemReceiver::Result result = m_xmodem.AbandonFrame();
        WriteSerial(result.reply);
    });
}

} // namespace dsemu
