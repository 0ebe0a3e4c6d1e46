// `vspbox ds`, run as a program against its own emulated device server.

#include "tests/exchange/exchange_fixture.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/vspbox_run.h"
#include "tools/dsemu/firmware_image.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace exchange_test {
namespace {

using Outcome = CommandOutcome;

// Runs vspbox in a state folder of its own, with standard error joined to the output.
Outcome RunVspbox(const std::string& arguments, const std::string& input = "") {
    vsp::test::TempFolder state;
    return RunCommand("printf '%s' '" + input + "' | " + std::string(VSPBOX_PROGRAM) + " --state " +
                      state.Path().string() + " " + arguments);
}

TEST(VspboxDsTest, PrintsTheParsedStatus) {
    std::string ip = NextTestIp();
    Outcome outcome = RunVspbox("ds status " + ip + " --dsemu");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    // The emulated device server's own MAC: 0.1 and the four numbers of its address.
    EXPECT_NE(outcome.output.find("MAC: 0.1." + ip + "\n"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("status: Device Server is operating normally\n"),
              std::string::npos)
        << outcome.output;
}

TEST(VspboxDsTest, WritesAndReadsSettingsWithAPasswordAskedFor) {
    Outcome outcome = RunVspbox("ds set " + NextTestIp() +
                                    " ON=owner --dsemu --dsemu-password pw9 --access telnet",
                                "pw9\n");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("password: "), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("ON=owner\n"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("pw9"), std::string::npos) << outcome.output;
}

// A password refused is said to be refused, a missing one to be missing.
TEST(VspboxDsTest, AWrongPasswordIsToldApartFromAMissingOne) {
    struct Case {
        std::string options;
        std::string input; // typed at the password question
        std::string said;
    };
    const std::string refused = "vspbox: the device server refused the password given: give the "
                                "right one with --password PW, or type it when asked\n";
    const std::string missing =
        "vspbox: the device server needs a password: give --password PW, or type it when asked\n";
    for (const Case& c : {Case{" --password wrong", "", refused}, Case{"", "wrong\n", refused},
                          Case{"", "", missing}}) {
        SCOPED_TRACE(c.options + " typed: " + c.input);
        Outcome outcome = RunVspbox("ds set " + NextTestIp() +
                                        " ON=owner --dsemu --dsemu-password pw9" + c.options,
                                    c.input);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
        EXPECT_NE(outcome.output.find(c.said), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find("wrong"), std::string::npos) << "no password is shown";
    }
}

TEST(VspboxDsTest, EndsWithTheExchangesErrorText) {
    Outcome refused = RunVspbox("ds get " + NextTestIp() + " ZZ --dsemu");
    EXPECT_EQ(refused.exitCode, 1);
    // The request carries its sequence number after the "|".
    EXPECT_NE(refused.output.find("vspbox: the device server answered with an error (request: "
                                  "\"GZZ|"),
              std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("response: \"C\"): C is an invalid value, or a setting it "
                                  "does not have\n"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find("Click here"), std::string::npos) << refused.output;

    Outcome usage = RunVspbox("ds get");
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.output.find("usage: vspbox ds"), std::string::npos);
}

// A device server that lies about its status: what does not parse is said to be malformed, the
// reply shown escaped, and nothing of it is shown as a status.
TEST(VspboxDsTest, AMalformedStatusReplyIsSaidToBeMalformed) {
    using namespace std::string_literals;
    struct Case {
        std::string data; // of the status reply, after its letter
        std::string shown;
    };
    for (const Case& c :
         {Case{"0.1.2", "\"0.1.2\""},
          Case{"999.1.2.3.4.5/1001/N**M*/**/o/d", "\"999.1.2.3.4.5/1001/"},
          Case{"0.1.2.3.4.5/-5/N**M*/**/o/d", "\"0.1.2.3.4.5/-5/"},
          Case{"0.1.2.3.4.5/1001/N\0"s, "\"0.1.2.3.4.5/1001/N\\x00\""},
          Case{"0.1.2.3.4.5/1001/N**\x1B[2J", "\"0.1.2.3.4.5/1001/N**\\x1B[2J\""}}) {
        auto emulator = dsemu::test::StartEmulator(dsemu::Config{.ip = NextTestIp()});
        dsemu::Knobs knobs = emulator->GetKnobs();
        knobs.statusReply = c.data;
        emulator->SetKnobs(knobs);
        Outcome outcome = RunVspbox("ds status " + emulator->Configuration().ip);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
        EXPECT_NE(outcome.output.find("vspbox: the device server's status reply is malformed: " +
                                      c.shown),
                  std::string::npos)
            << outcome.output;
        EXPECT_EQ(outcome.output.find("MAC:"), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find('\x1B'), std::string::npos) << outcome.output;
    }
}

// A reply longer than a reply may be is said so at once, with its length, not taken for silence.
TEST(VspboxDsTest, AStatusReplyTooLongIsSaidSo) {
    auto emulator = dsemu::test::StartEmulator(dsemu::Config{.ip = NextTestIp()});
    dsemu::Knobs knobs = emulator->GetKnobs();
    knobs.statusReply = "0.1.2.3.4.5/1001/N**M*/**/" + std::string(300, 'o') + "/dev";
    emulator->SetKnobs(knobs);
    Outcome outcome = RunVspbox("ds status " + emulator->Configuration().ip);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    static constexpr std::string_view kWords = "vspbox: the device server sent a reply too long (";
    std::size_t at = outcome.output.find(kWords);
    ASSERT_NE(at, std::string::npos) << outcome.output;
    // The letter, the data and the sequence suffix ("|" and one to three hexadecimal digits).
    std::size_t length = std::stoul(outcome.output.substr(at + kWords.size()));
    EXPECT_GE(length, 1 + knobs.statusReply->size() + 2) << outcome.output;
    EXPECT_LE(length, 1 + knobs.statusReply->size() + 4) << outcome.output;
    EXPECT_NE(outcome.output.find(" bytes) to \"X|"), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("no reply"), std::string::npos) << outcome.output;
}

TEST(VspboxDsTest, AFailedConnectionNamesItsAccessMethod) {
    struct Case {
        const char* access;
        const char* words;
    };
    for (const Case& c : {Case{"telnet", "(over TCP, access method Telnet)"},
                          Case{"inband", "(over TCP, access method in-band TCP)"}}) {
        std::string ip = NextTestIp();
        // Nothing listens on port 1 of that address: the connection is refused at once.
        Outcome outcome = RunVspbox("ds get " + ip + " ON --access " + c.access + " --port 1");
        EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
        EXPECT_NE(outcome.output.find("vspbox: could not connect to " + ip + ":1 " + c.words),
                  std::string::npos)
            << outcome.output;
        EXPECT_EQ(outcome.output.find("Inband (TCP) access method"), std::string::npos)
            << outcome.output;
    }
}

} // namespace
} // namespace exchange_test

