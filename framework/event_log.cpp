// Event-log entries of the framework, and the LogEvent members of drivers and devices.

#include "framework/event_log.h"

#include "framework/driver.h"
#include "framework/unicode_string.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

namespace {

// The fixed part of an entry; the dump data start inside it, the strings after it.
constexpr ULONG kEntryHeader = sizeof(IO_ERROR_LOG_PACKET);
// The size computed below and the offset of the strings are both counted from this fixed header
// size.
static_assert(kEntryHeader == 48);

ULONG StringBytes(const WCHAR* text) {
    // Bytes of the string with its terminator; a null string counts as an empty one, e.g. "abc"
    // gives 3 × 2 + 2 = 8 and null gives 2.
    return static_cast<ULONG>((text != nullptr ? wcslen(text) : 0) * sizeof(WCHAR) + sizeof(WCHAR));
}

} // namespace

const char g_szRuxenAssertionString[] = "Assertion failure!\nFile: %s\nLine: %d\nExpression: %s\n";
const char g_szRuxenTraceIrqlString[] = "IRQL = %d\n";

// Any severity other than the three named ones maps to the error message.
NTSTATUS RuxenMessageOfSeverity(LOG_SEVERITY severity) {
    switch (severity) {
    case LOG_SUCCESS:
        return RUXEN_MESSAGE_SUCCESS;
    case LOG_INFORMATIONAL:
        return RUXEN_MESSAGE_INFORMATIONAL;
    case LOG_WARNING:
        return RUXEN_MESSAGE_WARNING;
    default:
        return RUXEN_MESSAGE_ERROR;
    }
}

void RuxenLogEvent(PVOID ioObject, NTSTATUS errorCode, PVOID dumpData, USHORT dumpSize,
                   int stringCount, va_list strings) {
    // A negative count, or a dump size with no data, drops the entry without logging.
    if (stringCount < 0 || (dumpData == nullptr && dumpSize != 0))
        return;
    // E.g. an 8-byte dump with the strings "abc" and null gives 48 + 8 + 8 + 2 = 66 bytes.
    ULONG size = kEntryHeader + dumpSize;
    va_list measure;
    // The copy is consumed by the measuring pass, so the original still starts at the first string
    // for the copying pass below.
    va_copy(measure, strings);
    for (int i = 0; i < stringCount; ++i)
        size += StringBytes(va_arg(measure, const WCHAR*));
    va_end(measure);
    // An entry that is too large is dropped rather than shortened; the check also comes before the
    // size is narrowed to UCHAR for the allocator.
    if (size > ERROR_LOG_MAXIMUM_SIZE)
        return;
    auto* entry = static_cast<IO_ERROR_LOG_PACKET*>(
        IoAllocateErrorLogEntry(ioObject, static_cast<UCHAR>(size)));
    // Allocation can fail, in which case the entry is lost silently.
    if (entry == nullptr)
        return;
    // Zeroing leaves unused header fields at zero and gives each string its terminator, so a null
    // string, which is written as nothing below, still reads as an empty string.
    RtlZeroMemory(entry, size);
    entry->DumpDataSize = dumpSize;
    entry->NumberOfStrings = static_cast<USHORT>(stringCount);
    entry->ErrorCode = errorCode;
    if (dumpSize != 0)
        RtlCopyMemory(entry->DumpData, dumpData, dumpSize);
    if (stringCount > 0) {
        // Strings follow the dump data directly, counted from the start of the packet.
        entry->StringOffset = static_cast<USHORT>(kEntryHeader + dumpSize);
        auto* at = reinterpret_cast<UCHAR*>(entry) + entry->StringOffset;
        for (int i = 0; i < stringCount; ++i) {
            const WCHAR* text = va_arg(strings, const WCHAR*);
            ULONG bytes = StringBytes(text);
            if (text != nullptr)
                RtlCopyMemory(at, text, bytes);
            // The pointer advances by the same byte count that the measuring pass used, so the
            // strings fill exactly the space sized for them.
            at += bytes;
        }
    }
    // The packet passes to the I/O manager here and is not freed by this code.
    IoWriteErrorLogEntry(entry);
}

