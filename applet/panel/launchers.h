#pragma once
// The three applet launchers. Each applet owns a named shared-memory block whose first data
// word is its dialog's window; a launcher first checks that neither of the other two applets
// runs (else it brings that one forward and says why), then creates its own block (when that
// fails, the same applet runs already and is brought forward instead), and runs its dialog
// modally: the VAR Ezivoro, the device-server manager ("Device Servers") or the connection
// wizard.

#include "applet/common/shared_memory.h"

void LaunchPortManager();
void LaunchScoutel();
void LaunchConnectionWizard();

// TRUE: go on. Create mode makes the block (FALSE when it exists: the running one is brought
// forward); check mode brings a running applet of that block forward with the message.
BOOL CheckAppInstance(CSharedMemory* memory, LPCSTR name, BOOL create, UINT messageId);

// The fixed names of the applets' blocks and of the outside port monitor's.
inline constexpr char kPortManagerBlock[] = "{6B1E4C52-0E3D-4F7A-8C21-5A9D3E7B1001}";
inline constexpr char kScoutelBlock[] = "{6B1E4C52-0E3D-4F7A-8C21-5A9D3E7B1002}";
inline constexpr char kConnectionWizardBlock[] = "{6B1E4C52-0E3D-4F7A-8C21-5A9D3E7B1003}";
inline constexpr char kPortMonitorBlock[] = "{6B1E4C52-0E3D-4F7A-8C21-5A9D3E7B1004}";