namespace exchange_test {
namespace {

// The manager's commands of `vspbox ds`, against emulators of the test (the program reaches
// them through its broadcast targets) or of its own (--dsemu).

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

TEST(VspboxManagerTest, DiscoverPrintsTheListAsTheManagerShowsIt) {
    auto first =
        dsemu::test::StartEmulator(dsemu::Config{.ip = NextTestIp(), .mac = "0.1.2.3.4.9"});
    dsemu::Config old;
    old.ip = NextTestIp();
    old.mac = "0.1.2.3.4.5";
    old.firmware = "V2.21";
    auto second = dsemu::test::StartEmulator(old);
    Outcome outcome = RunVspbox("ds discover --broadcast-to " + first->Configuration().ip +
                                " --broadcast-to " + second->Configuration().ip);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    std::string expected =
        "Local Device Servers: 2\n"
        "1. 0.1.2.3.4.5  " +
        second->Configuration().ip +
        " (local)\n"
        "   icons: status no-status, connection -, session -\n"
        "   Device Server did not return the status information. This means that this DS is "
        "running an older firmware version.\n"
        "2. 0.1.2.3.4.9  " +
        first->Configuration().ip +
        " (local)\n"
        "   icons: status normal, connection -, session -\n"
        "   Device Server is operating normally\n"
        "   Connection is closed (Device Server is idle)\n";
    EXPECT_NE(outcome.output.find(expected), std::string::npos) << outcome.output;
}

// The list of the manager takes status replies through the one parser `ds status` uses: a reply
// with a field out of its range is no device server's answer.
TEST(VspboxManagerTest, DiscoverLeavesOutAReplyThatDoesNotParse) {
    auto good = dsemu::test::StartEmulator(dsemu::Config{.ip = NextTestIp(), .mac = "0.1.2.3.4.9"});
    auto lying =
        dsemu::test::StartEmulator(dsemu::Config{.ip = NextTestIp(), .mac = "0.1.2.3.4.8"});
    dsemu::Knobs knobs = lying->GetKnobs();
    knobs.statusReply = "0.1.2.3.4.300/1001/N**M*/**/owner/device";
    lying->SetKnobs(knobs);
    Outcome outcome = RunVspbox("ds discover --broadcast-to " + good->Configuration().ip +
                                " --broadcast-to " + lying->Configuration().ip);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("Local Device Servers: 1\n1. 0.1.2.3.4.9  "), std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.output.find(lying->Configuration().ip), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("0.1.2.3.4.44"), std::string::npos) << outcome.output;
}

TEST(VspboxManagerTest, SettingsAreReadAndWrittenThroughTheDescriptionFile) {
    std::string ip = NextTestIp();
    Outcome read = RunVspbox("ds settings " + ip + " --dsemu");
    EXPECT_EQ(read.exitCode, 0) << read.output;
    EXPECT_NE(read.output.find("description: V3-51.sdf\n"), std::string::npos) << read.output;
    EXPECT_NE(read.output.find("BR=3 (9600)  Baud rate\n"), std::string::npos) << read.output;

    Outcome refused = RunVspbox("ds settings " + ip + " PN=0 BR=4 --dsemu");
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("setting: \"PN\": The data port must be 1 to 65535"),
              std::string::npos)
        << refused.output;

