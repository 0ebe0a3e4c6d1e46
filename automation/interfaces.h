/*
 * Declares each COM interface as an abstract struct with one pure virtual per operation and a kIid
 * constant, along with the LONG-based enumerations the properties take and the library and class
 * IDs. The dual interfaces derive from IDispatch and get their name and DISPID tables from the
 * TableOf specializations declared at the end. The two internal interfaces derive from IUnknown
 * only and let the library's objects reach each other's device data. A caller compiled against
 * these layouts finds each operation by its position, so an added operation belongs at the end of
 * its interface.
 */
#pragma once
// The automation interfaces of PortMan: the dual interfaces of the type library and the two
// internal ones that join its objects. Operations stand in slot order after IDispatch's seven
// (after IUnknown's three for the internal ones); their identifiers never change.

#include "platform/com/dispatch_table.h"
#include "platform/win32/setupapi.h"

// Each enumeration has LONG as its underlying type, so it passes through the interfaces as a
// 32-bit value; exports.cpp gives the type library the same names and values.
enum TxErrorHandlingEnum : LONG { tehPromptUser = 0, tehAutoDiscard = 1 };
enum TransportProtocolEnum : LONG { tpUDP = 0, tpTCP = 1 };
enum OnTheFlyCommandsEnum : LONG {
    ofcDisabled = 0,
    ofcOutOfBand = 1,
    ofcInBand = 2,
    ofcFFEscape = 3,
};
enum RoutingModeEnum : LONG { rmServer = 0, rmClientServer = 1, rmClient = 2 };
enum ConnectionModeEnum : LONG { cmImmediatly = 0, cmOnData = 1 };
enum DestinationModeEnum : LONG { dmSingleDestination = 0, dmMultiDestination = 1 };
// The error codes have the top bit set, so each is cast from an unsigned literal to fit LONG.
enum VSPErrorEnum : LONG {
    vspNoError = 0,
    vspInvalidConfiguration = static_cast<LONG>(0xE0000001),
    vspCommPortNameIsInUse = static_cast<LONG>(0xE0000002),
    vspDataPortIsInUse = static_cast<LONG>(0xE0000003),
    vspControlPortIsInUse = static_cast<LONG>(0xE0000004),
    vspUnableToSubstituteCommPort = static_cast<LONG>(0xE0000005),
};

// The registry script in exports.cpp spells these same two IDs as text, so a change to either must
// be made in both places.
inline constexpr GUID LIBID_PORTMANLib = {
    0x8E2D6A10, 0x3B7C, 0x4E51, {0x9A, 0x0F, 0x21, 0xC4, 0xD7, 0xB5, 0xE3, 0x01}};
inline constexpr CLSID CLSID_PortManager = {
    0x8E2D6A11, 0x3B7C, 0x4E51, {0x9A, 0x0F, 0x21, 0xC4, 0xD7, 0xB5, 0xE3, 0x01}};

// One stop character: a byte value and an INT count, each with a getter and a setter.
struct IVSPStopChar : IDispatch {
    static constexpr IID kIid = {
        0x8E2D6A16, 0x3B7C, 0x4E51, {0x9A, 0x0F, 0x21, 0xC4, 0xD7, 0xB5, 0xE3, 0x01}};
    virtual HRESULT get_Value(BYTE* value) = 0;
    virtual HRESULT put_Value(BYTE value) = 0;
    virtual HRESULT get_PostCharCount(INT* count) = 0;
    virtual HRESULT put_PostCharCount(INT count) = 0;

protected:
    // The destructor is protected and non-virtual, as in every interface here: objects are never
    // deleted through an interface pointer, and their lifetime runs through IUnknown's Release.
    ~IVSPStopChar() = default;
};

