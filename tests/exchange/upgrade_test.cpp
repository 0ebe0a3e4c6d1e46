// Firmware upload: the checks of a firmware file, both network procedures as their blocks
// cross the wire to the emulated device server, and the serial upload (XMODEM) to the
// emulator's loader and to an independent XMODEM receiver (lrzsz's rx) on a serial line.

#include "applet/ds/ds_jobs.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_upgrade.h"
#include "platform/ui/dialog.h"
#include "tests/exchange/manager_fixture.h"
#include "tools/dsemu/firmware_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace exchange_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file of `size` bytes whose last eight bytes hold the trailer (image-2 size, "OBIN").
std::vector<BYTE> WithTrailer(std::size_t size, std::uint32_t firmwareSize) {
    std::vector<BYTE> file(size, 0x55);
    BYTE* trailer = file.data() + size - 8;
    for (int index = 0; index < 4; ++index)
        trailer[index] = static_cast<BYTE>(firmwareSize >> (8 * index));
    std::memcpy(trailer + 4, "OBIN", 4);
    return file;
}

struct FileCase {
    const char* name;
    std::vector<BYTE> file;
    bool accepted;
    DWORD loader;
    DWORD firmware;
};

TEST(FirmwareFileCheck, PaddedToWholeBlocksAndSplitByAMatchingTrailerOnly) {
    const FileCase cases[] = {
        {"empty", {}, false, 0, 0},
        {"plain 256 bytes", std::vector<BYTE>(256, 1), true, 256, 0},
        {"one byte", std::vector<BYTE>(1, 1), true, 128, 0},
        {"1000 bytes", std::vector<BYTE>(1000, 1), true, 1024, 0},
        // The zeros after the end of a file that is not whole blocks hide its trailer: it is
        // one image of 8 blocks.
        {"1000 bytes with the magic", WithTrailer(1000, 256), true, 1024, 0},
        {"1024 with a 256-byte firmware image", WithTrailer(1024, 256), true, 768, 256},
        {"trailer naming the whole file", WithTrailer(1024, 1024), false, 0, 0},
        {"trailer naming more than the file", WithTrailer(1024, 4096), false, 0, 0},
        {"trailer naming part of a block", WithTrailer(1024, 200), false, 0, 0},
        {"trailer naming nothing", WithTrailer(1024, 0), false, 0, 0},
        {"larger than a device's flash", std::vector<BYTE>(kMaxFirmwareSize + 128, 1), false, 0, 0},
    };
    for (const FileCase& test : cases) {
        FirmwareImages images;
        CString reason;
        EXPECT_EQ(CheckFirmwareFile(test.file, &images, &reason), test.accepted) << test.name;
        if (test.accepted) {
            EXPECT_EQ(images.loaderLength, test.loader) << test.name;
            EXPECT_EQ(images.firmwareLength, test.firmware) << test.name;
            // The file's bytes, then zeros to the end of its last block.
            std::vector<BYTE> padded = test.file;
            padded.resize(test.loader + test.firmware, 0);
            EXPECT_EQ(images.file, padded) << test.name;
        } else {
            EXPECT_FALSE(reason.IsEmpty()) << test.name;
        }
    }
}

// What crossed the wire to the emulator's command port, one word per request: the command
// letter, and a block's index after it ("D3").
std::vector<std::string> Commands(const dsemu::Emulator& emulator) {
    std::vector<std::string> words;
    for (const dsemu::Frame& frame :
         emulator.Frames(dsemu::Channel::Command, dsemu::Direction::Received)) {
        if (frame.bytes.empty())
            continue;
        std::string word(1, static_cast<char>(frame.bytes[0]));
        if (word == "D" && frame.bytes.size() == 131)
            word += std::to_string(frame.bytes[1] << 8 | frame.bytes[2]);
        words.push_back(word);
    }
    return words;
}

