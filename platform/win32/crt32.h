#pragma once
// The number and address routines of the 32-bit Windows C run-time library, whose `long` is 32
// bits. On Linux `long` is 64 bits, so the C library's own strtol, atol and friends would give
// other results for large numbers; code ported from Windows calls these instead.
//
// - strtol and atol clamp to LONG_MIN..LONG_MAX; strtoul clamps to 0xFFFFFFFF and negates a
//   leading minus in 32 bits ("-1" gives 4294967295). Leading blanks (isspace) and one sign are
//   accepted; base 0 chooses 8, 10 or 16 by the prefix, base 16 accepts "0x". With no digit
//   read the result is 0 and *end is the start of the text.
// - inet_addr reads the dotted forms a.b.c.d, a.b.c, a.b and a, each part decimal, octal
//   (leading 0) or hexadecimal (0x), stopping at a blank; it returns the address in network
//   byte order, or kInetAddressNone for anything else. inet_ntoa writes a network-order address as
//   four decimal octets into a buffer of the calling thread, valid until its next call.

#include "platform/win32/types.h"

namespace crt32 {

// Windows' INADDR_NONE (the C library defines that name as a macro of its own).
constexpr ULONG kInetAddressNone = 0xFFFFFFFF;

LONG strtol(const char* text, char** end, int base);
ULONG strtoul(const char* text, char** end, int base);
LONG atol(const char* text);

ULONG inet_addr(const char* text);
const char* inet_ntoa(ULONG networkOrderAddress);

// inet_addr's reading with its outcome kept apart from the value, so that 255.255.255.255
// (which equals kInetAddressNone) can be told from an error. *end, when given, points after the
// address (at the blank or the NUL that ended it).
bool ParseInetAddress(const char* text, ULONG* networkOrderAddress, const char** end = nullptr);

// Byte order of a 32-bit value: the host is little-endian, the network big-endian, so one swap
// converts either way. (Not named htonl: the C library may define that name as a macro.)
ULONG SwapByteOrder(ULONG value);

} // namespace crt32