// A collection of stop characters addressed by LONG index; AddNew builds an entry from a byte and
// a count and can hand it back.
struct IVSPStopChars : IDispatch {
    static constexpr IID kIid = {
        0x8E2D6A15, 0x3B7C, 0x4E51, {0x9A, 0x0F, 0x21, 0xC4, 0xD7, 0xB5, 0xE3, 0x01}};
    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
    virtual HRESULT get_Items(LONG index, IVSPStopChar** item) = 0;
    virtual HRESULT put_Items(LONG index, IVSPStopChar* item) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT Add(IVSPStopChar* item) = 0;
    virtual HRESULT Remove(LONG index) = 0;
    virtual HRESULT RemoveAll() = 0;
    virtual HRESULT AddNew(BYTE character, INT postCharCount, IVSPStopChar** item) = 0;

protected:
    ~IVSPStopChars() = default;
};

struct IVSPDestinationEntry : IDispatch {
    static constexpr IID kIid = {
        0x8E2D6A18, 0x3B7C, 0x4E51, {0x9A, 0x0F, 0x21, 0xC4, 0xD7, 0xB5, 0xE3, 0x01}};
    virtual HRESULT get_Switch(SAFEARRAY** bytes) = 0;
    virtual HRESULT put_Switch(SAFEARRAY* bytes) = 0;
    virtual HRESULT get_Subst(SAFEARRAY** bytes) = 0;
    virtual HRESULT put_Subst(SAFEARRAY* bytes) = 0;
    virtual HRESULT get_Address(BSTR* address) = 0;
    virtual HRESULT put_Address(BSTR address) = 0;
    virtual HRESULT get_Port(INT* port) = 0;
    virtual HRESULT put_Port(INT port) = 0;
    // The Set forms take the array through one more pointer, like SetPrefix, which treats a null
    // outer pointer as no array.
    virtual HRESULT SetSwitch(SAFEARRAY** bytes) = 0;
    virtual HRESULT SetSubst(SAFEARRAY** bytes) = 0;
    // Outside the type library: the lists through one more level of pointer.
    virtual HRESULT GetSwitch(SAFEARRAY** bytes) = 0;
    virtual HRESULT GetSubst(SAFEARRAY** bytes) = 0;

protected:
    ~IVSPDestinationEntry() = default;
};

// A destination list plus its switch prefix. put_Items and Add store copies of another entry's
// values, and Remove and Items take a LONG index.
struct IVSPDestinations : IDispatch {
    static constexpr IID kIid = {
        0x8E2D6A17, 0x3B7C, 0x4E51, {0x9A, 0x0F, 0x21, 0xC4, 0xD7, 0xB5, 0xE3, 0x01}};
    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
    virtual HRESULT get_Items(LONG index, IVSPDestinationEntry** item) = 0;
    virtual HRESULT put_Items(LONG index, IVSPDestinationEntry* item) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT get_Prefix(SAFEARRAY** bytes) = 0;
    virtual HRESULT put_Prefix(SAFEARRAY* bytes) = 0;
    virtual HRESULT SetPrefix(SAFEARRAY** bytes) = 0;
    virtual HRESULT Add(IVSPDestinationEntry* item) = 0;
    virtual HRESULT Remove(LONG index) = 0;
    virtual HRESULT RemoveAll() = 0;
    // switchId and substId arrive through one more pointer; a null outer pointer is passed on as
    // an absent array.
    virtual HRESULT AddNew(SAFEARRAY** switchId, SAFEARRAY** substId, BSTR address, INT port,
                           IVSPDestinationEntry** item) = 0;
    // Outside the type library.
    virtual HRESULT GetPrefix(SAFEARRAY** bytes) = 0;

protected:
    ~IVSPDestinations() = default;
};