    Outcome unknown = RunVspbox("ds settings " + ip + " ZZ=1 --dsemu");
    EXPECT_EQ(unknown.exitCode, 2) << unknown.output;

    // A valid value reaches the device server, and only the setting asked for changes.
    dsemu::Config config;
    config.ip = NextTestIp();
    auto server = dsemu::test::StartEmulator(config);
    const std::optional<std::string> port = server->Setting("PN");
    Outcome written = RunVspbox("ds settings " + config.ip + " BR=4");
    EXPECT_EQ(written.exitCode, 0) << written.output;
    EXPECT_NE(written.output.find("written, the device server restarts"), std::string::npos)
        << written.output;
    EXPECT_EQ(server->Setting("BR"), "4");
    EXPECT_EQ(server->Setting("PN"), port);
}

TEST(VspboxManagerTest, UpgradesOverTheNetworkAndTheCableWithProgress) {
    vsp::test::TempFolder folder;
    // Firmware before V3.50 takes one image (and no ten-second pause in the upload).
    std::string file = (folder.Path() / "new.bin").string();
    ASSERT_TRUE(dsemu::WriteFirmwareFile(file, "V3.49c"));
    Outcome network = RunVspbox("ds upgrade " + NextTestIp() + " " + Quoted(file) +
                                " --dsemu --dsemu-firmware V3.49");
    EXPECT_EQ(network.exitCode, 0) << network.output;
    EXPECT_NE(network.output.find("progress: 100%"), std::string::npos) << network.output;
    EXPECT_NE(network.output.find("firmware: V3.49c\n"), std::string::npos) << network.output;

    Outcome serial =
        RunVspbox("ds upgrade-serial COM3 " + Quoted(file) + " --dsemu --dsemu-ip " + NextTestIp());
    EXPECT_EQ(serial.exitCode, 0) << serial.output;
    EXPECT_NE(serial.output.find("took 4224 bytes; firmware: V3.49c"), std::string::npos)
        << serial.output;
}

// The file `dsemu --write-firmware` makes for firmware that uploads in two steps (the loader
// image, then the firmware image) goes over the cable as it is, and the loader takes both.
TEST(VspboxManagerTest, TheSerialLoaderTakesAFileOfTwoImages) {
    vsp::test::TempFolder folder;
    std::string file = (folder.Path() / "fw.bin").string();
    ASSERT_TRUE(dsemu::WriteFirmwareFile(file, "V3.52"));
    Outcome serial = RunVspbox("ds upgrade-serial COM1 " + Quoted(file) + " --dsemu --yes " +
                               "--dsemu-ip " + NextTestIp());
    EXPECT_EQ(serial.exitCode, 0) << serial.output;
    EXPECT_NE(serial.output.find("firmware: V3.52\n"), std::string::npos) << serial.output;
    EXPECT_EQ(serial.output.find("Communications error"), std::string::npos) << serial.output;
}

