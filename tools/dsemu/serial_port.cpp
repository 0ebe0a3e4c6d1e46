// The serial side: data, the programming mode's commands, and the firmware loader.

#include "tools/dsemu/serial_port.h"

#include "tools/dsemu/converter_port.h"
#include "tools/dsemu/data_port.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace dsemu {

namespace {

// One readiness event reads about 64 KiB at most, so a flooding terminal cannot hold the loop in
// this handler; the rest waits for the next POLLIN.
constexpr std::size_t kSerialReadBudget = 1 << 16;
// This bounds the unsent queue; a write that would pass the bound is dropped whole.
constexpr std::size_t kMaxSerialOutput = 1 << 16;
constexpr std::chrono::milliseconds kLoaderCallInterval{1000};
// The loader calls for about a minute, then waits quietly for a power cycle.
constexpr unsigned kLoaderCalls = 60;
// This is how long a started XMODEM frame may stay incomplete before it is abandoned.
constexpr std::chrono::milliseconds kXmodemFrameTimeout{1000};
// Serial images and network uploads share one bound.
constexpr std::size_t kMaxSerialImage = kMaxFirmwareBlocks * kFirmwareBlockSize;

} // namespace

SerialPort::SerialPort(Core& core, DataPort& data, ConverterPort& converter)
    : m_core(core), m_data(data), m_converter(converter), m_xmodem(kMaxSerialImage) {}

bool SerialPort::Open(std::string& error) {
    // The link path comes from the config. Once the terminal is open, the master is watched for
    // input and the public path is published in the shared state.
    if (!m_pty.Open(m_core.GetConfig().serialLink, error))
        return false;
    m_core.Loop().Watch(m_pty.MasterDescriptor(), POLLIN,
                        [this](short events) { OnReady(events); });
    m_core.Locked([&](SharedState& shared) { shared.serialPath = m_pty.PublicPath(); });
    return true;
}

void SerialPort::Close() {
    // The descriptor is unwatched before it is closed, so the loop no longer polls a descriptor
    // that Close releases.
    if (m_pty.MasterDescriptor() >= 0)
        m_core.Loop().Unwatch(m_pty.MasterDescriptor());
    m_pty.Close();
    m_output.clear();
    m_core.Locked([](SharedState& shared) { shared.serialPath.clear(); });
}

void SerialPort::OnReady(short events) {
    // POLLOUT is requested only while output is queued (see Flush). After a flush, the data port
    // is told that the line has drained.
    if (events & POLLOUT) {
        Flush();
        m_data.SerialDrained();
    }
    if (!(events & POLLIN))
        return;
    std::uint8_t buffer[4096];
    std::size_t total = 0;
    // The loop ends at the budget, on a closed descriptor, or when read returns nothing or fails,
    // as the non-blocking master does once it is empty.
    while (total < kSerialReadBudget && m_pty.MasterDescriptor() >= 0) {
        ssize_t count = ::read(m_pty.MasterDescriptor(), buffer, sizeof buffer);
        if (count <= 0)
            return;
        total += static_cast<std::size_t>(count);
        Take(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(count)));
    }
}

void SerialPort::Take(std::span<const std::uint8_t> bytes) {
    auto time = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> received(bytes.begin(), bytes.end());
    // The mode is read under the lock, and Data is the fallback when there is no device.
    SerialMode mode = m_core.Locked([](const SharedState& shared) {
        return shared.device ? shared.device->GetSerialMode() : SerialMode::Data;
    });
    if (mode == SerialMode::Programming) {
        // Commands are decided before the received bytes are recorded, and replies are acted on
        // afterwards, so the log shows the input before the answers it caused.
        DecodedStream decoded = m_decoder.Feed(received);
        std::vector<Response> responses;
        for (const Bytes& command : decoded.commands)
            responses.push_back(m_core.Decide(command, Origin{Channel::Serial, Endpoint{}}));
        m_core.Record(Direction::Received, Channel::Serial, m_pty.PublicPath(), received, time);
        for (const Response& response : responses)
            m_core.Act(response, [this](const std::string& text) { Write(PrefixFrame(text)); });
        return;
    }
    m_core.Record(Direction::Received, Channel::Serial, m_pty.PublicPath(), received, time);
    // Data goes to the converter's packetiser on a converter and straight to the data peer
    // otherwise; any other mode here is the loader.
    if (mode == SerialMode::Data && m_core.GetConfig().converter) {
        m_converter.SerialData(received);
        return;
    }
    if (mode == SerialMode::Data) {
        m_data.SendSerialData(received);
        return;
    }
    TakeLoaderBytes(received);
}

