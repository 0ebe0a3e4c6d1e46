/*
 * Checks the translation from NTSTATUS to Win32 error codes against a table of pairs, and checks
 * that the last-error value belongs to the thread that set it.
 */
#include "platform/win32/error.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Win32Error, StatusesMapToTheirWin32Codes) {
    const struct {
        NTSTATUS status;
        DWORD error;
    } cases[] = {
        {STATUS_SUCCESS, ERROR_SUCCESS},
        {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {STATUS_OBJECT_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
        {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
        {STATUS_TIMEOUT, 258},
        {STATUS_IO_TIMEOUT, ERROR_SEM_TIMEOUT},
        {STATUS_PENDING, ERROR_IO_PENDING},
        {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES},
        {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
        {STATUS_OBJECT_NAME_COLLISION, ERROR_ALREADY_EXISTS},
        {static_cast<NTSTATUS>(0xE0000002), 0xE0000002},          // customer codes pass through
        {static_cast<NTSTATUS>(0xC0070005), ERROR_ACCESS_DENIED}, // a Win32 code in a status
        {static_cast<NTSTATUS>(0xC0FFEE00), ERROR_MR_MID_NOT_FOUND},
    };
    // A failing row prints its status in hex, so the row can be told apart from the others.
    for (const auto& test : cases)
        EXPECT_EQ(RtlNtStatusToDosError(test.status), test.error) << std::hex << test.status;
}

TEST(Win32Error, LastErrorIsPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    // The new thread starts with ERROR_SUCCESS, not the main thread's value, and the value it sets
    // is not visible to the main thread after the join.
    std::thread other([] {
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        SetLastError(ERROR_FILE_NOT_FOUND);
    });
    other.join();
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

} // namespace