// A loader that refuses the image it received cancels the end of the transfer: the upgrade
// ends with the failure, never with the success message.
TEST(VspboxManagerTest, ASerialUpgradeTheLoaderRefusesEndsAsAFailure) {
    vsp::test::TempFolder folder;
    std::string file = (folder.Path() / "loader.bin").string();
    std::vector<std::uint8_t> image =
        dsemu::MakeFirmwareImage(dsemu::kLoaderKind, "V3.49c", 4000, false);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
    Outcome serial =
        RunVspbox("ds upgrade-serial COM3 " + Quoted(file) + " --dsemu --dsemu-ip " + NextTestIp());
    EXPECT_EQ(serial.exitCode, 1) << serial.output;
    EXPECT_NE(serial.output.find("Communications error was detected during the serial firmware "
                                 "upload"),
              std::string::npos)
        << serial.output;
    EXPECT_EQ(serial.output.find("Upgrade completed successfully"), std::string::npos)
        << serial.output;
}

// A firmware file that cannot be read, or is no image, ends the run with the reason at once: the
// question that says so comes while the console is still answering the page that named the file.
TEST(VspboxManagerTest, AnUnreadableOrBadFirmwareFileEndsTheUpgradeWithTheReason) {
    vsp::test::TempFolder folder;
    std::string emptyFile = (folder.Path() / "empty.bin").string();
    std::ofstream{emptyFile};
    struct Case {
        std::string file;
        std::string reason;
    };
    for (const Case& c : {Case{folder.Path().string(), "cannot be read: is a directory"},
                          Case{"/dev/zero", "cannot be read: is not a regular file"},
                          Case{emptyFile, "The file is empty."}}) {
        Outcome outcome =
            RunVspbox("ds upgrade " + NextTestIp() + " " + Quoted(c.file) + " --dsemu");
        EXPECT_EQ(outcome.exitCode, 1) << c.file << "\n" << outcome.output;
        EXPECT_NE(outcome.output.find(c.reason), std::string::npos) << c.file << "\n"
                                                                    << outcome.output;
    }
}

// --yes answers for the person the questions whose yes moves forward; "choose the file again"
// would name the same file again and again. A file that cannot be read ends the run at once
// with its name and the system's reason, on either way of uploading.
TEST(VspboxManagerTest, AFileThatCannotBeReadEndsTheUpgradeEvenWithYes) {
    vsp::test::TempFolder folder;
    std::string fifo = (folder.Path() / "pipe.bin").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string file;
        std::string reason;
    };
    for (const Case& c :
         {Case{(folder.Path() / "missing.bin").string(), "no such file"},
          Case{folder.Path().string(), "is a directory"},
          Case{"/dev/zero", "is not a regular file"}, Case{fifo, "is not a regular file"}}) {
        for (const std::string& verb :
             {"ds upgrade " + NextTestIp(), "ds upgrade-serial COM3 --dsemu-ip " + NextTestIp()}) {
            // Bounded, so that a run that asks for ever fails the test instead of hanging it.
            vsp::test::TempFolder state;
            Outcome outcome = RunCommand("timeout 60 " + std::string(VSPBOX_PROGRAM) + " --state " +
                                         state.Path().string() + " " + verb + " " + Quoted(c.file) +
                                         " --dsemu --yes");
            EXPECT_EQ(outcome.exitCode, 1) << verb << " " << c.file << "\n" << outcome.output;
            EXPECT_NE(
                outcome.output.find("the firmware file " + c.file + " cannot be read: " + c.reason),
                std::string::npos)
                << verb << " " << c.file << "\n"
                << outcome.output;
            EXPECT_EQ(outcome.output.find("opened by another application"), std::string::npos)
                << outcome.output;
        }
    }
}