std::vector<std::string> Blocks(const char* prefix, int count) {
    std::vector<std::string> words;
    for (int index = 0; index < count; ++index)
        words.push_back(prefix + std::to_string(index));
    return words;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

class UpgradeTest : public ManagerTest {
protected:
    std::string WriteFile(const std::string& name, const Bytes& bytes) {
        std::filesystem::path path = StateFolder() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // The browse page gets the path; the closing note is read.
    void ChooseFile(const std::string& path) {
        m_user.OnDialog("#1077", [path](vsp::ui::UserSession& page) {
            page.Fill(1109, path);
            Answer(page, IDOK);
        });
    }
    void AcceptTheEnd() {
        m_user.OnDialog("#1074", [this](vsp::ui::UserSession& page) {
            m_lastNote = page.Text(1096);
            Answer(page, IDOK);
        });
    }
    BOOL RunNetworkUpgrade(dsemu::Emulator& emulator) {
        DSListEntry entry = EntryFor(emulator, kAccessUdp);
        CDSNetworkExchange exchange(TRUE, &entry, 0);
        exchange.ModifyFlags(kDSAsync, 0);
        CNetworkUpgradeJob job;
        exchange.SetStatusCallback(UpgradeStatusCheck, &job.m_normalFirmware);
        return exchange.Exchange(&job);
    }

    // The manager's serial upload of `file` to a device server on COM8 that the person powered
    // up with its setup button held; returns once the server holds an image.
    void UploadOverTheCable(dsemu::Emulator& emulator, const std::string& path) {
        m_serialPorts["COM8"] = emulator.SerialDevicePath();
        Reboot();
        ChooseFile(path);
        AcceptTheEnd();
        emulator.PowerUpWithSetupButton();
        CDSSerialExchange exchange(TRUE, "COM8", kDSLogin);
        ASSERT_TRUE(exchange.IsPortOpen());
        CSerialUpgradeJob job;
        ASSERT_TRUE(exchange.Exchange(&job));
        ASSERT_TRUE(
            emulator.WaitUntil([&] { return !emulator.Snapshot().firmwareImages.empty(); }, 5s));
    }

    std::string m_lastNote;
};

TEST_F(UpgradeTest, FirmwareFromV350UploadsLoaderThenFirmwareWithAPauseBetween) {
    Bytes file = dsemu::MakeFirmwareFile("V3.60", 600, dsemu::FirmwareFileForm::WithLoader);
    // Loader image: 300 bytes of payload in 4 blocks; firmware: 600 and the trailer in 6.
    ASSERT_EQ(file.size(), 10u * 128);
    auto emulator = StartEmulator();
    ChooseFile(WriteFile("two.bin", file));
    AcceptTheEnd();
    DWORD start = GetTickCount();
    ASSERT_TRUE(RunNetworkUpgrade(*emulator));
    EXPECT_GE(GetTickCount() - start, 10000u);
    EXPECT_EQ(Commands(*emulator),
              Join({{"X", "V"}, Blocks("D", 4), {"N", "E"}, Blocks("D", 6), {"T", "X"}}));
    dsemu::State state = emulator->Snapshot();
    EXPECT_EQ(state.firmware, "V3.60");
    ASSERT_EQ(state.firmwareImages.size(), 2u);
    EXPECT_EQ(state.firmwareImages[1], Bytes(file.begin() + 4 * 128, file.end()));
    EXPECT_EQ(m_lastNote, "Firmware upgrade completed successfully");
}

TEST_F(UpgradeTest, OlderFirmwareSwitchesToTheLoaderResetsItAndTakesTheImageAtTheReboot) {
    Bytes file = dsemu::MakeFirmwareFile("V3.49c", 500, dsemu::FirmwareFileForm::Single);
    dsemu::Config config;
    config.firmware = "V3.49";
    auto emulator = StartEmulator(config);
    ChooseFile(WriteFile("one.bin", file));
    AcceptTheEnd();
    ASSERT_TRUE(RunNetworkUpgrade(*emulator));
    EXPECT_EQ(Commands(*emulator),
              Join({{"X", "V", "L", "N", "X", "Q"}, Blocks("D", 5), {"E", "X"}}));
    EXPECT_EQ(emulator->Snapshot().firmware, "V3.49c");
    EXPECT_FALSE(emulator->Snapshot().loaderMode);
}

TEST_F(UpgradeTest, AnImageTheLoaderRefusesLeavesItInTheLoaderAndSaysSo) {
    Bytes file = dsemu::MakeFirmwareFile("V3.49c", 500, dsemu::FirmwareFileForm::Single);
    file[200] ^= 0xFF; // the payload no longer matches its checksum
    dsemu::Config config;
    config.firmware = "V3.49";
    auto emulator = StartEmulator(config);
    ChooseFile(WriteFile("damaged.bin", file));
    std::string text;
    // The question stands on the progress page.
    m_user.OnDialog("#1073", [&](vsp::ui::UserSession& page) {
        text = page.Text(1096);
        Answer(page, IDCLOSE);
    });
    EXPECT_FALSE(RunNetworkUpgrade(*emulator));
    EXPECT_EQ(text.rfind("After firmware upload and reboot the Device Server has still entered", 0),
              0u)
        << text;
    EXPECT_TRUE(emulator->Snapshot().loaderMode);
}

TEST_F(UpgradeTest, NewFirmwareThatNeedsInitialisingIsInitialisedOnYes) {
    Bytes file = dsemu::MakeFirmwareFile("V3.60", 300, dsemu::FirmwareFileForm::WithLoader);
    auto emulator = StartEmulator();
    dsemu::Knobs knobs;
    knobs.upgradeSetsErrorMode = true;
    emulator->SetKnobs(knobs);
    ChooseFile(WriteFile("two.bin", file));
    std::string question;
    // The question has no page of its own: it stands on the progress page.
    m_user.OnDialog("#1073", [&](vsp::ui::UserSession& page) {
        question = page.Text(1096);
        Answer(page, IDYES);
    });
    AcceptTheEnd();
    ASSERT_TRUE(RunNetworkUpgrade(*emulator));
    EXPECT_EQ(question.rfind("This Device Server is running in the error mode.", 0), 0u)
        << question;
    EXPECT_FALSE(emulator->Snapshot().errorMode);
    EXPECT_EQ(emulator->Snapshot().initializations, 1u);
}

// 1000 bytes that end in the trailer's magic: what a device server receives.
Bytes OddSizedFile() {
    Bytes file(1000);
    for (std::size_t index = 0; index < file.size(); ++index)
        file[index] = static_cast<std::uint8_t>(index * 7 + 1);
    std::memcpy(file.data() + file.size() - 8, "\x00\x01\x00\x00OBIN", 8);
    return file;
}

TEST_F(UpgradeTest, AFileThatIsNotWholeBlocksGoesOverTheNetworkWithItsLastBlockFilledWithZeros) {
    Bytes file = OddSizedFile();
    dsemu::Config config;
    config.firmware = "V3.49";
    auto emulator = StartEmulator(config);
    ChooseFile(WriteFile("odd.bin", file));
    AcceptTheEnd();
    ASSERT_TRUE(RunNetworkUpgrade(*emulator));
    EXPECT_EQ(Commands(*emulator),
              Join({{"X", "V", "L", "N", "X", "Q"}, Blocks("D", 8), {"E", "X"}}));
    // The last block: the file's last 104 bytes, then 24 zeros.
    Bytes expected = file;
    expected.insert(expected.end(), 24, 0);
    Bytes lastBlock;
    for (const dsemu::Frame& frame :
         emulator->Frames(dsemu::Channel::Command, dsemu::Direction::Received))
        if (frame.bytes.size() == 131 && frame.bytes[0] == 'D' && frame.bytes[2] == 7)
            lastBlock.assign(frame.bytes.begin() + 3, frame.bytes.end());
    EXPECT_EQ(lastBlock, Bytes(expected.begin() + 7 * 128, expected.end()));
    ASSERT_FALSE(emulator->Snapshot().firmwareImages.empty());
    EXPECT_EQ(emulator->Snapshot().firmwareImages.back(), expected);
    EXPECT_EQ(m_lastNote, "Firmware upgrade completed successfully");
}

TEST_F(UpgradeTest, AFileThatIsNotWholeBlocksGoesOverTheCableWithItsLastBlockFilledWithZeros) {
    dsemu::Config config;
    config.serial = true;
    auto emulator = StartEmulator(config);
    Bytes file = OddSizedFile();
    UploadOverTheCable(*emulator, WriteFile("odd.bin", file));
    if (HasFatalFailure())
        return;
    Bytes expected = file;
    expected.insert(expected.end(), 24, 0);
    EXPECT_EQ(emulator->Snapshot().firmwareImages.back(), expected);
    // On the line: blocks 1 to 8, each a whole frame (one sent again counts once), then the
    // end of the transfer.
    Bytes line;
    for (const dsemu::Frame& frame :
         emulator->Frames(dsemu::Channel::Serial, dsemu::Direction::Received))
        line.insert(line.end(), frame.bytes.begin(), frame.bytes.end());
    std::vector<int> numbers;
    std::size_t at = 0;
    for (; at + 132 <= line.size() && line[at] == 0x01; at += 132)
        if (numbers.empty() || numbers.back() != line[at + 1])
            numbers.push_back(line[at + 1]);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_LT(at, line.size());
    EXPECT_EQ(Bytes(line.begin() + static_cast<long>(at), line.end()),
              Bytes(line.size() - at, 0x04));
    EXPECT_EQ(m_lastNote.rfind("Upgrade completed successfully.", 0), 0u) << m_lastNote;
}

TEST_F(UpgradeTest, TheSerialUploadReachesTheLoaderByteForByte) {
    dsemu::Config config;
    config.serial = true;
    auto emulator = StartEmulator(config);
    Bytes file = dsemu::MakeFirmwareFile("V3.49c", 700, dsemu::FirmwareFileForm::Single);
    UploadOverTheCable(*emulator, WriteFile("serial.bin", file));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(emulator->Snapshot().firmwareImages.back(), file);
    EXPECT_EQ(emulator->Snapshot().firmware, "V3.49c");
    EXPECT_EQ(m_lastNote.rfind("Upgrade completed successfully.", 0), 0u) << m_lastNote;
}

// A serial line between a COM port of the machine (a pseudo-terminal) and a program: the
// program reads the line from a second pseudo-terminal and writes its answers into a pipe. A
// thread copies between them. The program's answers go through a pipe because a receiver
// flushes its terminal as it exits: an answer it wrote last (the ACK of the end of transfer)
// would be discarded from a pseudo-terminal before the thread got to copy it, which a real
// line, having sent the byte already, never does.
class SerialLineToProgram {
public:
    SerialLineToProgram() {
        for (int side = 0; side < 2; ++side) {
            m_master[side] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ::grantpt(m_master[side]);
            ::unlockpt(m_master[side]);
            termios raw{};
            ::tcgetattr(m_master[side], &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(m_master[side], TCSANOW, &raw);
            m_slave[side] = ::ptsname(m_master[side]);
        }
        if (::pipe2(m_answers, O_CLOEXEC) != 0)
            m_answers[0] = m_answers[1] = -1;
        m_thread = std::thread([this] { Run(); });
    }
    ~SerialLineToProgram() {
        m_stop = true;
        m_thread.join();
        for (int fd : {m_master[0], m_master[1], m_answers[0], m_answers[1]})
            if (fd >= 0)
                ::close(fd);
    }
    const std::string& PortPath() const { return m_slave[0]; }
    // The program's standard input (the line towards it) and standard output (its answers).
    const std::string& ProgramInputPath() const { return m_slave[1]; }
    int ProgramOutput() const { return m_answers[1]; }
    // The program has started: the bridge keeps no copy of the pipe's writing end, so that it
    // sees the end of the program's answers.
    void ProgramStarted() {
        ::close(m_answers[1]);
        m_answers[1] = -1;
    }

private:
    // Copies what is there; false at the end of the input.
    static bool Copy(int from, int to) {
        char buffer[512];
        ssize_t got = ::read(from, buffer, sizeof buffer);
        for (ssize_t written = 0; got > 0 && written < got;) {
            ssize_t put = ::write(to, buffer + written, static_cast<std::size_t>(got - written));
            if (put <= 0)
                break;
            written += put;
        }
        return got != 0;
    }

    void Run() {
        int answers = m_answers[0];
        while (!m_stop.load()) {
            pollfd sides[2] = {{m_master[0], POLLIN, 0}, {answers, POLLIN, 0}};
            if (::poll(sides, 2, 20) <= 0)
                continue;
            if ((sides[0].revents & POLLIN) != 0)
                Copy(m_master[0], m_master[1]);
            // Once the program has exited, its answers are all copied.
            if ((sides[1].revents & (POLLIN | POLLHUP)) != 0 && !Copy(answers, m_master[0]))
                answers = -1;
        }
    }

    int m_master[2] = {-1, -1};
    std::string m_slave[2];
    int m_answers[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

TEST_F(UpgradeTest, TheSerialUploadReachesAnIndependentXmodemReceiver) {
    const char* receiver = "/usr/bin/rx";
    // The package list of the build machine installs it: a missing receiver is a failure.
    ASSERT_EQ(::access(receiver, X_OK), 0) << "lrzsz's rx is not installed (apt-get install lrzsz)";
    SerialLineToProgram line;
    m_serialPorts["COM6"] = line.PortPath();
    Reboot();
    Bytes file = dsemu::MakeFirmwareFile("V3.49c", 2000, dsemu::FirmwareFileForm::Single);
    ChooseFile(WriteFile("rx.bin", file));
    AcceptTheEnd();
    std::filesystem::path received = StateFolder() / "received.bin";

    // rx on the line: XMODEM with the 8-bit checksum, binary, into the file.
    int input = ::open(line.ProgramInputPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, line.ProgramOutput(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // rx writes below its working folder only (its restricted mode refuses other paths).
    std::string folder = StateFolder().string();
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::string out = received.filename().string();
    std::vector<char*> argv = {const_cast<char*>(receiver),
                               const_cast<char*>("-b"),
                               const_cast<char*>("-q"),
                               const_cast<char*>("-X"),
                               out.data(),
                               nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, receiver, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input);
    line.ProgramStarted();

    CDSSerialExchange exchange(TRUE, "COM6", kDSLogin);
    ASSERT_TRUE(exchange.IsPortOpen());
    CSerialUpgradeJob job;
    BOOL uploaded = exchange.Exchange(&job);
    exchange.Close();
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(uploaded);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(received, std::ios::binary);
    Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, file);
}

} // namespace
} // namespace exchange_test
