// The settings record filled from any configuration object, through its interface.

#include "automation/byte_list.h"
#include "automation/port_device.h"
#include "automation/port_name.h"
#include "automation/port_settings.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"

namespace portman {

namespace {

using vsp::com::Bstr;
using vsp::com::ComPtr;

// Marks the result S_FALSE when a getter failed.
class Outcome {
public:
    bool Take(HRESULT result) {
        if (FAILED(result))
            m_complete = false;
        return SUCCEEDED(result);
    }
    void Missed() { m_complete = false; }
    HRESULT Result() const { return m_complete ? S_OK : S_FALSE; }

private:
    bool m_complete = true;
};

template <typename Enum>
void TakeNumber(Outcome& outcome, IVSPortConfig* config, HRESULT (IVSPortConfig::*get)(Enum*),
                DWORD* field) {
    Enum value{};
    if (outcome.Take((config->*get)(&value)))
        *field = static_cast<DWORD>(value);
}

void TakeFlag(Outcome& outcome, IVSPortConfig* config, HRESULT (IVSPortConfig::*get)(VARIANT_BOOL*),
              DWORD* field) {
    VARIANT_BOOL value = VARIANT_FALSE;
    if (outcome.Take((config->*get)(&value)))
        *field = value != VARIANT_FALSE ? 1 : 0;
}

// A byte list from an array getter; false when it fails or the array is refused.
bool TakeList(HRESULT result, SAFEARRAY* array, EmptyList empty, std::vector<BYTE>* list) {
    // The bytes go into a local vector first, so the record's list changes only when both the
    // getter and the conversion succeed; otherwise the previous list stays.
    std::vector<BYTE> bytes;
    bool taken = SUCCEEDED(result) && SUCCEEDED(ByteListFromArray(array, empty, &bytes));
    // The array the getter handed over is destroyed whether or not its bytes were taken.
    SafeArrayDestroy(array);
    if (taken)
        *list = std::move(bytes);
    return taken;
}

// Reads the switch id, substitution id, address and port in that order and stops at the first
// failure. The entry may then be partly filled, and the caller drops it. An empty switch id is
// refused; an empty substitution id is allowed.
bool TakeDestination(IVSPDestinationEntry* item, DestinationEntry* entry) {
    SAFEARRAY* array = nullptr;
    HRESULT got = item->get_Switch(&array);
    if (!TakeList(got, array, EmptyList::Refused, &entry->switchId))
        return false;
    // The first array was already destroyed by TakeList, so the second getter starts from null
    // again.
    array = nullptr;
    got = item->get_Subst(&array);
    if (!TakeList(got, array, EmptyList::Allowed, &entry->substId))
        return false;
    Bstr address;
    if (FAILED(item->get_Address(address.Receive())) ||
        !ParseAddress(address.Ansi(), &entry->address))
        return false;
    INT port = 0;
    if (FAILED(item->get_Port(&port)))
        return false;
    // The port comes from its own getter and is stored only after the address text was parsed into
    // the same structure.
    entry->address.port = port;
    return true;
}

// Both lists are cleared only once the collection getter succeeds. A null collection leaves them
// empty without marking a miss. A failing count keeps any prefix already taken.
void TakeMultiDestinations(Outcome& outcome, IVSPortConfig* config, PortSettings* record) {
    ComPtr<IVSPDestinations> destinations;
    if (!outcome.Take(config->get_MultiDestinations(destinations.Receive())))
        return;
    record->switchPrefix.clear();
    record->destinations.clear();
    if (!destinations)
        return;
    SAFEARRAY* prefix = nullptr;
    HRESULT got = destinations->get_Prefix(&prefix);
    if (!TakeList(got, prefix, EmptyList::Allowed, &record->switchPrefix))
        outcome.Missed();
    LONG count = 0;
    if (!outcome.Take(destinations->get_Count(&count)))
        return;
    // An unreadable entry is skipped and marks the outcome. For example, three items whose second
    // fails give a list of two and S_FALSE.
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IVSPDestinationEntry> item;
        DestinationEntry entry;
        if (FAILED(destinations->get_Items(i, item.Receive())) || !item ||
            !TakeDestination(item.Get(), &entry)) {
            outcome.Missed();
            continue;
        }
        record->destinations.push_back(std::move(entry));
    }
}

void TakeStopChars(Outcome& outcome, IVSPortConfig* config, PortSettings* record) {
    ComPtr<IVSPStopChars> stopChars;
    if (!outcome.Take(config->get_StopChars(stopChars.Receive())))
        return;
    record->endChars.clear();
    if (!stopChars)
        return;
    LONG count = 0;
    if (!outcome.Take(stopChars->get_Count(&count)))
        return;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IVSPStopChar> item;
        BYTE value = 0;
        INT postCharCount = 0;
        if (FAILED(stopChars->get_Items(i, item.Receive())) || !item ||
            FAILED(item->get_Value(&value)) || FAILED(item->get_PostCharCount(&postCharCount)) ||
            postCharCount < 0 || record->endChars.size() >= kMaximumEndChars) {
            outcome.Missed();
            continue;
        }
        record->endChars.push_back({value, postCharCount});
    }
}

} // namespace