// An image the device server checks and refuses ("F" to the command that takes it) is said to be
// refused, not as the letter's bare meaning.
TEST(VspboxManagerTest, AnImageTheDeviceServerRefusesIsSaidToBeRefused) {
    vsp::test::TempFolder folder;
    std::vector<std::uint8_t> bytes =
        dsemu::MakeFirmwareFile("V3.52", 1024, dsemu::FirmwareFileForm::WithLoader);
    bytes[dsemu::kImageBlockSize + 5] ^= 0xFF; // in the loader image's payload: its CRC fails
    std::string file = (folder.Path() / "damaged.bin").string();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    Outcome outcome = RunVspbox("ds upgrade " + NextTestIp() + " " + Quoted(file) +
                                " --dsemu --dsemu-firmware V3.52");
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("vspbox: the device server refused the firmware image (its check "
                                  "of the image failed"),
              std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.output.find("F is the command failed"), std::string::npos) << outcome.output;
}

// The lines of `output` that hold each of `wanted`, in order: the index of the first line that
// holds no wanted text after the ones before, or wanted.size() when all follow in order.
std::size_t InOrder(const std::string& output, const std::vector<std::string>& wanted) {
    std::size_t next = 0;
    std::size_t at = 0;
    while (next < wanted.size()) {
        std::size_t found = output.find(wanted[next], at);
        if (found == std::string::npos)
            return next;
        at = found + wanted[next].size();
        ++next;
    }
    return next;
}

// Writes `bytes` to `path`.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// An upload that failed after the device server's loader took over leaves it in firmware upgrade
// mode; the run says so, and a new upload starts from there and brings the new firmware. While
// it works the upload shows its steps as they come, the two images, the reboot between them.
TEST(VspboxManagerTest, AFailedUploadLeavesTheLoaderAndANewUploadStartsFromThere) {
    vsp::test::TempFolder folder;
    std::string good = (folder.Path() / "good.bin").string();
    ASSERT_TRUE(dsemu::WriteFirmwareFile(good, "V3.60"));
    // Bytes in no firmware form: taken as the loader's image, and then no firmware follows.
    std::string notFirmware = (folder.Path() / "notfirmware.bin").string();
    std::vector<std::uint8_t> bytes(3000);
    for (std::size_t index = 0; index < bytes.size(); ++index)
        bytes[index] = static_cast<std::uint8_t>(index * 31 + 7);
    WriteBytes(notFirmware, bytes);
    auto emulator =
        dsemu::test::StartEmulator(dsemu::Config{.ip = NextTestIp(), .firmware = "V3.52"});
    const std::string ip = emulator->Configuration().ip;

    Outcome failed = RunVspbox("ds upgrade " + ip + " " + Quoted(notFirmware) + " --yes");
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    EXPECT_TRUE(emulator->Snapshot().loaderMode);
    EXPECT_NE(failed.output.find("vspbox: the device server was left in its firmware upgrade mode "
                                 "(Device Server is running in the firmware upgrade mode and is "
                                 "ready to accept new firmware file.); a new upload starts from "
                                 "there: vspbox ds upgrade " +
                                 ip + " FILE\n"),
              std::string::npos)
        << failed.output;

    Outcome again = RunVspbox("ds upgrade " + ip + " " + Quoted(good) + " --yes");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    const std::vector<std::string> steps = {
        "... Uploading firmware, please wait... (image 1 of 2)\n",
        "progress: 100%\n",
        "... Rebooting Device Server...\n",
        "... Uploading firmware, please wait... (image 2 of 2)\n",
        "progress: 100%\n",
        "... Checking Device Server status...\n",
        "Firmware upgrade completed successfully\n"};
    EXPECT_EQ(InOrder(again.output, steps), steps.size()) << again.output;
    EXPECT_EQ(emulator->Snapshot().firmware, "V3.60");
    EXPECT_FALSE(emulator->Snapshot().loaderMode);
}

// On a terminal the bar of image 1 is followed at once by the reboot, whose wait counts its
// seconds, and then by image 2: no step passes in silence.
TEST(VspboxManagerTest, OnATerminalTheRebootBetweenTheImagesCountsItsSeconds) {
    using namespace std::chrono_literals;
    vsp::test::TempFolder folder;
    std::string good = (folder.Path() / "good.bin").string();
    ASSERT_TRUE(dsemu::WriteFirmwareFile(good, "V3.60"));
    auto emulator =
        dsemu::test::StartEmulator(dsemu::Config{.ip = NextTestIp(), .firmware = "V3.52"});
    vsp::test::TempFolder state;
    vsp::test::VspboxProcess upload(state.Path(),
                                    {"ds", "upgrade", emulator->Configuration().ip, good, "--yes"},
                                    vsp::test::VspboxProcess::Output::Terminal);
    ASSERT_TRUE(upload.Started());
    vsp::test::ProgramResult result = upload.Finish(90s);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::string> steps = {
        "... Uploading firmware, please wait... (image 1 of 2)\r\n",
        "] 100%\r\n",
        "... Rebooting Device Server...\r\n",
        "\r    ",
        " s\r\n... Uploading firmware, please wait... (image 2 of 2)\r\n",
        "] 100%\r\n",
        "Firmware upgrade completed successfully\r\n"};
    EXPECT_EQ(InOrder(result.output, steps), steps.size()) << result.output;
}

