#pragma once
// An applet on the shared port devices and the user-mode layers: allowed.

#include "applet/common/config_ex.h"
#include "devices/port_devices.h"
#include "platform/base/text.h"
#include "platform/win32/registry.h"
