// The members of each dual interface, by name and DISPID, for late-bound callers.

#include "automation/interfaces.h"
#include "platform/com/dispatch_table.h"

namespace vsp::com {

// Each table is built on its first call as a function-local static, so every caller gets the same
// table, including the type library in exports.cpp. The getter and setter of one property share a
// DISPID and are told apart by the invoke kind. _NewEnum sits at the standard DISPID_NEWENUM.
template <> const DispatchTable& TableOf<IPortManager>() {
    using I = IPortManager;
    // A late-bound caller may leave out Add's parameter 0, the configuration.
    static const DispatchTable table(
        I::kIid, {
                     PropertyGet(u"_NewEnum", DISPID_NEWENUM, &I::get__NewEnum),
                     PropertyGet(u"Count", 1, &I::get_Count),
                     PropertyGet(u"Item", 2, &I::get_Item),
                     PropertyGet(u"ReadOnly", 3, &I::get_ReadOnly),
                     MethodWithResult(u"Add", 4, &I::Add).Optional(0),
                     Method(u"Remove", 5, &I::Remove),
                     Method(u"RemoveAll", 6, &I::RemoveAll),
                     MethodWithResult(u"GetDefaultConfig", 7, &I::GetDefaultConfig),
                     Method(u"ReenumeratePorts", 8, &I::ReenumeratePorts),
                 });
    // The reference stays valid for the life of the module, and exports.cpp keeps its address in
    // the type library description.
    return table;
}

// DISPID 0 is DISPID_VALUE, so Config is the port's default member: reading or assigning the port
// object itself in a late-bound call goes to Config.
template <> const DispatchTable& TableOf<IVSPort>() {
    using I = IVSPort;
    // MethodWithResult is used for the members whose last parameter is an out pointer, which here
    // is only LockPort; UnlockPort and DoPropertiesDialog take no parameters.
    static const DispatchTable table(I::kIid,
                                     {
                                         PropertyGet(u"Config", 0, &I::get_Config),
                                         PropertyPut(u"Config", 0, &I::put_Config),
                                         PropertyGet(u"LastError", 1, &I::get_LastError),
                                         PropertyGet(u"Subst", 2, &I::get_Subst),
                                         MethodWithResult(u"LockPort", 3, &I::LockPort),
                                         Method(u"UnlockPort", 4, &I::UnlockPort),
                                         Method(u"DoPropertiesDialog", 5, &I::DoPropertiesDialog),
                                     });
    return table;
}

// Each property's get and put share one DISPID, numbered from 1 upward. DISPIDs 0x0F and 0x1A are
// left unassigned, and GetStartChars has no entry, so late-bound callers reach the start
// characters only through StartChars and SetStartChars.
template <> const DispatchTable& TableOf<IVSPortConfig>() {
    using I = IVSPortConfig;
    static const DispatchTable table(
        I::kIid, {
                     PropertyGet(u"Name", 1, &I::get_Name),
                     PropertyPut(u"Name", 1, &I::put_Name),
                     PropertyGet(u"FriendlyName", 2, &I::get_FriendlyName),
                     PropertyPut(u"FriendlyName", 2, &I::put_FriendlyName),
                     PropertyGet(u"TxErrorHandling", 3, &I::get_TxErrorHandling),
                     PropertyPut(u"TxErrorHandling", 3, &I::put_TxErrorHandling),
                     PropertyGet(u"DataLogging", 4, &I::get_DataLogging),
                     PropertyPut(u"DataLogging", 4, &I::put_DataLogging),
                     PropertyGet(u"TransportProtocol", 5, &I::get_TransportProtocol),
                     PropertyPut(u"TransportProtocol", 5, &I::put_TransportProtocol),
                     PropertyGet(u"OnTheFlyCommands", 6, &I::get_OnTheFlyCommands),
                     PropertyPut(u"OnTheFlyCommands", 6, &I::put_OnTheFlyCommands),
                     PropertyGet(u"ConnectionTimeout", 7, &I::get_ConnectionTimeout),
                     PropertyPut(u"ConnectionTimeout", 7, &I::put_ConnectionTimeout),
                     PropertyGet(u"DisconnectTimeout", 8, &I::get_DisconnectTimeout),
                     PropertyPut(u"DisconnectTimeout", 8, &I::put_DisconnectTimeout),
                     PropertyGet(u"RoutingMode", 9, &I::get_RoutingMode),
                     PropertyPut(u"RoutingMode", 9, &I::put_RoutingMode),
                     PropertyGet(u"ConnectionMode", 0x0A, &I::get_ConnectionMode),
                     PropertyPut(u"ConnectionMode", 0x0A, &I::put_ConnectionMode),
                     PropertyGet(u"ListeningPort", 0x0B, &I::get_ListeningPort),
                     PropertyPut(u"ListeningPort", 0x0B, &I::put_ListeningPort),
                     PropertyGet(u"DestinationMode", 0x0C, &I::get_DestinationMode),
                     PropertyPut(u"DestinationMode", 0x0C, &I::put_DestinationMode),
                     PropertyGet(u"Address", 0x0D, &I::get_Address),
                     PropertyPut(u"Address", 0x0D, &I::put_Address),
                     PropertyGet(u"Port", 0x0E, &I::get_Port),
                     PropertyPut(u"Port", 0x0E, &I::put_Port),
                     PropertyGet(u"MultiDestinations", 0x10, &I::get_MultiDestinations),
                     PropertyPut(u"MultiDestinations", 0x10, &I::put_MultiDestinations),
                     PropertyGet(u"SendDataImmediatly", 0x11, &I::get_SendDataImmediatly),
                     PropertyPut(u"SendDataImmediatly", 0x11, &I::put_SendDataImmediatly),
                     PropertyGet(u"ForceNewPackets", 0x12, &I::get_ForceNewPackets),
                     PropertyPut(u"ForceNewPackets", 0x12, &I::put_ForceNewPackets),
                     PropertyGet(u"UseMaxDelay", 0x13, &I::get_UseMaxDelay),
                     PropertyPut(u"UseMaxDelay", 0x13, &I::put_UseMaxDelay),
                     PropertyGet(u"UseStartStopChars", 0x14, &I::get_UseStartStopChars),
                     PropertyPut(u"UseStartStopChars", 0x14, &I::put_UseStartStopChars),
                     PropertyGet(u"MaxDelay", 0x15, &I::get_MaxDelay),
                     PropertyPut(u"MaxDelay", 0x15, &I::put_MaxDelay),
                     PropertyGet(u"MaxLength", 0x16, &I::get_MaxLength),
                     PropertyPut(u"MaxLength", 0x16, &I::put_MaxLength),
                     PropertyGet(u"StartOnAnyChar", 0x17, &I::get_StartOnAnyChar),
                     PropertyPut(u"StartOnAnyChar", 0x17, &I::put_StartOnAnyChar),
                     PropertyGet(u"StartChars", 0x18, &I::get_StartChars),
                     PropertyPut(u"StartChars", 0x18, &I::put_StartChars),
                     PropertyGet(u"StopChars", 0x19, &I::get_StopChars),
                     PropertyPut(u"StopChars", 0x19, &I::put_StopChars),
                     Method(u"SetStartChars", 0x1B, &I::SetStartChars),
                 });
    return table;
}

// Items sits at DISPID_EVALUATE, the standard ID for evaluating an object with an argument.
// AddNew's parameter 1, postCharCount, defaults to 0 when it is omitted.
template <> const DispatchTable& TableOf<IVSPStopChars>() {
    using I = IVSPStopChars;
    static const DispatchTable table(
        I::kIid, {
                     PropertyGet(u"_NewEnum", DISPID_NEWENUM, &I::get__NewEnum),
                     PropertyGet(u"Items", DISPID_EVALUATE, &I::get_Items),
                     PropertyPut(u"Items", DISPID_EVALUATE, &I::put_Items),
                     PropertyGet(u"Count", 1, &I::get_Count),
                     Method(u"Add", 2, &I::Add),
                     Method(u"Remove", 3, &I::Remove),
                     Method(u"RemoveAll", 4, &I::RemoveAll),
                     MethodWithResult(u"AddNew", 5, &I::AddNew).Default(1, Variant(0)),
                 });
    return table;
}

// Value at DISPID 0 is the stop character's default member, so in late-bound expressions the
// object itself stands for its byte.
template <> const DispatchTable& TableOf<IVSPStopChar>() {
    using I = IVSPStopChar;
    static const DispatchTable table(I::kIid,
                                     {
                                         PropertyGet(u"Value", 0, &I::get_Value),
                                         PropertyPut(u"Value", 0, &I::put_Value),
                                         PropertyGet(u"PostCharCount", 1, &I::get_PostCharCount),
                                         PropertyPut(u"PostCharCount", 1, &I::put_PostCharCount),
                                     });
    return table;
}

// GetPrefix has no entry and DISPID 3 is unused, so late-bound callers read the prefix only
// through the Prefix property.
template <> const DispatchTable& TableOf<IVSPDestinations>() {
    using I = IVSPDestinations;
    static const DispatchTable table(I::kIid,
                                     {
                                         PropertyGet(u"_NewEnum", DISPID_NEWENUM, &I::get__NewEnum),
                                         PropertyGet(u"Items", DISPID_EVALUATE, &I::get_Items),
                                         PropertyPut(u"Items", DISPID_EVALUATE, &I::put_Items),
                                         PropertyGet(u"Count", 1, &I::get_Count),
                                         PropertyGet(u"Prefix", 2, &I::get_Prefix),
                                         PropertyPut(u"Prefix", 2, &I::put_Prefix),
                                         Method(u"SetPrefix", 4, &I::SetPrefix),
                                         Method(u"Add", 5, &I::Add),
                                         Method(u"Remove", 6, &I::Remove),
                                         Method(u"RemoveAll", 7, &I::RemoveAll),
                                         MethodWithResult(u"AddNew", 8, &I::AddNew)
                                             .Optional(0)
                                             .Optional(1)
                                             .Default(2, Variant(u"127.0.0.1"))
                                             .Default(3, Variant(1001)),
                                     });
    return table;
}

// DISPIDs 5 and 7 are unused and GetSwitch and GetSubst have no entries. The Set methods take the
// arrays by reference, for callers that pass them that way.
template <> const DispatchTable& TableOf<IVSPDestinationEntry>() {
    using I = IVSPDestinationEntry;
    static const DispatchTable table(I::kIid, {
                                                  PropertyGet(u"Switch", 1, &I::get_Switch),
                                                  PropertyPut(u"Switch", 1, &I::put_Switch),
                                                  PropertyGet(u"Subst", 2, &I::get_Subst),
                                                  PropertyPut(u"Subst", 2, &I::put_Subst),
                                                  PropertyGet(u"Address", 3, &I::get_Address),
                                                  PropertyPut(u"Address", 3, &I::put_Address),
                                                  PropertyGet(u"Port", 4, &I::get_Port),
                                                  PropertyPut(u"Port", 4, &I::put_Port),
                                                  Method(u"SetSwitch", 6, &I::SetSwitch),
                                                  Method(u"SetSubst", 8, &I::SetSubst),
                                              });
    return table;
}

} // namespace vsp::com