// A person who ends an upload with Ctrl-C while the device server restarts between the two
// images finds it in firmware upgrade mode, and the next upload brings the new firmware.
TEST(VspboxManagerTest, AnUploadInterruptedBetweenItsImagesStartsAgainFromTheLoader) {
    using namespace std::chrono_literals;
    vsp::test::TempFolder folder;
    std::string good = (folder.Path() / "good.bin").string();
    ASSERT_TRUE(dsemu::WriteFirmwareFile(good, "V3.60"));
    auto emulator =
        dsemu::test::StartEmulator(dsemu::Config{.ip = NextTestIp(), .firmware = "V3.52"});
    const std::string ip = emulator->Configuration().ip;
    vsp::test::TempFolder state;
    std::string pidFile = (folder.Path() / "pid").string();
    Outcome interrupted;
    std::thread upload([&] {
        // In the shell's place, so that the signal is the program's own (a command the shell
        // starts in the background ignores SIGINT).
        interrupted = RunCommand("echo $$ > " + Quoted(pidFile) + "; exec " +
                                 std::string(VSPBOX_PROGRAM) + " --state " + state.Path().string() +
                                 " ds upgrade " + ip + " " + Quoted(good) + " --yes");
    });
    // The loader image is taken and the device server restarts into its loader: the ten
    // seconds' pause before the second image begins.
    bool inLoader = emulator->WaitUntil([&] { return emulator->Snapshot().reboots == 1; }, 60s);
    int pid = 0;
    std::ifstream(pidFile) >> pid;
    if (pid > 0)
        ::kill(pid, SIGINT);
    upload.join();
    ASSERT_TRUE(inLoader) << interrupted.output;
    EXPECT_NE(interrupted.exitCode, 0) << interrupted.output;
    EXPECT_TRUE(emulator->Snapshot().loaderMode);

    Outcome again = RunVspbox("ds upgrade " + ip + " " + Quoted(good) + " --yes");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(emulator->Snapshot().firmware, "V3.60");
    EXPECT_FALSE(emulator->Snapshot().loaderMode);
}

// Until the device server's loader calls for the first block, the serial upload says what the
// person is to do; once the device server is powered up with its setup button held, the upload
// runs to its end.
TEST(VspboxManagerTest, TheSerialUploadSaysHowToStartTheLoaderWhileItWaitsForIt) {
    using namespace std::chrono_literals;
    vsp::test::TempFolder folder;
    std::string file = (folder.Path() / "fw.bin").string();
    ASSERT_TRUE(dsemu::WriteFirmwareFile(file, "V3.49c"));
    auto emulator = dsemu::test::StartEmulator(
        dsemu::Config{.ip = NextTestIp(), .firmware = "V3.49", .serial = true});
    vsp::test::TempFolder state;
    std::string transcript = (folder.Path() / "transcript").string();
    Outcome upload;
    std::thread run([&] {
        upload =
            RunCommand(std::string(VSPBOX_PROGRAM) + " --state " + state.Path().string() +
                       " ds upgrade-serial COM1 " + Quoted(file) + " --serial-device " +
                       Quoted(emulator->SerialDevicePath()) + " --yes > " + Quoted(transcript));
    });
    const std::string waiting =
        "... Power the Device Server off, press and hold the setup button, and power the Device "
        "Server back on while keeping the button pressed. The upgrade process will start after "
        "that.\n";
    // Bounded: the program's first lines come within a minute or the test fails.
    bool said = false;
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         !said && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
        std::ifstream in(transcript);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        said = text.find(waiting) != std::string::npos;
    }
    // Nothing came over the cable while it waited.
    EXPECT_EQ(Received(*emulator, dsemu::Channel::Serial), "");
    emulator->PowerUpWithSetupButton();
    run.join();
    std::ifstream in(transcript);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(said) << text << upload.output;
    EXPECT_EQ(upload.exitCode, 0) << text << upload.output;
    const std::vector<std::string> steps = {
        waiting, "... Please wait...\n", "progress: 100%\n",
        "Upgrade completed successfully. Switch the Device Server off and back on to start normal "
        "operation. DS initialization may be required after the upgrade.\n"};
    EXPECT_EQ(InOrder(text, steps), steps.size()) << text;
}

