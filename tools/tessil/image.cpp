// The monitoring driver as a driver image, "tessil.sys", for a machine that starts it from its
// service key (the service control manager, as the applets' setup export installs it).

#include "platform/kernel/driver_loader.h"
#include "tools/tessil/tessil_driver.h"

VSP_DRIVER_ENTRY(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath) {
    return tessil::MonitorDriverEntry(driver, registryPath);
}
