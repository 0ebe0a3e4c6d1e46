#pragma once
// The buffered I/O-control request as the handlers see it: one system buffer that carries the
// input in and the output back, with the two lengths the caller gave.

#include "platform/kernel/io.h"

#include <cstring>

struct IoctlBuffers {
    explicit IoctlBuffers(IRP* irp) {
        IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
        buffer = irp->AssociatedIrp.SystemBuffer;
        inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
        outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    }
    bool InputHolds(ULONG bytes) const { return buffer != nullptr && inputLength >= bytes; }
    bool OutputHolds(ULONG bytes) const { return buffer != nullptr && outputLength >= bytes; }
    // The input as T (call only after InputHolds(sizeof(T))).
    template <typename T> T Input() const {
        T value{};
        std::memcpy(&value, buffer, sizeof(T));
        return value;
    }
    template <typename T> void Output(const T& value, ULONG bytes = sizeof(T)) const {
        std::memcpy(buffer, &value, bytes);
    }

    void* buffer = nullptr;
    ULONG inputLength = 0;
    ULONG outputLength = 0;
};