// The name is checked before anything is written, so an E_INVALIDARG return leaves the record
// unchanged.
HRESULT LoadFromConfig(PortSettings* record, IVSPortConfig* config,
                       std::u16string_view currentName) {
    if (config == nullptr)
        return E_INVALIDARG;
    Outcome outcome;
    Bstr name;
    HRESULT named = config->get_Name(name.Receive());
    // The comparison ignores case. For example, a currentName of COM5 and a configuration name of
    // com5 keep the name, which is then neither validated nor probed.
    bool keepsName = SUCCEEDED(named) && !currentName.empty() &&
                     vsp::EqualsIgnoringCase(name.View(), currentName);
    // A failing name getter does not return E_INVALIDARG. Take records it, and portName and Subst
    // keep their earlier values.
    if (SUCCEEDED(named) && !keepsName && !IsValidPortName(name.View()))
        return E_INVALIDARG;
    if (outcome.Take(named)) {
        record->portName = name.View();
        // A COM port of that name that exists already (open, or busy) is one to substitute.
        record->Subst = 0;
        // The probe gives Subst 1 when the open succeeds or fails with any error other than
        // file-not-found. It gives 0 when the name is empty, kept, or not found.
        if (!record->portName.empty() && !keepsName) {
            HANDLE port = OpenVspPort(name.Ansi(), Door::No);
            if (port != INVALID_HANDLE_VALUE) {
                CloseHandle(port);
                record->Subst = 1;
            } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
                record->Subst = 1;
            }
        }
    }
    Bstr friendly;
    // The fallback uses portName as it now stands, which is the earlier name when get_Name failed.
    if (outcome.Take(config->get_FriendlyName(friendly.Receive())))
        record->friendlyName = friendly.View();
    else
        record->friendlyName = DefaultFriendlyName(record->portName);
    // lastError is reset unconditionally; it is never read from the configuration.
    record->lastError = 0;

    TakeNumber(outcome, config, &IVSPortConfig::get_OnTheFlyCommands, &record->OnFly);
    TakeFlag(outcome, config, &IVSPortConfig::get_DataLogging, &record->RXTXLogging);
    // Only tehAutoDiscard stores 1; every other value stores 0.
    TxErrorHandlingEnum handling = tehPromptUser;
    if (outcome.Take(config->get_TxErrorHandling(&handling)))
        record->AutoDiscard = handling == tehAutoDiscard ? 1 : 0;
    TakeNumber(outcome, config, &IVSPortConfig::get_TransportProtocol, &record->TransportProtocol);
    TakeNumber(outcome, config, &IVSPortConfig::get_ConnectionTimeout, &record->ConnectionTimeout);
    TakeNumber(outcome, config, &IVSPortConfig::get_DisconnectTimeout, &record->DisconnectTimeout);
    TakeNumber(outcome, config, &IVSPortConfig::get_DestinationMode, &record->DestinationMode);
    TakeNumber(outcome, config, &IVSPortConfig::get_RoutingMode, &record->RoutingMode);
    TakeNumber(outcome, config, &IVSPortConfig::get_ConnectionMode, &record->ConnectMode);
    INT listeningPort = 0;
    if (outcome.Take(config->get_ListeningPort(&listeningPort)))
        record->LocalDataPort = listeningPort;

    Bstr address;
    // A getter failure is marked by Take, and text that ParseAddress rejects is marked by Missed.
    if (outcome.Take(config->get_Address(address.Receive())) &&
        !ParseAddress(address.Ansi(), &record->destination))
        outcome.Missed();
    INT remotePort = 0;
    if (outcome.Take(config->get_Port(&remotePort)))
        record->destination.port = remotePort;

    TakeMultiDestinations(outcome, config, record);

    TakeFlag(outcome, config, &IVSPortConfig::get_SendDataImmediatly, &record->SendImmediatly);
    TakeFlag(outcome, config, &IVSPortConfig::get_ForceNewPackets, &record->ForceNewPacket);
    TakeFlag(outcome, config, &IVSPortConfig::get_UseMaxDelay, &record->UseMaxDelay);
    TakeFlag(outcome, config, &IVSPortConfig::get_UseStartStopChars, &record->UseStartStopChars);
    TakeNumber(outcome, config, &IVSPortConfig::get_MaxDelay, &record->MaxDelay);
    // The drivers' packets hold 1 to 255 bytes; another length is not taken.
    LONG maxLength = 0;
    if (outcome.Take(config->get_MaxLength(&maxLength))) {
        // The range comes from the key table's MaxLength entry. For example, 300 is refused:
        // MaxLength keeps its old value and the result becomes S_FALSE.
        if (portkey::InRange(*portkey::FindNumber("MaxLength"), maxLength))
            record->MaxLength = static_cast<DWORD>(maxLength);
        else
            outcome.Missed();
    }
    TakeFlag(outcome, config, &IVSPortConfig::get_StartOnAnyChar, &record->StartOnAny);

    SAFEARRAY* startChars = nullptr;
    HRESULT started = config->get_StartChars(&startChars);
    // TakeList itself checks the getter's HRESULT, so Missed here covers both a failed getter and
    // a refused array.
    if (!TakeList(started, startChars, EmptyList::Allowed, &record->startChars))
        outcome.Missed();

    TakeStopChars(outcome, config, record);
    // Returns S_OK only when every getter succeeded and every value was accepted.
    return outcome.Result();
}

} // namespace portman
