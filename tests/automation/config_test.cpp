// VSPortConfig and its collections, late-bound as scripts use them: defaults, the ranges the
// puts accept, byte lists, the item views and their indexes, self-assignment.

#include "platform/kernel/rtl.h"
#include "tests/automation/portman_fixture.h"

#include <gmock/gmock.h>

#include <cstring>

namespace portman_test {
namespace {

// Builds a VT_UI1 SAFEARRAY with lower bound 0 and hands it to a Variant that adopts it. memcpy is
// skipped for an empty vector, whose data() may be null.
Variant Bytes(std::vector<BYTE> bytes) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    return Variant::AdoptArray(array);
}

// Reads any array Variant back as bytes. A non-array or a null array gives an empty vector.
std::vector<BYTE> BytesOf(const Variant& value) {
    const VARIANT* v = value.Get();
    if ((v->vt & VT_ARRAY) == 0 || v->parray == nullptr)
        return {};
    const SAFEARRAY* array = v->parray;
    const auto* data = static_cast<const BYTE*>(array->pvData);
    // The length is the first bound's element count, so the {2, 3} array from Bytes gives two
    // bytes.
    return std::vector<BYTE>(data, data + array->rgsabound[0].cElements);
}

// Each test gets a fresh manager and that manager's default configuration.
class ConfigTest : public PortManTest {
protected:
    void SetUp() override {
        PortManTest::SetUp();
        m_manager = CreateManager();
        m_config = Object(Get(m_manager.Get(), u"GetDefaultConfig"));
        ASSERT_TRUE(m_config);
    }
    // Releases the configuration, then the manager that made it, and only then runs the base
    // TearDown.
    void TearDown() override {
        m_config.Reset();
        m_manager.Reset();
        PortManTest::TearDown();
    }
    // Goes through the fixture's Text, so numbers compare as strings such as "255" and booleans as
    // "-1" or "0".
    std::string Prop(const char16_t* name) { return Text(Get(m_config.Get(), name)); }

