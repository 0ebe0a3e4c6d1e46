/*
 * Translates NTSTATUS codes into Win32 error codes and offers two helpers that set the last error
 * and return FALSE. RtlNtStatusToDosError checks customer codes first and returns them as they
 * are. It then unwraps codes of the Win32 facility that have a warning or error severity. Every
 * other code is looked up in a fixed table, and codes missing from it give ERROR_MR_MID_NOT_FOUND.
 * Several statuses share one error, so a Win32 code cannot be turned back into a single status.
 */
#include "platform/win32/error.h"

#include <unordered_map>

namespace {

// Bit 29 marks a customer-defined code; such codes pass through RtlNtStatusToDosError unchanged.
constexpr ULONG kCustomerBit = 0x20000000;
// Facility number, read from bits 16 to 27 of a status.
constexpr ULONG kWin32Facility = 0x0007;
constexpr DWORD kWaitTimeout = 258;
constexpr DWORD kErrorNoMoreFiles = 18;
constexpr DWORD kErrorBadPathname = 161;
constexpr DWORD kErrorInvalidState = 5023;
constexpr DWORD kErrorNetnameDeleted = 64;
constexpr DWORD kErrorBadNetpath = 53;
constexpr DWORD kErrorInternalError = 1359;
constexpr DWORD kErrorBadLength = 24;

// The table is built once, on the first call; C++ makes the initialisation of a function-local
// static safe when threads race for it.
const std::unordered_map<ULONG, DWORD>& Table() {
    static const std::unordered_map<ULONG, DWORD> table = {
        {STATUS_SUCCESS, ERROR_SUCCESS},
        {STATUS_TIMEOUT, kWaitTimeout},
        {STATUS_PENDING, ERROR_IO_PENDING},
        {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
        {STATUS_NO_MORE_FILES, kErrorNoMoreFiles},
        {STATUS_NO_MORE_ENTRIES, ERROR_NO_MORE_ITEMS},
        {STATUS_DEVICE_BUSY, ERROR_BUSY},
        {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
        {STATUS_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION},
        {STATUS_INVALID_INFO_CLASS, ERROR_INVALID_PARAMETER},
        {STATUS_INFO_LENGTH_MISMATCH, kErrorBadLength},
        {STATUS_ACCESS_VIOLATION, ERROR_NOACCESS},
        {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_INVALID_PARAMETER_1, ERROR_INVALID_PARAMETER},
        {STATUS_INVALID_PARAMETER_2, ERROR_INVALID_PARAMETER},
        {STATUS_NO_SUCH_DEVICE, ERROR_FILE_NOT_FOUND},
        {STATUS_NO_SUCH_FILE, ERROR_FILE_NOT_FOUND},
        {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
        {STATUS_END_OF_FILE, ERROR_HANDLE_EOF},
        {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {STATUS_MORE_PROCESSING_REQUIRED, ERROR_MORE_DATA},
        {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
        {STATUS_OBJECT_TYPE_MISMATCH, ERROR_INVALID_HANDLE},
        {STATUS_OBJECT_NAME_INVALID, ERROR_INVALID_NAME},
        {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {STATUS_OBJECT_NAME_COLLISION, ERROR_ALREADY_EXISTS},
        {STATUS_OBJECT_PATH_INVALID, kErrorBadPathname},
        {STATUS_OBJECT_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {STATUS_OBJECT_PATH_SYNTAX_BAD, kErrorBadPathname},
        {STATUS_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
        {STATUS_DELETE_PENDING, ERROR_ACCESS_DENIED},
        {STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES},
        {STATUS_DEVICE_NOT_READY, ERROR_NOT_READY},
        {STATUS_IO_TIMEOUT, ERROR_SEM_TIMEOUT},
        {STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
        {STATUS_INTERNAL_ERROR, kErrorInternalError},
        {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
        {STATUS_CANNOT_DELETE, ERROR_ACCESS_DENIED},
        {STATUS_LOCAL_DISCONNECT, kErrorNetnameDeleted},
        {STATUS_REMOTE_DISCONNECT, kErrorNetnameDeleted},
        {STATUS_KEY_DELETED, ERROR_KEY_DELETED},
        {STATUS_INVALID_DEVICE_STATE, kErrorInvalidState},
        {STATUS_CONNECTION_DISCONNECTED, kErrorNetnameDeleted},
        {STATUS_CONNECTION_RESET, kErrorNetnameDeleted},
        {STATUS_CONNECTION_REFUSED, ERROR_CONNECTION_REFUSED},
        {STATUS_GRACEFUL_DISCONNECT, kErrorNetnameDeleted},
        {STATUS_NETWORK_UNREACHABLE, kErrorBadNetpath},
        {STATUS_HOST_UNREACHABLE, kErrorBadNetpath},
        {STATUS_CONNECTION_ABORTED, ERROR_CONNECTION_ABORTED},
        {STATUS_NOT_FOUND, ERROR_NOT_FOUND},
        {STATUS_ADDRESS_ALREADY_EXISTS, ERROR_ALREADY_EXISTS},
    };
    return table;
}

} // namespace

ULONG RtlNtStatusToDosError(NTSTATUS status) {
    auto value = static_cast<ULONG>(status);
    // Example: 0xE0000001 has bit 29 set and is returned as 0xE0000001.
    if ((value & kCustomerBit) != 0)
        return value;
    // Example: 0x80070005 has facility 7 and a severity bit set, so it gives 5. A facility-7 code
    // with success severity, such as 0x00070005, goes on to the table.
    if ((value >> 16 & 0xFFF) == kWin32Facility && (value & 0xC0000000) != 0)
        return value & 0xFFFF;
    auto found = Table().find(value);
    return found == Table().end() ? ERROR_MR_MID_NOT_FOUND : found->second;
}

namespace vsp {

// Converts the status first, so the last error holds a Win32 code, e.g. ERROR_FILE_NOT_FOUND for
// STATUS_NO_SUCH_FILE.
BOOL FailWithStatus(NTSTATUS status) {
    SetLastError(RtlNtStatusToDosError(status));
    return FALSE;
}

BOOL FailWithError(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace vsp