void SerialPort::TakeLoaderBytes(const std::vector<std::uint8_t>& received) {
    // Once an image has been committed, further bytes are ignored until StartLoader clears the
    // flag.
    if (m_loaderDone)
        return;
    XmodemReceiver::Result result = m_xmodem.Feed(received);
    // The first bytes of a transfer end the NAK calls.
    if (m_xmodem.Started())
        StopLoaderCalls();
    // The image is stored before the answer goes out, as a loader writes before it ACKs. One
    // the device refuses is answered with CAN instead, and the loader calls for a new upload.
    switch (result.outcome) {
    case XmodemReceiver::Outcome::Completed: {
        std::vector<std::uint8_t> image = m_xmodem.TakeImage();
        bool committed = false;
        m_core.ChangeDevice(
            [&](Device& device) { committed = device.CommitSerialImage(std::move(image)); });
        if (m_xmodemFrameTimer)
            m_core.Loop().Cancel(*m_xmodemFrameTimer);
        m_xmodemFrameTimer.reset();
        if (!committed) {
            m_core.Report("serial loader: the image was refused");
            // Two CAN bytes replace the receiver's reply, and the outcome becomes Cancelled so
            // that the calls restart below.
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
    // Each chunk that leaves a frame partly received re-arms the timer, which pushes the deadline
    // out by another second.
    case XmodemReceiver::Outcome::Receiving:
        if (m_xmodem.InFrame())
            ArmXmodemFrameTimer();
        break;
    }
    Write(result.reply);
    // The calls restart only after the reply has been queued, so the CAN goes out before the next
    // NAK.
    if (result.outcome == XmodemReceiver::Outcome::Cancelled)
        StartLoaderCalls();
}

void SerialPort::Write(const std::vector<std::uint8_t>& bytes) {
    if (m_pty.MasterDescriptor() < 0 || bytes.empty())
        return;
    // The whole chunk is dropped rather than part of it, so a reply is never cut in half.
    if (m_output.size() + bytes.size() > kMaxSerialOutput) {
        m_core.Report("serial output dropped: nobody reads the serial line");
        return;
    }
    m_core.Record(Direction::Sent, Channel::Serial, m_pty.PublicPath(), bytes);
    m_output.insert(m_output.end(), bytes.begin(), bytes.end());
    Flush();
}

bool SerialPort::HasRoom(std::size_t bytes) const {
    return m_output.size() + bytes <= kMaxSerialOutput;
}

void SerialPort::Flush() {
    while (!m_output.empty() && m_pty.MasterDescriptor() >= 0) {
        ssize_t written = ::write(m_pty.MasterDescriptor(), m_output.data(), m_output.size());
        if (written <= 0)
            break;
        // A partial write removes only the bytes taken; the rest waits for POLLOUT.
        m_output.erase(m_output.begin(), m_output.begin() + written);
    }
    // POLLOUT is requested only while bytes remain, so the loop does not spin on a terminal that
    // is always writable.
    if (m_pty.MasterDescriptor() >= 0)
        m_core.Loop().SetEvents(m_pty.MasterDescriptor(),
                                static_cast<short>(POLLIN | (m_output.empty() ? 0 : POLLOUT)));
}

void SerialPort::StartLoader() {
    m_xmodem.Reset();
    m_loaderDone = false;
    StartLoaderCalls();
}

void SerialPort::StopLoaderCalls() {
    if (m_loaderCallTimer)
        m_core.Loop().Cancel(*m_loaderCallTimer);
    m_loaderCallTimer.reset();
}

void SerialPort::StartLoaderCalls() {
    if (m_loaderCallTimer)
        m_core.Loop().Cancel(*m_loaderCallTimer);
    // Restarting resets the count, so a cancelled transfer gets another 60 calls, about one a
    // second for a minute.
    m_loaderCallsLeft = kLoaderCalls;
    CallForBlocks();
}

void SerialPort::CallForBlocks() {
    // The timer that fired is forgotten first; a stop condition then ends the chain without
    // scheduling another call.
    m_loaderCallTimer.reset();
    if (m_xmodem.Started() || m_loaderDone || m_loaderCallsLeft == 0)
        return;
    --m_loaderCallsLeft;
    Write({kNak});
    m_loaderCallTimer = m_core.Loop().After(kLoaderCallInterval, [this] { CallForBlocks(); });
}

void SerialPort::ArmXmodemFrameTimer() {
    if (m_xmodemFrameTimer)
        m_core.Loop().Cancel(*m_xmodemFrameTimer);
    m_xmodemFrameTimer = m_core.Loop().After(kXmodemFrameTimeout, [this] {
        // Whatever reply the receiver gives on abandoning the frame is sent; an empty reply is
        // dropped by Write.
        m_xmodemFrameTimer.reset();
        XmodemReceiver::Result result = m_xmodem.AbandonFrame();
        Write(result.reply);
    });
}

} // namespace dsemu