// The variadic forms only start a va_list and forward; the counted arguments must all be WCHAR
// pointers.
void RuxenLogEvent(PVOID ioObject, NTSTATUS errorCode, PVOID dumpData, USHORT dumpSize,
                   int stringCount, ...) {
    va_list strings;
    va_start(strings, stringCount);
    RuxenLogEvent(ioObject, errorCode, dumpData, dumpSize, stringCount, strings);
    va_end(strings);
}

void RuxenLogEvent(PVOID ioObject, NTSTATUS errorCode, int stringCount, ...) {
    va_list strings;
    va_start(strings, stringCount);
    RuxenLogEvent(ioObject, errorCode, nullptr, 0, stringCount, strings);
    va_end(strings);
}

namespace {
// Logs one string as a va_list of the string form.
void LogOneString(PVOID ioObject, NTSTATUS errorCode, PVOID dumpData, USHORT dumpSize, ...) {
    va_list strings;
    va_start(strings, dumpSize);
    RuxenLogEvent(ioObject, errorCode, dumpData, dumpSize, 1, strings);
    va_end(strings);
}
} // namespace

void RuxenLogEvent(PVOID ioObject, LOG_SEVERITY severity, PVOID dumpData, USHORT dumpSize,
                   const WCHAR* format, va_list arguments) {
    // The formatted text becomes the single insertion string, and the severity chooses the error
    // code.
    CUnicodeString text;
    if (format != nullptr)
        text.FormatV(format, arguments);
    // A null format or an empty result still logs, with an empty string.
    const WCHAR* string = text.IsEmpty() ? u"" : static_cast<WCHAR*>(text);
    LogOneString(ioObject, RuxenMessageOfSeverity(severity), dumpData, dumpSize, string);
}

void RuxenLogEvent(PVOID ioObject, LOG_SEVERITY severity, PVOID dumpData, USHORT dumpSize,
                   const WCHAR* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    RuxenLogEvent(ioObject, severity, dumpData, dumpSize, format, arguments);
    va_end(arguments);
}

void RuxenLogEvent(PVOID ioObject, LOG_SEVERITY severity, const WCHAR* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    RuxenLogEvent(ioObject, severity, nullptr, 0, format, arguments);
    va_end(arguments);
}

// The LogEvent members: the same, with the driver or device object as the logging object.
#define RUXEN_DEFINE_LOG_EVENT(ClassName, ioObject)                                                \
    void ClassName::LogEvent(NTSTATUS errorCode, PVOID dumpData, USHORT dumpSize, int stringCount, \
                             ...) {                                                                \
        va_list strings;                                                                           \
        va_start(strings, stringCount);                                                            \
        RuxenLogEvent(ioObject, errorCode, dumpData, dumpSize, stringCount, strings);              \
        va_end(strings);                                                                           \
    }                                                                                              \
    void ClassName::LogEvent(NTSTATUS errorCode, int stringCount, ...) {                           \
        va_list strings;                                                                           \
        va_start(strings, stringCount);                                                            \
        RuxenLogEvent(ioObject, errorCode, nullptr, 0, stringCount, strings);                      \
        va_end(strings);                                                                           \
    }                                                                                              \
    void ClassName::LogEvent(LOG_SEVERITY severity, PVOID dumpData, USHORT dumpSize,               \
                             const WCHAR* format, ...) {                                           \
        va_list arguments;                                                                         \
        va_start(arguments, format);                                                               \
        RuxenLogEvent(ioObject, severity, dumpData, dumpSize, format, arguments);                  \
        va_end(arguments);                                                                         \
    }                                                                                              \
    void ClassName::LogEvent(LOG_SEVERITY severity, const WCHAR* format, ...) {                    \
        va_list arguments;                                                                         \
        va_start(arguments, format);                                                               \
        RuxenLogEvent(ioObject, severity, nullptr, 0, format, arguments);                          \
        va_end(arguments);                                                                         \
    }

// Each class gets four LogEvent overloads that forward to the functions above, with its own driver
// or device object as the logging object.
RUXEN_DEFINE_LOG_EVENT(CDriver, GetDriverObject())
RUXEN_DEFINE_LOG_EVENT(CDevice, GetDeviceObject())

RUXEN_END_NAMESPACE
