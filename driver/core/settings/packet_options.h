#pragma once
// The packetiser's settings block, part of a port's settings. End characters are kept as the
// registry holds them, 5 bytes each (the character, then a 32-bit little-endian count of the
// bytes that still belong to the packet after it), and decoded byte by byte.

#include "driver/core/byte_list.h"

#include <cstdint>

struct EndCharacter {
    std::uint8_t character = 0;
    std::uint32_t postCount = 0;
};

constexpr std::uint32_t kEndCharacterEntryBytes = 5;

struct PacketOptions {
    std::uint8_t SendImmediatly = 0; // every write leaves at once
    std::uint8_t StartOnAny = 0;     // any byte starts a packet
    std::uint8_t ForceNewPacket = 0; // read and kept; nothing depends on it
    std::uint8_t UseMaxDelay = 0;    // flush `MaxDelay` ms after the last write
    std::uint32_t MaxDelay = 0;      // milliseconds
    std::uint32_t MaxLength = 0;     // packet size in bytes; at least 1 after a load
    std::uint8_t UseStartStopChars = 0;
    CByteList StartChars; // one byte each
    CByteList EndChars;   // kEndCharacterEntryBytes each; a shorter remainder is ignored

    std::uint32_t StartCharCount() const { return StartChars.Length(); }
    std::uint32_t EndCharCount() const { return EndChars.Length() / kEndCharacterEntryBytes; }
    EndCharacter EndChar(std::uint32_t index) const {
        const std::uint8_t* entry = EndChars.Data() + index * kEndCharacterEntryBytes;
        EndCharacter end;
        end.character = entry[0];
        end.postCount =
            static_cast<std::uint32_t>(entry[1]) | static_cast<std::uint32_t>(entry[2]) << 8 |
            static_cast<std::uint32_t>(entry[3]) << 16 | static_cast<std::uint32_t>(entry[4]) << 24;
        return end;
    }
};
