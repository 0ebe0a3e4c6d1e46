#pragma once
// The destination dialog's "Select Device Server from the list...": the device-server
// manager's select dialog, whose choice becomes the destination's address, MAC and data port.

#include "applet/ports/destination_dlg.h"

// FALSE when the person chose nothing.
BOOL ChooseDeviceServer(CWnd* parent, DeviceServerChoice* choice);