TEST(VspboxManagerTest, PinsDriveTheOutputsAndReadTheInputs) {
    Outcome outcome = RunVspbox("ds pins " + NextTestIp() + " 0=1 1=0 3=1 --dsemu");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("PG0=HI\nPG1=LO\nPG2=LO\nPG3=HI\n"), std::string::npos)
        << outcome.output;
    Outcome usage = RunVspbox("ds pins " + NextTestIp() + " 2=1 --dsemu");
    EXPECT_EQ(usage.exitCode, 2) << usage.output;
}

// The status queries the device server received before a change of its address ("A..."), or
// in all when none came.
size_t StatusQueriesBeforeChange(dsemu::Emulator& emulator) {
    size_t queries = 0;
    for (const dsemu::Frame& frame :
         emulator.Frames(dsemu::Channel::Command, dsemu::Direction::Received)) {
        std::string text(frame.bytes.begin(), frame.bytes.end());
        if (text.starts_with("A"))
            break;
        if (text.starts_with("X"))
            ++queries;
    }
    return queries;
}

TEST(VspboxManagerTest, ChangesTheAddressAndFindsTheServerAgainByItsMac) {
    dsemu::Config config;
    config.ip = NextTestIp();
    config.mac = "0.1.2.3.4.6";
    auto emulator = dsemu::test::StartEmulator(config);
    const std::string broadcastTo = " --broadcast-to " + emulator->Configuration().ip;
    // What a discovery alone asks.
    ASSERT_EQ(RunVspbox("ds discover" + broadcastTo).exitCode, 0);
    size_t discovery = StatusQueriesBeforeChange(*emulator);
    ASSERT_GT(discovery, 0u);
    emulator->ClearLog();

    std::string newIp = NextTestIp();
    Outcome outcome = RunVspbox("ds ip 0.1.2.3.4.6 " + newIp + broadcastTo);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("0.1.2.3.4.6 answers at " + newIp + "\n"), std::string::npos)
        << outcome.output;
    EXPECT_EQ(emulator->Snapshot().ip, newIp);
    // The discovery that made sure one device server has the MAC found its address too: the
    // change is sent there after one status query, without looking for the MAC again.
    EXPECT_EQ(StatusQueriesBeforeChange(*emulator), discovery + 1);
}

TEST(VspboxManagerTest, InitializesAndRebootsWithThePasswordGivenAndNeverPrintsIt) {
    dsemu::Config config;
    config.ip = NextTestIp();
    config.password = "k7q2x";
    auto emulator = dsemu::test::StartEmulator(config);
    const std::string password = " --password k7q2x";

    Outcome init = RunVspbox("ds init " + config.ip + " --yes" + password);
    EXPECT_EQ(init.exitCode, 0) << init.output;
    EXPECT_NE(init.output.find("initialized\n"), std::string::npos) << init.output;
    dsemu::State state = emulator->Snapshot();
    EXPECT_EQ(state.initializations, 1u);
    unsigned reboots = state.reboots;
    EXPECT_GE(reboots, 1u);

    Outcome reboot = RunVspbox("ds reboot " + config.ip + password);
    EXPECT_EQ(reboot.exitCode, 0) << reboot.output;
    EXPECT_NE(reboot.output.find("rebooted\n"), std::string::npos) << reboot.output;
    EXPECT_TRUE(
        emulator->WaitUntil([&] { return emulator->Snapshot().reboots == reboots + 1; }, 5s));
    EXPECT_EQ(emulator->Snapshot().initializations, 1u);

    // Without the password the device server refuses, and what is printed does not show it.
    Outcome refused = RunVspbox("ds reboot " + config.ip + " --password wrong");
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    for (const Outcome* outcome : {&init, &reboot, &refused})
        EXPECT_EQ(outcome->output.find("k7q"), std::string::npos) << outcome->output;
}

} // namespace
} // namespace exchange_test