    ComPtr<IDispatch> m_manager;
    ComPtr<IDispatch> m_config;
};

// Reads back each default as text. StartChars comes back empty and both collections count 0.
TEST_F(ConfigTest, ANewConfigurationHoldsTheDefaults) {
    const std::pair<const char16_t*, const char*> defaults[] = {
        {u"Name", ""},
        {u"FriendlyName", ""},
        {u"TxErrorHandling", "1"},
        {u"DataLogging", "0"},
        {u"TransportProtocol", "0"},
        {u"OnTheFlyCommands", "1"},
        {u"ConnectionTimeout", "5"},
        {u"DisconnectTimeout", "5000"},
        {u"RoutingMode", "2"},
        {u"ConnectionMode", "1"},
        {u"ListeningPort", "0"},
        {u"DestinationMode", "0"},
        {u"Address", "127.0.0.1"},
        {u"Port", "1001"},
        {u"SendDataImmediatly", "-1"},
        {u"ForceNewPackets", "0"},
        {u"UseMaxDelay", "0"},
        {u"UseStartStopChars", "0"},
        {u"MaxDelay", "0"},
        {u"MaxLength", "255"},
        {u"StartOnAnyChar", "-1"},
    };
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(Prop(name), value) << vsp::Utf8(name);
    EXPECT_TRUE(BytesOf(Get(m_config.Get(), u"StartChars")).empty());
    EXPECT_EQ(Number(Get(Object(Get(m_config.Get(), u"StopChars")).Get(), u"Count")), 0);
    EXPECT_EQ(Number(Get(Object(Get(m_config.Get(), u"MultiDestinations")).Get(), u"Count")), 0);
}

struct PutCase {
    const char* name;
    const char16_t* property;
    Variant value;
    HRESULT expected;     // the failure inside DISP_E_EXCEPTION, or S_OK
    const char* readBack; // the property afterwards
};

// The cases run in order on one configuration, so each readBack is whatever the last accepted put
// left. For example, MaxLength 0 and 256 leave 255, and then 1 is taken.
TEST_F(ConfigTest, PutsAcceptTheirRangesAndChangeNothingOutsideThem) {
    Put(m_config.Get(), u"Name", Variant(u"COM3"));
    const PutCase cases[] = {
        {"tx error handling 2", u"TxErrorHandling", Variant(2), E_INVALIDARG, "1"},
        {"on-the-fly 4", u"OnTheFlyCommands", Variant(4), E_INVALIDARG, "1"},
        {"routing 3", u"RoutingMode", Variant(3), E_INVALIDARG, "2"},
        {"connection mode 2", u"ConnectionMode", Variant(2), E_INVALIDARG, "1"},
        {"destination mode 2", u"DestinationMode", Variant(2), E_INVALIDARG, "0"},
        {"packet of 0 bytes", u"MaxLength", Variant(0), E_INVALIDARG, "255"},
        {"packet of 256 bytes", u"MaxLength", Variant(256), E_INVALIDARG, "255"},
        {"packet of 1 byte", u"MaxLength", Variant(1), S_OK, "1"},
        {"remote port -1", u"Port", Variant(-1), S_OK, "-1"},
        {"timeout -5", u"ConnectionTimeout", Variant(-5), S_OK, "-5"},
        {"name with a blank", u"Name", Variant(u"COM 5"), E_INVALIDARG, "COM3"},
        {"name with a folder", u"Name", Variant(u"..\\PhysicalDrive0"), E_INVALIDARG, "COM3"},
        {"name with a colon", u"Name", Variant(u"C:"), E_INVALIDARG, "COM3"},
        {"name with a control character", u"Name", Variant(u"COM\t1"), E_INVALIDARG, "COM3"},
        {"name of digits alone", u"Name", Variant(u"7"), E_INVALIDARG, "COM3"},
        {"name that reads as a number", u"Name", Variant(u"1e3"), E_INVALIDARG, "COM3"},
        {"number as a name", u"Name", Variant(LONG{0}), E_INVALIDARG, "COM3"},
        {"name", u"Name", Variant(u"COM7"), S_OK, "COM7"},
        {"MAC with mixed separators", u"Address", Variant(u"00-0a-0B-1:2:3"), S_OK,
         "00:0a:0b:01:02:03"},
        {"short IPv4 address", u"Address", Variant(u"1.2.3"), S_OK, "1.2.3.0"},
        {"octet too large", u"Address", Variant(u"1.2.3.256"), E_INVALIDARG, "1.2.3.0"},
        {"tx error handling as text", u"TxErrorHandling", Variant(u"0"), S_OK, "0"},
    };
    for (const PutCase& c : cases) {
        CallResult put = Put(m_config.Get(), c.property, c.value);
        // A refused put comes back as DISP_E_EXCEPTION carrying the failure, so only the failure
        // is compared for those cases.
        if (c.expected == S_OK)
            EXPECT_EQ(put.result, S_OK) << c.name;
        else
            EXPECT_EQ(put.failure, c.expected) << c.name;
        EXPECT_EQ(Prop(c.property), c.readBack) << c.name;
    }
    // FriendlyName follows Name: after the last accepted name, COM7, it reads "Virtual Serial Port
    // (COM7)", and an empty name empties it.
    EXPECT_EQ(Prop(u"FriendlyName"), "Virtual Serial Port (COM7)");
    Put(m_config.Get(), u"Name", Variant(u""));
    EXPECT_EQ(Prop(u"FriendlyName"), "");
}

// StartChars takes a one-dimensional VT_UI1 array of up to 256 bytes. A refused array leaves {2,
// 3} in place, and an empty Variant clears the list.
TEST_F(ConfigTest, StartCharactersTakeOneDimensionalByteArraysOnly) {
    ASSERT_EQ(Put(m_config.Get(), u"StartChars", Bytes({2, 3})).result, S_OK);
    EXPECT_EQ(BytesOf(Get(m_config.Get(), u"StartChars")), (std::vector<BYTE>{2, 3}));
    // Two bounds of two elements each, both starting at 0, make a 2x2 byte array.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    Variant matrix = Variant::AdoptArray(SafeArrayCreate(VT_UI1, 2, bounds));
    Variant longs = Variant::AdoptArray(SafeArrayCreateVector(VT_I4, 0, 2), VT_I4);
    for (const Variant* refused : {&matrix, &longs}) {
        EXPECT_EQ(Put(m_config.Get(), u"StartChars", *refused).failure, E_INVALIDARG);
        EXPECT_EQ(BytesOf(Get(m_config.Get(), u"StartChars")), (std::vector<BYTE>{2, 3}));
    }
    // What the drivers read back is at most 256 bytes.
    EXPECT_EQ(Put(m_config.Get(), u"StartChars", Bytes(std::vector<BYTE>(257, 1))).failure,
              E_INVALIDARG);
    EXPECT_EQ(Put(m_config.Get(), u"StartChars", Bytes(std::vector<BYTE>(256, 1))).result, S_OK);
    // SetStartChars is the method form of the same put, and it replaces the 256 bytes with {9}.
    EXPECT_EQ(Call(m_config.Get(), u"SetStartChars", DISPATCH_METHOD, {Bytes({9})}).result, S_OK);
    EXPECT_EQ(BytesOf(Get(m_config.Get(), u"StartChars")), (std::vector<BYTE>{9}));
    EXPECT_EQ(Put(m_config.Get(), u"StartChars", Variant()).result, S_OK); // none empties
    EXPECT_TRUE(BytesOf(Get(m_config.Get(), u"StartChars")).empty());
}

// Items indexes from 0 and answers the same object for the same entry. Remove shifts later views
// down and detaches the removed entry's view, whose reads then fail with E_FAIL.
TEST_F(ConfigTest, StopCharacterViewsFollowTheirEntries) {
    ComPtr<IDispatch> stops = Object(Get(m_config.Get(), u"StopChars"));
    EXPECT_EQ(Call(stops.Get(), u"Items", DISPATCH_PROPERTYGET, {Variant(0)}).failure,
              E_INVALIDARG);
    // AddNew with only a character gives PostCharCount 0. The second argument sets that count and
    // may not be negative.
    ComPtr<IDispatch> cr = Object(Get(stops.Get(), u"AddNew", {Variant(13)}));
    EXPECT_EQ(Number(Get(cr.Get(), u"PostCharCount")), 0);
    Get(stops.Get(), u"AddNew", {Variant(10), Variant(2)});
    Get(stops.Get(), u"AddNew", {Variant(3), Variant(1)});
    ComPtr<IDispatch> second = Object(Get(stops.Get(), u"Items", {Variant(1)}));
    ComPtr<IDispatch> third = Object(Get(stops.Get(), u"Items", {Variant(2)}));
    // A second request for index 2 yields the same object, so a view can follow its entry after an
    // earlier one is removed.
    EXPECT_EQ(Object(Get(stops.Get(), u"Items", {Variant(2)})).Get(), third.Get());
    Get(stops.Get(), u"Remove", {Variant(1)});
    EXPECT_EQ(Number(Get(third.Get(), u"Value")), 3); // now entry 1, still the character 3
    EXPECT_EQ(Object(Get(stops.Get(), u"Items", {Variant(1)})).Get(), third.Get());
    EXPECT_EQ(Call(second.Get(), u"Value", DISPATCH_PROPERTYGET).failure, E_FAIL); // detached
    EXPECT_EQ(Put(third.Get(), u"PostCharCount", Variant(-1)).failure, E_INVALIDARG);
    EXPECT_EQ(Call(stops.Get(), u"AddNew", DISPATCH_METHOD, {Variant(1), Variant(-1)}).failure,
              E_INVALIDARG);

    // The collection assigned to its own object keeps its characters.
    ASSERT_EQ(Put(m_config.Get(), u"StopChars", Variant(stops.Get())).result, S_OK);
    EXPECT_EQ(Number(Get(stops.Get(), u"Count")), 2);
    // At most 51 five-byte entries fit the 256 bytes read back.
    for (int i = 2; i < 51; ++i)
        Get(stops.Get(), u"AddNew", {Variant(i)});
    // Two entries plus i = 2 to 50 make 51 entries, which is 255 bytes. A 52nd entry, character
    // 99, would need 260 bytes and is refused.
    EXPECT_EQ(Call(stops.Get(), u"AddNew", DISPATCH_METHOD, {Variant(99)}).failure, E_INVALIDARG);
    // RemoveAll detaches every remaining view, third among them.
    Get(stops.Get(), u"RemoveAll");
    EXPECT_EQ(Call(third.Get(), u"Value", DISPATCH_PROPERTYGET).failure, E_FAIL);
    EXPECT_EQ(Number(Get(stops.Get(), u"Count")), 0);
}

// An entry needs a non-empty Switch byte array and a valid address. No arguments, an empty switch
// or an unreadable address each fail and add nothing.
TEST_F(ConfigTest, DestinationsNeedASwitchAndAnAddress) {
    ComPtr<IDispatch> table = Object(Get(m_config.Get(), u"MultiDestinations"));
    EXPECT_EQ(Call(table.Get(), u"AddNew", DISPATCH_METHOD).failure, E_INVALIDARG);
    EXPECT_EQ(Call(table.Get(), u"AddNew", DISPATCH_METHOD, {Bytes({})}).failure, E_INVALIDARG);
    // Variant::Missing leaves the second argument out, so the address arrives third.
    EXPECT_EQ(Call(table.Get(), u"AddNew", DISPATCH_METHOD,
                   {Bytes({1}), Variant::Missing(), Variant(u"no address")})
                  .failure,
              E_INVALIDARG);
    EXPECT_EQ(Number(Get(table.Get(), u"Count")), 0);
    ComPtr<IDispatch> entry = Object(Get(table.Get(), u"AddNew", {Bytes({'A'})}));
    EXPECT_EQ(Text(Get(entry.Get(), u"Address")), "127.0.0.1");
    EXPECT_EQ(Number(Get(entry.Get(), u"Port")), 1001);
    EXPECT_TRUE(BytesOf(Get(entry.Get(), u"Subst")).empty());
    // Switch refuses an empty array, but Subst accepts one.
    EXPECT_EQ(Put(entry.Get(), u"Switch", Bytes({})).failure, E_INVALIDARG);
    EXPECT_EQ(Put(entry.Get(), u"Subst", Bytes({})).result, S_OK);
    // Six dot-separated numbers read as a MAC address, shown as two-digit hex pairs joined by
    // colons.
    ASSERT_EQ(Put(entry.Get(), u"Address", Variant(u"0.1.2.3.4.5")).result, S_OK);
    EXPECT_EQ(Text(Get(entry.Get(), u"Address")), "00:01:02:03:04:05");
    ASSERT_EQ(Put(table.Get(), u"Prefix", Bytes({'#'})).result, S_OK);
    EXPECT_EQ(Put(table.Get(), u"Prefix", Bytes({})).result, S_OK); // an empty prefix is allowed
    EXPECT_TRUE(BytesOf(Get(table.Get(), u"Prefix")).empty());
    // Sets '#' again so the copy below has a non-empty prefix to carry.
    Put(table.Get(), u"Prefix", Bytes({'#'}));

    // Copied into another configuration through its MultiDestinations; kept when assigned to
    // its own object.
    ASSERT_EQ(Put(m_config.Get(), u"MultiDestinations", Variant(table.Get())).result, S_OK);
    // Self-assignment keeps the one entry.
    EXPECT_EQ(Number(Get(table.Get(), u"Count")), 1);
    ComPtr<IDispatch> other = Object(Get(m_manager.Get(), u"GetDefaultConfig"));
    // The put fills the other configuration's own MultiDestinations with the table's prefix and
    // entries, read back through that configuration's getter.
    ASSERT_EQ(Put(other.Get(), u"MultiDestinations", Variant(table.Get())).result, S_OK);
    ComPtr<IDispatch> copied = Object(Get(other.Get(), u"MultiDestinations"));
    EXPECT_EQ(Number(Get(copied.Get(), u"Count")), 1);
    EXPECT_EQ(BytesOf(Get(copied.Get(), u"Prefix")), (std::vector<BYTE>{'#'}));
    ComPtr<IDispatch> copiedEntry = Object(Get(copied.Get(), u"Items", {Variant(0)}));
    EXPECT_EQ(Text(Get(copiedEntry.Get(), u"Address")), "00:01:02:03:04:05");
}

} // namespace
} // namespace portman_test
