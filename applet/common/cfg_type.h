#pragma once
// The settings type word: one 32-bit word that travels with every setting the applets keep,
// show or exchange. It says what the value in memory is (its type code, bits 0-15), how a medium
// stores it (its storage form, bits 16-23) and how its text is written (bits 24-27).
//
//   bits 0-7   width in bytes (informational only)
//   bits 8-11  type index, 1 to 13
//   bit 12     integer, bit 13 unsigned, bit 14 floating
//   bits 16-23 storage form: natural, text, 32-bit number, raw bytes
//   bit 24     CFG_IPADDR: a CFG_DWORD shown and read as a dotted IPv4 address
//   bit 25     CFG_NETORDER: with CFG_IPADDR, the value in memory is in network byte order
//   bit 26     CFG_HEX: integers written in hexadecimal
//   bit 27     CFG_EXPONENT: floating values written in exponent form
//
// Callers build a word as flags OR code; every switch on the type compares the 16 bits of the
// code as a whole, and the code's own bits decide signedness and text format.

#include "platform/win32/types.h"

using CfgType = DWORD;

// Type codes, with the type name a description file uses for each where one exists.
constexpr CfgType CFG_BYTE = 0x3101;   // BYTE: unsigned 8-bit
constexpr CfgType CFG_CHAR = 0x1201;   // CHAR: signed 8-bit
constexpr CfgType CFG_WORD = 0x3302;   // WORD: unsigned 16-bit
constexpr CfgType CFG_SHORT = 0x1402;  // SHORT: signed 16-bit
constexpr CfgType CFG_DWORD = 0x3504;  // DWORD: unsigned 32-bit
constexpr CfgType CFG_LONG = 0x1604;   // LONG: signed 32-bit
constexpr CfgType CFG_INT = 0x1704;    // INT: signed 32-bit
constexpr CfgType CFG_UINT = 0x3804;   // unsigned 32-bit (no description-file name)
constexpr CfgType CFG_STRING = 0x0900; // STRING: a CString
constexpr CfgType CFG_BINARY = 0x0A00; // BINARY: a CByteBuffer
constexpr CfgType CFG_FLOAT = 0x4B06;  // 32-bit IEEE (the width byte says 6)
constexpr CfgType CFG_DOUBLE = 0x4C08; // 64-bit IEEE
constexpr CfgType CFG_GROUP = 0x0D01;  // GROUP: no value, starts a group of settings

constexpr CfgType CFG_TYPE_MASK = 0x0000FFFF;
constexpr CfgType CFG_INTEGER_BIT = 0x1000;
constexpr CfgType CFG_UNSIGNED_BIT = 0x2000;
constexpr CfgType CFG_FLOATING_BIT = 0x4000;

// Storage forms (bits 16-23); what each means per medium is the exchange's business.
constexpr CfgType CFG_STORE_NATURAL = 0x000000;
constexpr CfgType CFG_STORE_TEXT = 0x010000;
constexpr CfgType CFG_STORE_DWORD = 0x020000;
constexpr CfgType CFG_STORE_BINARY = 0x030000;
constexpr CfgType CFG_STORE_MASK = 0xFF0000;

// Text flags.
constexpr CfgType CFG_IPADDR = 0x01000000;
constexpr CfgType CFG_NETORDER = 0x02000000;
constexpr CfgType CFG_HEX = 0x04000000;
constexpr CfgType CFG_EXPONENT = 0x08000000;

constexpr CfgType CfgTypeCode(CfgType type) {
    return type & CFG_TYPE_MASK;
}
constexpr CfgType CfgStorageForm(CfgType type) {
    return type & CFG_STORE_MASK;
}

// One of the eight integer codes, CFG_BYTE to CFG_UINT.
bool CfgIsIntegerCode(CfgType type);
// CFG_FLOAT or CFG_DOUBLE.
bool CfgIsFloatingCode(CfgType type);
// The integer or floating code's unsigned bit.
constexpr bool CfgIsUnsigned(CfgType type) {
    return (type & CFG_UNSIGNED_BIT) != 0;
}
// Bytes of a number's value in memory (1, 2, 4 or 8); 0 for codes that are not numbers.
int CfgNumberSize(CfgType type);

// The code of a description-file type name (case-sensitive), or 0 when the name is unknown.
CfgType CfgTypeFromName(LPCSTR name);