namespace exchange_test {
namespace {

// Device servers and computers of a person's own, side by side on one host: dsemu programs
// started without a MAC, announced in a session folder of the test's, and two computers (two
// state folders) that discover them at the same moment.
constexpr const char* kSideBySideScript = R"script(
SERVERS=""
for ip in $IPS; do
    "$DSEMU" --ip $ip --data-port 0 > "$FOLDER/d-$ip.log" 2>&1 & SERVERS="$SERVERS $!"
done
for ip in $IPS; do
    for attempt in $(seq 1 200); do
        grep -q "device server" "$FOLDER/d-$ip.log" && break
        sleep 0.05
    done
done
"$VSPBOX" --state "$FOLDER/one" ds discover > "$FOLDER/one.out" 2>&1 & ONE=$!
"$VSPBOX" --state "$FOLDER/two" ds discover > "$FOLDER/two.out" 2>&1 & TWO=$!
wait $ONE; echo "one: $?"
wait $TWO; echo "two: $?"
cat "$FOLDER/one.out" "$FOLDER/two.out" "$FOLDER"/d-*.log
# A device server given the MAC another has: neither is moved by a change of IP for that MAC.
"$DSEMU" --ip $TWIN --mac "0.1.$FIRST" --data-port 0 > "$FOLDER/twin.log" 2>&1 & SERVERS="$SERVERS $!"
for attempt in $(seq 1 200); do
    grep -q "device server" "$FOLDER/twin.log" && break
    sleep 0.05
done
"$VSPBOX" --state "$FOLDER/one" ds ip "0.1.$FIRST" $NEWIP; echo "ip: $?"
"$VSPBOX" --state "$FOLDER/one" ds status $FIRST | grep "^MAC"
"$VSPBOX" --state "$FOLDER/one" ds status $TWIN | grep "^MAC"
kill $SERVERS
wait
)script";

TEST(VspboxSideBySideTest, TwoComputersDiscoverAtOnceDeviceServersOfTheirOwnMacs) {
    vsp::test::TempFolder folder;
    std::ofstream(folder.Path() / "script.sh") << kSideBySideScript;
    std::vector<std::string> ips = {NextTestIp(), NextTestIp(), NextTestIp()};
    std::string twin = NextTestIp();
    std::string newIp = NextTestIp();
    Outcome outcome =
        RunCommand("cd " + Quoted(folder.Path().string()) +
                   " && VSPBOX_SESSION_DIR=" + Quoted((folder.Path() / "session").string()) +
                   " FOLDER=" + Quoted(folder.Path().string()) +
                   " IPS=" + Quoted(ips[0] + " " + ips[1] + " " + ips[2]) + " FIRST=" + ips[0] +
                   " TWIN=" + twin + " NEWIP=" + newIp + " DSEMU=" + Quoted(DSEMU_PROGRAM) +
                   " VSPBOX=" + Quoted(VSPBOX_PROGRAM) + " timeout 120 sh script.sh");
    const std::string& out = outcome.output;
    EXPECT_NE(out.find("one: 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("two: 0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Unable to send an auto-discovery broadcast"), std::string::npos) << out;
    for (const std::string& ip : ips) {
        // Each device server's MAC is 0.1 and the four numbers of its address.
        EXPECT_NE(out.find("(MAC 0.1." + ip + ","), std::string::npos) << out;
        std::string row = ". 0.1." + ip + "  " + ip + " (local)\n";
        std::size_t first = out.find(row);
        ASSERT_NE(first, std::string::npos) << out;
        EXPECT_NE(out.find(row, first + 1), std::string::npos)
            << "both computers list " << ip << "\n"
            << out;
    }
    EXPECT_NE(out.find("vspbox: 2 device servers answer for MAC 0.1." + ips[0] + " (at "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ip: 1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("answers at " + newIp), std::string::npos) << out;
    // Both still answer where they were.
    EXPECT_NE(out.find("MAC: 0.1." + ips[0] + "\nMAC: 0.1." + ips[0] + "\n"), std::string::npos)
        << out;
}

} // namespace
} // namespace exchange_test
