// The framework image by itself: loaded as a driver of its own it starts and unloads with nothing
// to do, and its message table gives the four severity messages of the event-log calls their
// text, as the event log's readers format them.

#include "framework/event_log.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/win32/error.h"
#include "platform/win32/format_message.h"
#include "platform/win32/module.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class FrameworkImageTest : public vsp::test::MachineTest {};

TEST_F(FrameworkImageTest, ItsEntryPointLeavesAnUnloadThatDoesNothing) {
    std::string error;
    std::unique_ptr<vsp::DriverImage> image =
        vsp::DriverImage::Load(u"\\SystemRoot\\System32\\drivers\\ruxen.sys", &error);
    ASSERT_NE(image, nullptr) << error;
    DRIVER_OBJECT* driver = nullptr;
    ASSERT_EQ(TheMachine().Io().CreateDriver(u"Ruxen", u"", image->Entry(), &driver),
              STATUS_SUCCESS);
    ASSERT_NE(driver, nullptr);
    EXPECT_NE(driver->DriverUnload, nullptr);
    EXPECT_EQ(driver->DeviceObject, nullptr);
    TheMachine().Io().UnloadDriver(driver);

    // And as a service the machine starts by name.
    ASSERT_EQ(TheMachine().Pnp().InstallService("Ruxen", "\\SystemRoot\\System32\\drivers\\ruxen.sys"),
              STATUS_SUCCESS);
    EXPECT_EQ(TheMachine().Pnp().StartLegacyDriver("Ruxen"), STATUS_SUCCESS);
    EXPECT_TRUE(TheMachine().Pnp().IsDriverLoaded("Ruxen"));
}

TEST_F(FrameworkImageTest, ItsMessageTableShowsTheLoggedTextForEachSeverity) {
    HMODULE framework = LoadLibraryA("ruxen");
    ASSERT_NE(framework, nullptr) << GetLastError();
    struct Case {
        DWORD id;
        DWORD flags;
        const char* text; // null: no such message
    };
    const DWORD inserts = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY;
    const Case cases[] = {
        {0x002A0001, inserts, "port COM3 started\r\n"},
        {0x402A0002, inserts, "port COM3 started\r\n"},
        {0x802A0003, inserts, "port COM3 started\r\n"},
        {0xC02A0004, inserts, "port COM3 started\r\n"},
        {0xC02A0004, FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, "%2\r\n"},
        {0xC02A0005, inserts, nullptr},
        {0x002A0004, inserts, nullptr},
    };
    // %1 is the source the system inserts, %2 the entry's first string.
    const char* strings[] = {"mirel", "port COM3 started"};
    for (const Case& c : cases) {
        char buffer[256] = {};
        DWORD length = FormatMessageA(c.flags, framework, c.id, 1033, buffer, sizeof buffer,
                                      reinterpret_cast<va_list*>(strings));
        if (c.text == nullptr) {
            EXPECT_EQ(length, 0u) << std::hex << c.id;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
        } else {
            EXPECT_EQ(std::string(buffer, length), c.text) << std::hex << c.id;
        }
    }
    // The ids are the ones the event-log calls write.
    EXPECT_EQ(static_cast<DWORD>(RuxenMessageOfSeverity(LOG_WARNING)), 0x802A0003u);
    // Another language has no table.
    char buffer[64] = {};
    EXPECT_EQ(FormatMessageA(inserts, framework, 0x002A0001, 1031, buffer, sizeof buffer,
                             reinterpret_cast<va_list*>(strings)),
              0u);
    FreeLibrary(framework);
}

} // namespace
