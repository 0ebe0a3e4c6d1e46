#pragma once
// The emulated device server: a stand-in for the serial device servers that the system drives,
// over real sockets on its own address. It answers the command protocol on UDP port 65535,
// carries data on its data port over UDP or TCP (with in-band commands when they are on),
// offers Telnet framing on a TCP port and a serial side on a pseudo-terminal, keeps settings,
// a password and a firmware version, and records every frame it receives and sends.
//
// Threads: one loop thread per emulator owns the sockets; every public member may be called
// from any thread. Start and Stop are not to be called concurrently with each other.

#include "devserver/command_port.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dsemu {

enum class Transport { Udp, Tcp };
enum class Routing { Server = 0, ServerClient = 1, Client = 2 };

enum class Channel {
    Command, // UDP port 65535
    DataUdp, // the data port over UDP
    DataTcp, // a data connection over TCP
    Telnet,  // the Telnet-framed TCP port
    Serial,  // the pseudo-terminal
};
enum class Direction { Received, Sent };

const char* ChannelName(Channel channel);

// One frame as it crossed the emulator's edge: a datagram, a TCP block as read or written, or
// a chunk of the serial line.
struct Frame {
    std::chrono::steady_clock::time_point time;
    Direction direction = Direction::Received;
    Channel channel = Channel::Command;
    std::string peer; // "a.b.c.d:port", or the serial device's path
    std::vector<std::uint8_t> bytes;
};

using devserver::kCommandPort;

// How a device server words its replies to the on-the-fly ("P") commands. The protocol asks
// only for a status letter followed by a decimal number, so device servers differ: this one
// echoes the value in force ("PBR3" -> "A3"), others answer one fixed number to every command
// ("A0"), others the bare letter ("A").
enum class ReplyForm { Echo, FixedNumber, BareLetter };

// Fault and behaviour knobs; settable at any time.
struct Knobs {
    unsigned dropEveryNthReply = 0; // 0: none; N: the Nth, 2Nth, ... reply is not sent
    std::chrono::milliseconds replyDelay{0};
    ReplyForm replyForm = ReplyForm::Echo;
    long fixedReplyNumber = 0; // the number of every on-the-fly reply with FixedNumber
    // The first N on-the-fly commands get no answer, as if their datagrams had been lost.
    unsigned ignoreFirstCommands = 0;
    // 0: none; N: the Nth, 2Nth, ... datagram arriving at the command port is lost unread.
    unsigned loseEveryNthDatagram = 0;
    // Bytes per second the data port takes from a TCP connection, as a serial line drains
    // at its baud rate (115200 baud: about 11500); 0: as fast as they come.
    std::size_t dataReadRate = 0;
    std::optional<char> replyLetter; // replaces the status letter of every reply
    // Replaces the status letter of the replies to requests of one name ("PBR" -> 'C').
    std::map<std::string, char> replyLetterFor;
    // 0: replies go out as they are made; N: each reply is held back until N later replies
    // have been made, so it answers a request N requests late.
    unsigned replyLag = 0;
    bool swapReplies = false;      // every second reply goes out before the one before it
    unsigned duplicateReplies = 0; // every reply is sent this many more times
    bool mute = false;             // no replies and no pin reports at all
    std::size_t tcpSplitSize = 0;  // 0: blocks whole; N: pieces of at most N bytes
    std::chrono::milliseconds tcpSplitGap{2};
    unsigned tcpJoinCount = 0;                   // 0 or 1: none; N: N blocks leave in one write
    std::chrono::milliseconds tcpJoinWindow{50}; // a partial join leaves after this
    bool echoData = false;                       // data received go back to their sender
    std::chrono::milliseconds rebootTime{0};     // deaf for this long after a reboot
    bool upgradeSetsErrorMode = false;           // new firmware needs initialising
    std::string upgradeFirmware;                 // version text after an upload, if any
    // How long a minute of a converter's connection time-out lasts.
    std::chrono::milliseconds converterMinute{60000};
    // A device server that lies about its status: the data of every status reply (after its
    // letter, before a sequence suffix) as given here, whatever the layout.
    std::optional<std::string> statusReply;
};

