#pragma once
// What the library's start leaves for the dialogs: whether the sockets layer came up (the
// connection wizard needs it; the destination chooser and the device-server manager degrade
// without it) and the big icons of the applet dialogs, which depend on the platform.

#include "platform/win32/types.h"

BOOL AreSocketsAvailable();
void SetSocketsAvailable(BOOL available);

enum class AppletIcon { PortManager, ConnectionWizard, Scoutel, Refresh };
// The icon resource of an applet dialog: 1011, 1013, 1012, 1014, or on Windows 2000 and later
// 1001, 1003, 1002, 1004.
UINT DialogIconId(AppletIcon icon);
