#pragma once
// FormatMessage for the system's own messages (FORMAT_MESSAGE_FROM_SYSTEM): the text of a Win32
// error code, in English, with the line break the system ends it with; and for the messages of a
// module's message table (FORMAT_MESSAGE_FROM_HMODULE, source = the module's handle, the
// language 0 or 1033, message_table.h). Codes without a text fail with ERROR_MR_MID_NOT_FOUND.
// A module's texts have their inserts %1 to %99 expanded from an array of strings
// (FORMAT_MESSAGE_ARGUMENT_ARRAY, arguments = the array as a va_list*) and "%%" becomes "%";
// FORMAT_MESSAGE_IGNORE_INSERTS leaves the text as it is. An insert without an argument fails
// with ERROR_INVALID_PARAMETER.

#include "platform/win32/types.h"

#include <cstdarg>
#include <string>

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr DWORD MAKELANGID(WORD primary, WORD sub) {
    return static_cast<DWORD>(sub) << 10 | primary;
}

// With FORMAT_MESSAGE_ARGUMENT_ARRAY, arguments points at an array of LPCSTR (cast to va_list*,
// as callers of the platform do). With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is a char** that receives a LocalAlloc block
// (freed with LocalFree); otherwise the text is copied into buffer (size characters at most,
// NUL included; ERROR_INSUFFICIENT_BUFFER when it does not fit). The result is the length.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list* arguments);

namespace vsp {

// The system's text of a Win32 error code with the code, for a message to a person: "The
// parameter is incorrect. (error 87)".
std::string SystemErrorText(DWORD error);

} // namespace vsp
