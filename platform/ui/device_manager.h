#pragma once
// The device manager's properties of a device, as a person opens them from its list: a sheet
// titled "<device name> Properties" with the General page and the pages the class's
// co-installers add (DIF_ADDPROPERTYPAGE_ADVANCED). Ports are found by their COM name.

#include "platform/ui/user_types.h"

#include <string>

namespace vsp::ui {

// Runs the properties of the Ports-class device whose name (its device key's PortName) is
// `portName`, modally over `owner`; the sheet's result, or -1 with `error` set when there is no
// such port or the sheet cannot be shown.
INT_PTR ShowPortProperties(HWND owner, const std::string& portName, std::string* error);

} // namespace vsp::ui
