#pragma once
// Writing entries into the system event log with the framework's own messages. An entry is
// an IO_ERROR_LOG_PACKET of 48 bytes + the dump data + every insertion string as wide text
// with its NUL; one above 152 bytes (the platform's limit) is dropped, as is one the system
// cannot allocate. The severity forms format a text and log it as the one string of the
// severity's message, whose text is that string ("%2").
//
// Any thread, at up to DISPATCH_LEVEL.

#include "framework/object.h"

#include <cstdarg>
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

enum LOG_SEVERITY {
    LOG_SUCCESS = 0,
    LOG_INFORMATIONAL = 1,
    LOG_WARNING = 2,
    LOG_ERROR = 3,
};

// The framework image's message per severity: severity in the top two bits, facility 0x2A,
// codes 1 to 4.
constexpr NTSTATUS RUXEN_MESSAGE_SUCCESS = 0x002A0001;
constexpr NTSTATUS RUXEN_MESSAGE_INFORMATIONAL = 0x402A0002;
constexpr NTSTATUS RUXEN_MESSAGE_WARNING = static_cast<NTSTATUS>(0x802A0003);
constexpr NTSTATUS RUXEN_MESSAGE_ERROR = static_cast<NTSTATUS>(0xC02A0004);
// The message of a severity; a value outside the four is logged as an error.
NTSTATUS RuxenMessageOfSeverity(LOG_SEVERITY severity);

// Texts for clients' diagnostic output; the framework prints neither.
extern const char g_szRuxenAssertionString[];
extern const char g_szRuxenTraceIrqlString[];

// ioObject: a DEVICE_OBJECT* or DRIVER_OBJECT*. The strings are `stringCount` const WCHAR*
// (NULL logs an empty string).
void RuxenLogEvent(PVOID ioObject, NTSTATUS errorCode, PVOID dumpData, USHORT dumpSize,
                   int stringCount, va_list strings);
void RuxenLogEvent(PVOID ioObject, NTSTATUS errorCode, PVOID dumpData, USHORT dumpSize,
                   int stringCount, ...);
void RuxenLogEvent(PVOID ioObject, NTSTATUS errorCode, int stringCount, ...);
// Formats with CUnicodeString::FormatV; a format that fails logs an empty text.
void RuxenLogEvent(PVOID ioObject, LOG_SEVERITY severity, PVOID dumpData, USHORT dumpSize,
                   const WCHAR* format, va_list arguments);
void RuxenLogEvent(PVOID ioObject, LOG_SEVERITY severity, PVOID dumpData, USHORT dumpSize,
                   const WCHAR* format, ...);
void RuxenLogEvent(PVOID ioObject, LOG_SEVERITY severity, const WCHAR* format, ...);

RUXEN_END_NAMESPACE