// Every property has both a get and a put. StartChars is a plain byte array, while StopChars and
// MultiDestinations are collection objects.
struct IVSPortConfig : IDispatch {
    static constexpr IID kIid = {
        0x8E2D6A14, 0x3B7C, 0x4E51, {0x9A, 0x0F, 0x21, 0xC4, 0xD7, 0xB5, 0xE3, 0x01}};
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_FriendlyName(BSTR* name) = 0;
    virtual HRESULT put_FriendlyName(BSTR name) = 0;
    virtual HRESULT get_TxErrorHandling(TxErrorHandlingEnum* value) = 0;
    virtual HRESULT put_TxErrorHandling(TxErrorHandlingEnum value) = 0;
    virtual HRESULT get_DataLogging(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_DataLogging(VARIANT_BOOL value) = 0;
    virtual HRESULT get_TransportProtocol(TransportProtocolEnum* value) = 0;
    virtual HRESULT put_TransportProtocol(TransportProtocolEnum value) = 0;
    virtual HRESULT get_OnTheFlyCommands(OnTheFlyCommandsEnum* value) = 0;
    virtual HRESULT put_OnTheFlyCommands(OnTheFlyCommandsEnum value) = 0;
    virtual HRESULT get_ConnectionTimeout(LONG* value) = 0;
    virtual HRESULT put_ConnectionTimeout(LONG value) = 0;
    virtual HRESULT get_DisconnectTimeout(LONG* value) = 0;
    virtual HRESULT put_DisconnectTimeout(LONG value) = 0;
    virtual HRESULT get_RoutingMode(RoutingModeEnum* value) = 0;
    virtual HRESULT put_RoutingMode(RoutingModeEnum value) = 0;
    virtual HRESULT get_ConnectionMode(ConnectionModeEnum* value) = 0;
    virtual HRESULT put_ConnectionMode(ConnectionModeEnum value) = 0;
    virtual HRESULT get_ListeningPort(INT* value) = 0;
    virtual HRESULT put_ListeningPort(INT value) = 0;
    virtual HRESULT get_DestinationMode(DestinationModeEnum* value) = 0;
    virtual HRESULT put_DestinationMode(DestinationModeEnum value) = 0;
    virtual HRESULT get_Address(BSTR* address) = 0;
    virtual HRESULT put_Address(BSTR address) = 0;
    virtual HRESULT get_Port(INT* value) = 0;
    virtual HRESULT put_Port(INT value) = 0;
    virtual HRESULT get_MultiDestinations(IVSPDestinations** destinations) = 0;
    // This replaces the object's destinations with copies of another collection's values rather
    // than keeping that collection.
    virtual HRESULT put_MultiDestinations(IVSPDestinations* destinations) = 0;
    virtual HRESULT get_SendDataImmediatly(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_SendDataImmediatly(VARIANT_BOOL value) = 0;
    virtual HRESULT get_ForceNewPackets(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_ForceNewPackets(VARIANT_BOOL value) = 0;
    virtual HRESULT get_UseMaxDelay(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_UseMaxDelay(VARIANT_BOOL value) = 0;
    virtual HRESULT get_UseStartStopChars(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_UseStartStopChars(VARIANT_BOOL value) = 0;
    virtual HRESULT get_MaxDelay(LONG* value) = 0;
    virtual HRESULT put_MaxDelay(LONG value) = 0;
    virtual HRESULT get_MaxLength(LONG* value) = 0;
    virtual HRESULT put_MaxLength(LONG value) = 0;
    virtual HRESULT get_StartOnAnyChar(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_StartOnAnyChar(VARIANT_BOOL value) = 0;
    virtual HRESULT get_StartChars(SAFEARRAY** characters) = 0;
    virtual HRESULT put_StartChars(SAFEARRAY* characters) = 0;
    virtual HRESULT get_StopChars(IVSPStopChars** characters) = 0;
    virtual HRESULT put_StopChars(IVSPStopChars* characters) = 0;
    virtual HRESULT SetStartChars(SAFEARRAY** characters) = 0;
    // Outside the type library.
    virtual HRESULT GetStartChars(SAFEARRAY** characters) = 0;

protected:
    ~IVSPortConfig() = default;
};

// One virtual port; its configuration is read and replaced as a whole IVSPortConfig object.
struct IVSPort : IDispatch {
    static constexpr IID kIid = {
        0x8E2D6A13, 0x3B7C, 0x4E51, {0x9A, 0x0F, 0x21, 0xC4, 0xD7, 0xB5, 0xE3, 0x01}};
    virtual HRESULT get_Config(IVSPortConfig** config) = 0;
    virtual HRESULT put_Config(IVSPortConfig* config) = 0;
    virtual HRESULT get_LastError(VSPErrorEnum* error) = 0;
    virtual HRESULT get_Subst(VARIANT_BOOL* subst) = 0;
    virtual HRESULT LockPort(VARIANT_BOOL* locked) = 0;
    virtual HRESULT UnlockPort() = 0;
    virtual HRESULT DoPropertiesDialog() = 0;

protected:
    ~IVSPort() = default;
};

// The manager's collection of ports. Item and Remove take a VARIANT index rather than a LONG, and
// Add may be called without a configuration (see its dispatch entry).
struct IPortManager : IDispatch {
    static constexpr IID kIid = {
        0x8E2D6A12, 0x3B7C, 0x4E51, {0x9A, 0x0F, 0x21, 0xC4, 0xD7, 0xB5, 0xE3, 0x01}};
    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT get_Item(VARIANT index, IVSPort** port) = 0;
    virtual HRESULT get_ReadOnly(VARIANT_BOOL* readOnly) = 0;
    virtual HRESULT Add(IVSPortConfig* config, IVSPort** port) = 0;
    virtual HRESULT Remove(VARIANT index) = 0;
    virtual HRESULT RemoveAll() = 0;
    virtual HRESULT GetDefaultConfig(IVSPortConfig** config) = 0;
    virtual HRESULT ReenumeratePorts() = 0;

protected:
    ~IPortManager() = default;
};

namespace portman {
// A forward declaration is enough for IVSPortInternal to hand out a PortNode pointer without this
// header seeing the type.
struct PortNode;
}

// Known only inside the library.
struct IPortManagerInternal : IUnknown {
    // Like the public interfaces, the internal ones have fixed IDs, so QueryInterface can find
    // them between objects of the library.
    static constexpr IID kIid = {
        0x8E2D6A19, 0x3B7C, 0x4E51, {0x9A, 0x0F, 0x21, 0xC4, 0xD7, 0xB5, 0xE3, 0x01}};
    // The port object of a device: the list's own for the manager's set, else a detached one.
    virtual HRESULT GetPortObject(HDEVINFO set, SP_DEVINFO_DATA* device, IVSPort** port) = 0;
    virtual HRESULT SwitchOffSubstitution(HDEVINFO set, SP_DEVINFO_DATA* device) = 0;

protected:
    ~IPortManagerInternal() = default;
};

// Lets the library reach the device set, the device data and the PortNode behind a port object it
// holds.
struct IVSPortInternal : IUnknown {
    static constexpr IID kIid = {
        0x8E2D6A1A, 0x3B7C, 0x4E51, {0x9A, 0x0F, 0x21, 0xC4, 0xD7, 0xB5, 0xE3, 0x01}};
    // The device behind the port object; E_FAIL once it left its manager's list.
    virtual HRESULT GetDeviceInfo(HDEVINFO* set, SP_DEVINFO_DATA** device,
                                  portman::PortNode** node) = 0;

protected:
    ~IVSPortInternal() = default;
};

// The member tables of the dual interfaces (dispatch_tables.cpp).
template <> const vsp::com::DispatchTable& vsp::com::TableOf<IPortManager>();
// Explicit specializations must be declared before they are used in any other file; without these
// declarations, a call would instantiate the primary template instead of using the tables in
// dispatch_tables.cpp.
template <> const vsp::com::DispatchTable& vsp::com::TableOf<IVSPort>();
template <> const vsp::com::DispatchTable& vsp::com::TableOf<IVSPortConfig>();
template <> const vsp::com::DispatchTable& vsp::com::TableOf<IVSPStopChars>();
template <> const vsp::com::DispatchTable& vsp::com::TableOf<IVSPStopChar>();
template <> const vsp::com::DispatchTable& vsp::com::TableOf<IVSPDestinations>();
template <> const vsp::com::DispatchTable& vsp::com::TableOf<IVSPDestinationEntry>();
