// The framework image's own entry point and its message table. Clients import the image by name
// and carry their own start code (ruxen_start), so the entry runs only when the image is loaded
// as a driver of its own: the framework keeps no global state that needs setting up, and its
// unload has nothing to undo.

#include "framework/event_log.h"
#include "platform/base/message_table.h"
#include "platform/kernel/driver_loader.h"

namespace {

void UnloadNothing(DRIVER_OBJECT*) {}

// One message per severity of the event-log calls. The system inserts the source as %1; the
// text the driver logged is the entry's first string, %2.
constexpr MESSAGE_TABLE_ENTRY kMessages[] = {
    {static_cast<ULONG>(ruxen::RUXEN_MESSAGE_SUCCESS), "%2\r\n"},
    {static_cast<ULONG>(ruxen::RUXEN_MESSAGE_INFORMATIONAL), "%2\r\n"},
    {static_cast<ULONG>(ruxen::RUXEN_MESSAGE_WARNING), "%2\r\n"},
    {static_cast<ULONG>(ruxen::RUXEN_MESSAGE_ERROR), "%2\r\n"},
};

} // namespace

VSP_MESSAGE_TABLE(1033) = {kMessages, sizeof kMessages / sizeof kMessages[0]};

VSP_DRIVER_ENTRY(DRIVER_OBJECT* driverObject, UNICODE_STRING*) {
    driverObject->DriverUnload = UnloadNothing;
    return STATUS_SUCCESS;
}
