#pragma once
// Conversions between a typed value in memory and its text, hexadecimal text and integer
// forms, shared by every settings exchange, the value objects of described settings and the
// device-server exchange. `data` points at a value of the type the word's code names: the
// number itself, a CString for CFG_STRING, a CByteBuffer for CFG_BINARY.
//
// Text of a number, first rule that applies:
//   1. CFG_DWORD with CFG_IPADDR: four dotted decimal octets; the value is in host order (first
//      octet most significant) unless CFG_NETORDER says it is already in network order.
//   2. Floating codes: "%f", or "%e" with CFG_EXPONENT, with more digits when six decimals would
//      not read back as the same value.
//   3. CFG_HEX: "%x"; 4. unsigned codes: "%u"; 5. otherwise "%d". Narrow values are widened
//      first by their code's signedness (a CFG_CHAR of 0xFF writes -1, a CFG_BYTE writes 255).
//
// Number from text, first rule that applies (FALSE changes nothing):
//   1. CFG_DWORD with CFG_IPADDR: a dotted address as inet_addr reads it, surrounded by blanks
//      at most, stored in host order unless CFG_NETORDER is set.
//   2. Floating codes: the decimal number at the start of the text (blanks before it allowed,
//      whatever follows it ignored), kept at the precision of the code (a CFG_DOUBLE keeps
//      double precision); no number, or one beyond the code's range, fails.
//   3. Integers: the base comes from the last character of the whole text, without case: 'b'
//      2, 'h' 16, else 10, so "12h " (a blank last) is 12 in base 10 (with CFG_HEX always 16,
//      so that "%x" text reads back); the number is read as Windows' 32-bit strtoul (unsigned
//      codes and CFG_HEX) or strtol reads it, up to the first character that is no digit of
//      the base ("12b" is 1, "5x" is 5); no digit at all fails. The 32-bit result is truncated
//      to the code's width.

#include "applet/common/byte_buffer.h"
#include "applet/common/cfg_type.h"
#include "platform/ui/mfc_core.h"

// Parses text into the value; FALSE (value unchanged) when the text does not parse or the
// code is CFG_GROUP or unknown.
BOOL ValueFromText(LPCSTR text, void* data, CfgType type);
// Writes the value's text; leaves out alone for CFG_GROUP and unknown codes.
void ValueToText(const void* data, CString* out, CfgType type);
// Stores an int: truncated to the width for integer codes, converted for floating codes.
void ValueFromInt(int value, void* data, CfgType type);
// Reads the value as an int: sign- or zero-extended by the code, floating values truncated
// toward zero (values beyond int's range and NaN give INT_MIN, as the x86 conversion does);
// out unchanged for other codes.
void ValueToInt(const void* data, int* out, CfgType type);

// Two lower-case hexadecimal digits per byte, no separators.
void BinaryToHexText(const CByteBuffer& buffer, CString* out);
// The inverse: each pair of characters is one byte read as "%x" reads it (blanks before the
// digits allowed); a trailing odd character is ignored and an empty text gives an empty buffer.
// FALSE, with the buffer unchanged, when a pair holds no hexadecimal digit.
BOOL HexTextToBinary(LPCSTR text, CByteBuffer* out);

// The number rules alone, for integer and floating codes (FALSE / nothing for other codes).
BOOL NumberFromText(LPCSTR text, void* data, CfgType type);
CString NumberToText(const void* data, CfgType type);

// The integer reading rule above, without the truncation: the 32-bit result, signed or
// unsigned by the code's unsigned bit (unsigned and in base 16 with CFG_HEX).
BOOL IntegerFromText(LPCSTR text, CfgType type, DWORD* value);

// An integer value widened to 32 bits by its code's signedness, and the inverse truncation.
DWORD WidenInteger(const void* data, CfgType type);
void NarrowInteger(DWORD value, void* data, CfgType type);
