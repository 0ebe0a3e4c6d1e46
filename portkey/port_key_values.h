#pragma once
// The values of a virtual port's device key: the one list of their names, registry types,
// defaults and ranges. The port drivers read them at every start, the port-manager library
// saves and loads them, the applets exchange them with the key and with port settings files,
// and vspbox checks and describes them; each of those walks this list, so a number added here
// is read, written, checked and shown everywhere.
//
// Kernel-side and user-mode code both include this header, so it takes nothing but the C++
// standard library.
//
// The stored names are the system's own and stay as they stand (stored keys and settings files
// rely on them), including "SendImmediatly".

#include <cstdint>
#include <string_view>

namespace portkey {

// How a settings file writes the number ("%d" or "%u"); the key holds REG_DWORD either way.
enum class NumberForm { Signed, Unsigned };
// What the port driver keeps of the number's four bytes: the low byte, the low 16 bits, all
// of it, or nothing (the driver never reads the value).
enum class DriverKeeps { Byte, Word, Whole, Nothing };
// Whether the driver resets the number to its default before every start, or keeps the value
// of the previous start when the key lacks it.
enum class AtStart { Default, Previous };

struct NumberValue {
    std::string_view name;
    NumberForm form;
    std::uint32_t defaultValue;
    // What the tools allow.
    std::int64_t lowest;
    std::int64_t highest;
    DriverKeeps kept;
    AtStart atStart;
};

// The plain numbers, in the order the tools write them. A row: the value's name (also the
// field's name in every record below), its form in a settings file, default, lowest, highest,
// what the driver keeps, and its reset at start. The connection time-out is armed in
// milliseconds as a signed 32-bit count, so at most 35791 minutes.
#define PORTKEY_NUMBERS(ROW)                                                                       \
    ROW(Subst, Signed, 0, 0, 1, Byte, Default)                                                     \
    ROW(OnFly, Signed, 1, 0, 3, Whole, Default)                                                    \
    ROW(RXTXLogging, Signed, 0, 0, 1, Byte, Default)                                               \
    ROW(AutoDiscard, Signed, 1, 0, 1, Byte, Default)                                               \
    ROW(TransportProtocol, Signed, 0, 0, 1, Whole, Default)                                        \
    ROW(ConnectionTimeout, Unsigned, 5, 0, 35791, Whole, Default)                                  \
    ROW(DisconnectTimeout, Unsigned, 5000, 0, 2147483647, Nothing, Default)                        \
    ROW(LocalDataPort, Signed, 0, 0, 65534, Word, Default)                                         \
    ROW(DestinationMode, Signed, 0, 0, 1, Whole, Default)                                          \
    ROW(RoutingMode, Signed, 2, 0, 2, Whole, Default)                                              \
    ROW(ConnectMode, Signed, 1, 0, 1, Whole, Default)                                              \
    ROW(SendImmediatly, Signed, 1, 0, 1, Byte, Default)                                            \
    ROW(ForceNewPacket, Signed, 0, 0, 1, Byte, Previous)                                           \
    ROW(UseMaxDelay, Signed, 0, 0, 1, Byte, Previous)                                              \
    ROW(UseStartStopChars, Signed, 0, 0, 1, Byte, Default)                                         \
    ROW(MaxDelay, Unsigned, 0, 0, 2550, Whole, Previous)                                           \
    ROW(MaxLength, Unsigned, 255, 1, 255, Whole, Previous)                                         \
    ROW(StartOnAny, Signed, 1, 0, 1, Byte, Default)

#define PORTKEY_ROW(field, form, value, lowest, highest, kept, atStart)                            \
    NumberValue{#field,  NumberForm::form,  value,           lowest,                               \
                highest, DriverKeeps::kept, AtStart::atStart},
inline constexpr NumberValue kNumbers[] = {PORTKEY_NUMBERS(PORTKEY_ROW)};
#undef PORTKEY_ROW

// The row of a stored name, or nullptr.
constexpr const NumberValue* FindNumber(std::string_view name) {
    for (const NumberValue& row : kNumbers)
        if (row.name == name)
            return &row;
    return nullptr;
}

// One field per row, named as the value and held as `Number`. A new record holds zeros (as the
// key's readers start); Defaults() gives a record of the defaults.
template <typename Number> struct Numbers {
#define PORTKEY_FIELD(field, ...) Number field{};
    PORTKEY_NUMBERS(PORTKEY_FIELD)
#undef PORTKEY_FIELD

    // Calls visit(row, field) for every row, in the table's order.
    template <typename Visit> void ForEach(Visit&& visit) {
        const NumberValue* row = kNumbers;
#define PORTKEY_VISIT(field, ...) visit(*row++, field);
        PORTKEY_NUMBERS(PORTKEY_VISIT)
#undef PORTKEY_VISIT
    }
    template <typename Visit> void ForEach(Visit&& visit) const {
        const NumberValue* row = kNumbers;
#define PORTKEY_VISIT(field, ...) visit(*row++, field);
        PORTKEY_NUMBERS(PORTKEY_VISIT)
#undef PORTKEY_VISIT
    }

    // Every field at its default.
    void SetDefaults() {
        ForEach([](const NumberValue& row, Number& field) {
            field = static_cast<Number>(row.defaultValue);
        });
    }
    // The fields the driver resets before a start; the others keep the previous start's value.
    void SetStartDefaults() {
        ForEach([](const NumberValue& row, Number& field) {
            if (row.atStart == AtStart::Default)
                field = static_cast<Number>(row.defaultValue);
        });
    }
    static Numbers Defaults() {
        Numbers numbers;
        numbers.SetDefaults();
        return numbers;
    }
};

// What the driver keeps of a number read from the key.
constexpr std::uint32_t Kept(const NumberValue& row, std::uint32_t read) {
    switch (row.kept) {
    case DriverKeeps::Byte:
        return read & 0xFFu;
    case DriverKeeps::Word:
        return read & 0xFFFFu;
    default:
        return read;
    }
}

constexpr bool InRange(const NumberValue& row, std::int64_t value) {
    return value >= row.lowest && value <= row.highest;
}

// The structured values, which each reader handles by its own code: texts, byte lists, the
// single destination's address, and the status code the driver writes.
inline constexpr char kPortName[] = "PortName";                               // REG_SZ, empty
inline constexpr char kLastError[] = "LastError";                             // REG_DWORD, 0
inline constexpr char kDestinationMacIpMapping[] = "DestinationMacIpMapping"; // REG_DWORD, 0
inline constexpr char kDestinationEthernet[] = "DestinationEthernet"; // REG_SZ, "0.0.0.0.0.0"
inline constexpr char kDestinationIp[] = "DestinationIp";             // REG_DWORD, 0x7F000001
inline constexpr char kRemoteDataPort[] = "RemoteDataPort";           // REG_DWORD, 1001
inline constexpr char kSwitchPrefix[] = "SwitchPrefix";               // REG_BINARY, empty
inline constexpr char kStartChars[] = "StartChars";                   // REG_BINARY, empty
inline constexpr char kEndChars[] = "EndChars";                       // REG_BINARY, 5 bytes each
inline constexpr std::uint32_t kDefaultIp = 0x7F000001;
inline constexpr std::uint32_t kDefaultRemoteDataPort = 1001;
inline constexpr std::int64_t kHighestDataPort = 65534;
// The bytes after a stop character that the tools offer: the panel's spin and vspbox's check
// stop at 16. The panel keeps a count typed past its spin, and the driver takes any count.
inline constexpr int kMostPostCharacters = 16;

} // namespace portkey
