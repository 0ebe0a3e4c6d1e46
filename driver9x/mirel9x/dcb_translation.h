#pragma once
// The ring-0 DCB as the port driver reads it: the fields PortSetCommState's action mask
// selects, the rate a BaudRate field stands for, and the device-server command values of its
// settings (kNoCommandValue when a setting has none: the command is then not sent).

#include "platform/vmm/vcomm.h"

#include <cstdint>

// Copies into `current` the fields of `given` that `actionMask` selects (fBaudRate ... fTxDelay).
void TakeDcbFields(_DCB& current, const _DCB& given, ULONG actionMask);
// The rate for a Windows 3.1 baud-rate index (CBR_*), the value itself otherwise.
ULONG DcbBaudRate(ULONG baudRate);

std::int32_t DcbBaudToIndex(ULONG baudRate);
std::int32_t DcbParityToCode(UCHAR parity);
std::int32_t DcbByteSizeToCode(UCHAR byteSize);
std::int32_t DcbFlowToCode(ULONG bitMask);
