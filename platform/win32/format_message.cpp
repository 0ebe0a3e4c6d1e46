// The system's message texts.

#include "platform/win32/format_message.h"

#include "platform/base/message_table.h"
#include "platform/win32/error.h"
#include "platform/win32/global_memory.h"
#include "platform/win32/module.h"

#include <cstring>
#include <map>
#include <string>

namespace {

// Built once on first use as a function-local static. Keys are Win32 codes plus the setup and COM
// codes listed; FindText looks them up.
const std::map<DWORD, const char*>& SystemTexts() {
    static const std::map<DWORD, const char*> texts = {
        {0, "The operation completed successfully."},
        {1, "Incorrect function."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {4, "The system cannot open the file."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough storage is available to process this command."},
        {11, "An attempt was made to load a program with an incorrect format."},
        {13, "The data is invalid."},
        {14, "Not enough storage is available to complete this operation."},
        {21, "The device is not ready."},
        {22, "The device does not recognize the command."},
        {31, "A device attached to the system is not functioning."},
        {32, "The process cannot access the file because it is being used by another process."},
        {38, "Reached the end of the file."},
        {50, "The request is not supported."},
        {80, "The file exists."},
        {87, "The parameter is incorrect."},
        {121, "The semaphore timeout period has expired."},
        {122, "The data area passed to a system call is too small."},
        {123, "The filename, directory name, or volume label syntax is incorrect."},
        {126, "The specified module could not be found."},
        {127, "The specified procedure could not be found."},
        {170, "The requested resource is in use."},
        {183, "Cannot create a file when that file already exists."},
        {206, "The filename or extension is too long."},
        {223, "The file size exceeds the limit allowed and cannot be saved."},
        {234, "More data is available."},
        {259, "No more data is available."},
        {995, "The I/O operation has been aborted because of either a thread exit or an "
              "application request."},
        {996, "Overlapped I/O event is not in a signaled state."},
        {997, "Overlapped I/O operation is in progress."},
        {998, "Invalid access to memory location."},
        {1006, "The volume for a file has been externally altered so that the opened file is no "
               "longer valid."},
        {1009, "The configuration registry database is corrupt."},
        {1010, "The configuration registry key is invalid."},
        {1011, "The configuration registry key could not be opened."},
        {1012, "The configuration registry key could not be read."},
        {1013, "The configuration registry key could not be written."},
        {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
        {1020, "An attempt was made to create a symbolic link in a registry key that already has "
               "subkeys or values."},
        {1060, "The specified service does not exist as an installed service."},
        {1167, "The device is not connected."},
        {1168, "Element not found."},
        {1223, "The operation was canceled by the user."},
        {1225, "The remote system refused the network connection."},
        {1236, "The network connection was aborted by the local system."},
        {1400, "Invalid window handle."},
        {1450, "Insufficient system resources exist to complete the requested service."},
        {1460, "This operation returned because the timeout period expired."},
        {0xE0000101, "The required section was not found in the INF."},
        {0xE0000201, "The class of the device does not match the class of the set."},
        {0xE0000203, "There is no driver selected for the device information set or element."},
        {0xE0000204, "The requested device registry key does not exist."},
        {0xE0000205, "The device instance name is invalid."},
        {0xE0000207, "The device instance cannot be created because it already exists."},
        {0xE0000209, "The property passed to the device registry is invalid."},
        {0xE000020A, "The INF from which a driver list is to be built does not exist."},
        {0xE000020B, "The device instance does not exist in the hardware tree."},
        {0xE000020D, "The class installer or a co-installer is invalid."},
        {0xE0000215, "There are no class install parameters for the device."},
        {0xE0000228, "No compatible drivers were found for this device."},
        // The COM and Automation results (those of the Win32 facility are the Win32 texts).
        {0x80004001, "Not implemented"},
        {0x80004002, "No such interface supported"},
        {0x80004003, "Invalid pointer"},
        {0x80004004, "Operation aborted"},
        {0x80004005, "Unspecified error"},
        {0x8000FFFF, "Catastrophic failure"},
        {0x80020001, "Unknown interface."},
        {0x80020003, "Member not found."},
        {0x80020004, "Parameter not found."},
        {0x80020005, "Type mismatch."},
        {0x80020006, "Unknown name."},
        {0x80020007, "No named arguments."},
        {0x80020008, "Bad variable type."},
        {0x80020009, "Exception occurred."},
        {0x8002000A, "Out of present range."},
        {0x8002000B, "Invalid index."},
        {0x8002000E, "Invalid number of parameters."},
        {0x8002000F, "Parameter not optional."},
        {0x80040110, "Class does not support aggregation (or class object is remote)"},
        {0x80040111, "ClassFactory cannot supply requested class"},
        {0x80040154, "Class not registered"},
        {0x800401F0, "CoInitialize has not been called."},
        {0x800401F3, "Invalid class string"},
        {0x800401F8, "DLL for class not found"},
        {0x800401F9, "Error in the DLL"},
    };
    return texts;
}

// A Win32 code wrapped in an HRESULT of the Win32 facility has the Win32 code's text.
const char* FindText(DWORD id) {
    auto found = SystemTexts().find(id);
    // 0x80070005 is absent as a key, so its low word 5 is looked up and gives "Access is denied.".
    if (found == SystemTexts().end() && (id & 0xFFFF0000u) == 0x80070000u)
        found = SystemTexts().find(id & 0xFFFFu);
    return found == SystemTexts().end() ? nullptr : found->second;
}

constexpr DWORD kUsEnglish = 1033;

// The message's text in the module's table of the language (0: US English), or null.
const char* FindModuleText(LPCVOID module, DWORD messageId, DWORD languageId) {
    DWORD language = languageId == 0 ? kUsEnglish : languageId;
    // The module exports its table for each language under the name MessageTableSymbol builds; a
    // language the module lacks yields no symbol and thus null.
    auto* table = reinterpret_cast<const MESSAGE_TABLE*>(GetProcAddress(
        static_cast<HMODULE>(const_cast<void*>(module)), vsp::MessageTableSymbol(language).c_str()));
    return table != nullptr ? vsp::FindMessageText(*table, messageId) : nullptr;
}

// %1 to %99 replaced by the strings of the array, "%%" by "%"; false when an insert has no
// string.
bool ExpandInserts(const char* pattern, const LPCSTR* strings, std::string* text) {
    for (const char* at = pattern; *at != '\0'; ++at) {
        // A "%" at the end of the pattern is copied as it is.
        if (*at != '%' || at[1] == '\0') {
            *text += *at;
            continue;
        }
        if (at[1] == '%') {
            *text += '%';
            ++at;
            continue;
        }
        // "%0" and "%x" are not inserts: the "%" is copied and the next character is handled on
        // the next pass.
        if (at[1] < '1' || at[1] > '9') {
            *text += *at;
            continue;
        }
        int number = at[1] - '0';
        ++at;
        // At most two digits are read: "%12" takes strings[11], while "%123" takes strings[11]
        // followed by a literal "3"; numbers therefore run from 1 to 99.
        if (at[1] >= '0' && at[1] <= '9') {
            number = number * 10 + (at[1] - '0');
            ++at;
        }
        if (strings == nullptr || strings[number - 1] == nullptr)
            return false;
        *text += strings[number - 1];
    }
    return true;
}

} // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list* arguments) {
    // Module text is taken only when a module is given; the system table is a fallback only when
    // FORMAT_MESSAGE_FROM_SYSTEM is also set.
    const bool fromModule = (flags & FORMAT_MESSAGE_FROM_HMODULE) != 0 && source != nullptr;
    if (((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 && !fromModule) || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string text;
    if (fromModule) {
        const char* pattern = FindModuleText(source, messageId, languageId);
        if (pattern == nullptr && (flags & FORMAT_MESSAGE_FROM_SYSTEM) != 0)
            pattern = FindText(messageId);
        if (pattern == nullptr) {
            SetLastError(ERROR_MR_MID_NOT_FOUND);
            return 0;
        }
        // With inserts ignored, "%1" and "%%" stay in the text as they are.
        if ((flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0) {
            text = pattern;
        } else {
            // Only the array form of the arguments is taken: the messages here insert strings.
            const auto* strings = (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0
                                      ? reinterpret_cast<const LPCSTR*>(arguments)
                                      : nullptr;
            // Without FORMAT_MESSAGE_ARGUMENT_ARRAY there is no string array, so a pattern with an
            // insert fails, while one with only "%%" still expands.
            if (!ExpandInserts(pattern, strings, &text)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
        }
    } else {
        const char* found = FindText(messageId);
        if (found == nullptr) {
            SetLastError(ERROR_MR_MID_NOT_FOUND);
            return 0;
        }
        // System texts end with "\r\n" and are never expanded; module texts get neither.
        text = std::string(found) + "\r\n";
    }
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
        // With this flag the buffer argument is really an LPSTR* that receives a LocalAlloc block
        // of the text and its NUL; size is ignored.
        HLOCAL block = LocalAlloc(LMEM_FIXED, text.size() + 1);
        if (block == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(block, text.c_str(), text.size() + 1);
        *reinterpret_cast<LPSTR*>(buffer) = reinterpret_cast<LPSTR>(block);
        return static_cast<DWORD>(text.size());
    }
    // The size must count the NUL: a 20-character text needs 21. The return value counts
    // characters without it.
    if (text.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

namespace vsp {

// Error 5 gives "Access is denied. (error 5)"; a code the table lacks gives "Unknown error. (error
// N)". Unlike FormatMessageA, no "\r\n" is added.
std::string SystemErrorText(DWORD error) {
    const char* found = FindText(error);
    if (found == nullptr)
        return "Unknown error. (error " + std::to_string(error) + ")";
    return std::string(found) + " (error " + std::to_string(error) + ")";
}

} // namespace vsp
