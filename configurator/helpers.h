#pragma once
// The helpers the configurator's windows share: the message box, the list-selection dialog,
// the Windows version code, padding, IP text checks, balloon tips and this computer's IP.

#include "platform/ui/user_types.h"

#include <string>
#include <vector>

// Puts a carriage return after every ".", "," and "!!!" and shows a message box captioned
// with the application's title. Kind 1: Yes and No (information icon); 2 warning icon; 3
// error icon; anything else information icon. The button pressed (6 Yes, 7 No, 1 OK).
int ShowMsg(const std::string& text, int kind);

// A dialog with the prompt and a drop-down list of the items, `current` chosen: the chosen
// text after OK, an empty text otherwise.
std::string SelectFromList(const std::string& caption, const std::string& prompt,
                           const std::vector<std::string>& items, const std::string& current);

// The program's code for a system by the build number that GetVersionEx reports (0 when the
// number is not listed): 8 Windows NT 4.0, 9 Windows 2000, 16 Windows XP, ...
int WindowsVersionCodeOfBuild(DWORD build);
// The code of the running system (0 when GetVersionEx fails).
int GetWindowsVersionCode();
// The running system is of the Windows NT family.
bool IsNtPlatform();

// Shorter texts filled with `fill` up to `width` (at the front when `left`, else at the end);
// longer ones cut to `width` (keeping the last characters when `left`, else the first).
std::string PadStr(const std::string& text, char fill, int width, bool left);

// An IPv4 address as a person types it: blanks are ignored; exactly four parts of one to three
// decimal digits, each 0 to 255, not all zero.
bool IsValidIp(const std::string& text);
// The check of the change-IP window: the same rule.
bool IsValidNewIp(const std::string& text);

// A balloon tooltip window for `window` (the one current tooltip window of the program) and
// one tool covering its client area with the text, a title (at most 255 characters) and an
// icon 0 to 3 (else 0).
void CreateBalloonTip(HWND window);
void AddBalloonTool(HWND window, int icon, const std::string& title, const std::string& text);

// A serial port of that name exists: opening it does not fail with file-not-found.
bool PortExists(const std::string& name);

// Registers an automation server module by its full path, as regsvr32 does (its
// DllRegisterServer); false when it cannot be loaded or refuses.
bool RegisterComServer(const std::string& path);

// This computer's IP address: the last address of its host name.
std::string LocalIp();

// A failed call's code as a person reads it: the system's text for it, then the code
// ("Unspecified error (erro 0x80004005)"); a code the system has no text for is said to be one.
std::string FailureText(HRESULT code);