struct Config {
    std::string ip = "127.0.0.2";
    // A non-loopback ip is refused unless this is set; then the emulator may also send to
    // unicast addresses outside 127.0.0.0/8 (never to broadcast addresses).
    bool allowNonLoopback = false;
    std::string mac = "0.1.2.3.4.5";
    std::uint16_t dataPort = 1001; // 0 takes any free port
    Transport transport = Transport::Udp;
    Routing routing = Routing::Server;
    std::string destination; // "a.b.c.d:port" for client routing; empty for none
    bool inband = false;     // in-band commands on the data connection
    std::string password;
    std::string firmware = "V3.51b";
    std::string identification = "EMU-1";
    std::optional<std::uint16_t> telnetPort; // 0 takes any free port; none: no Telnet port
    bool serial = false;                     // open a pseudo-terminal as the serial side
    std::string serialLink; // a symbolic link made to the pseudo-terminal (optional)
    std::map<std::string, std::string> settings; // named settings over the built-in ones
    // A converter (converter.h): data port 3000 over TCP as a server bridged to the serial side
    // (a pseudo-terminal is opened), the converter's settings, firmware V03.51, and its
    // behaviours; other options given still count.
    bool converter = false;
    // Loopback addresses that stand for the broadcast address when a converter broadcasts its
    // serial data (in loopback mode nothing is ever sent to a real broadcast address).
    std::vector<std::string> broadcastTargets;
    // Holds its address and records what arrives, but answers nothing: a host at that
    // address that is no device server (the knob `mute` from the start).
    bool silent = false;
    std::string logPath;  // frames as hex lines, passwords masked
    bool verbose = false; // frames and problems on standard error, passwords masked
    // Keeps a copy of the frames themselves in memory for Frames() (the newest, up to
    // kKeptFrameBytes); without it only the counts of frames and bytes are kept, which costs a
    // busy data port nothing. Tests read the frames; the program and vspbox turn it off.
    bool keepFrames = true;
    // The knobs from the start (SetKnobs changes them later): the kind of device server it is.
    Knobs knobs;
};

// The bound of the frames kept in memory, in bytes (each frame's record counted).
constexpr std::size_t kKeptFrameBytes = 16u << 20;

enum class SerialMode { Data, Programming, Loader };

// A consistent copy of the device's state.
struct State {
    std::string ip;
    std::string mac;
    std::string firmware;
    std::string statusFlags; // the eight status characters of the "X" reply
    bool loggedIn = false;
    bool loaderMode = false;
    bool errorMode = false;
    SerialMode serialMode = SerialMode::Data;
    std::vector<int> pins; // pins 0-5; 2 (DSR) and 4 (CTS) are inputs, 0 is active
    int baudIndex = 3;
    int parity = 0;
    int dataBits = 1; // 0 seven, 1 eight
    int flowControl = 0;
    int notifyMask = 20;
    std::uint16_t dataPort = 0;
    std::optional<std::uint16_t> telnetPort;
    std::string dataPeer; // empty while no data peer is known
    unsigned reboots = 0; // restarts completed (the device is up again)
    unsigned buzzes = 0;
    unsigned ledBlinks = 0; // a converter blinks its LEDs where a device server buzzes
    unsigned initializations = 0;
    std::vector<std::vector<std::uint8_t>> firmwareImages; // committed uploads, oldest first
};

class Emulator {
public:
    explicit Emulator(Config config);
    ~Emulator(); // stops
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Opens the sockets and starts the loop thread; false with a reason when it cannot.
    bool Start(std::string* error = nullptr);
    // Closes everything and joins the thread. Safe to call more than once.
    void Stop();
    bool Running() const;

    const Config& Configuration() const;
    State Snapshot() const;
    std::optional<std::string> Setting(const std::string& name) const;
    std::map<std::string, std::string> Settings() const;
    // Stores a setting as "S" would (taking effect at the next reboot); false when refused.
    bool SetSetting(const std::string& name, const std::string& value);
    std::string SerialDevicePath() const;

    Knobs GetKnobs() const;
    void SetKnobs(const Knobs& knobs);

    // The frame log, byte-exact, when Config::keepFrames asks for it (else empty). Frames are
    // kept up to a bound in bytes (oldest dropped); the counts always count every frame.
    std::vector<Frame> Frames() const;
    std::vector<Frame> Frames(Channel channel, Direction direction) const;
    std::uint64_t FrameCount(Channel channel, Direction direction) const;
    std::uint64_t ByteCount(Channel channel, Direction direction) const;
    void ClearLog();

    // Bounded waits; each returns false when the time ran out. A predicate is re-checked
    // whenever a frame is recorded or the state changes.
    bool WaitForFrames(Channel channel, Direction direction, std::uint64_t count,
                       std::chrono::milliseconds timeout);
    bool WaitForBytes(Channel channel, Direction direction, std::uint64_t count,
                      std::chrono::milliseconds timeout);
    bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

    // What the world outside does to the device.
    // Data arriving on the device's serial line: sent to the data peer. False without one.
    bool SendData(const std::vector<std::uint8_t>& bytes);
    // An input pin changes (2 DSR, 4 CTS; 0 is active): a pin report goes out when reported.
    void SetPin(int pin, int level);
    void PressSetupButton();       // serial programming mode
    void PowerUpWithSetupButton(); // the serial firmware loader (XMODEM)
    // The converter's serial line in its own words: data the device sends to the converter.
    // (SendData above passes serial data straight to the data peer; this goes through the
    // converter's packetiser, data login and soft entry.)
    void SerialInput(const std::vector<std::uint8_t>& bytes);
    void Reboot();
    void SetErrorMode(bool on);
    void SetLoaderMode(bool on);
    // Forces one status character (positions 0-4, 6, 7); none returns it to the device's own.
    void SetStatusFlag(int position, std::optional<char> character);

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace dsemu
