#pragma once
// PortSettings: the tools' copy of one virtual port's settings, exactly the values of its
// device key (the layout the port drivers read) and its friendly name; their defaults, the
// store into and load from the device key, and the filling from a configuration object.

#include "automation/address_text.h"
#include "automation/interfaces.h"
#include "portkey/port_key_values.h"

#include <string>
#include <vector>

namespace portman {

// A destination entry's lists and each start or stop list hold at most this much.
constexpr size_t kMaximumEndChars = 51; // 5 bytes each within the 256 bytes read back

struct DestinationEntry {
    std::vector<BYTE> switchId;
    std::vector<BYTE> substId;
    DestinationAddress address;
};

struct EndChar {
    BYTE character = 0;
    LONG postCharCount = 0;
};

// The device key's plain numbers (portkey/port_key_values.h) are fields of the record under
// their value names; the texts, the destination and the lists follow. A new record has empty
// texts, zero numbers, the default destination address and empty lists; SetDefaults gives the
// defaults.
struct PortSettings : portkey::Numbers<DWORD> {
    std::u16string portName;
    std::u16string friendlyName;
    DWORD lastError = 0;
    DestinationAddress destination;
    std::vector<BYTE> switchPrefix;
    std::vector<DestinationEntry> destinations;
    std::vector<BYTE> startChars;
    std::vector<EndChar> endChars;
};

// "Virtual Serial Port (" + name + ")".
std::u16string DefaultFriendlyName(std::u16string_view portName);
// The first COM1 ... COM254 that does not exist, or empty when all do.
std::u16string FirstFreeComName();

enum class PickName { No, Yes };
// Every default; with PickName::Yes also a free COM name, its friendly name and no
// substitution (without, those three keep their values).
void SetDefaults(PortSettings* record, PickName pick);

enum class Exchange { Load, Save };
// Loads the record from, or saves it to, the device's key (and friendly name property); false
// when the key cannot be opened (or, to save, created). Single values are passed over.
bool ExchangeDeviceRegistry(PortSettings* record, Exchange mode, HDEVINFO set,
                            SP_DEVINFO_DATA* device);

// Reads every property of a configuration object into the record: S_OK, S_FALSE when some
// property could not be read or was refused (the rest is taken), E_INVALIDARG for no object or
// an invalid port name (then nothing is opened and the record is unchanged). `currentName` is
// the name of the port whose settings these become, if it has one: a configuration that keeps
// it is taken whatever the name looks like (an older state may have given it one that is no
// longer valid), and nothing is opened by it (the port decides its own substitution).
HRESULT LoadFromConfig(PortSettings* record, IVSPortConfig* config,
                       std::u16string_view currentName = {});

} // namespace portman
