// The generic IDispatch over member tables, with error information.

#include "platform/com/activation.h"
#include "platform/com/dispatch_table.h"
#include "platform/kernel/rtl.h"
#include "platform/kernel/sync.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace vsp::test {
namespace {

using com::Bstr;
using com::ComPtr;
using com::Variant;

// Add takes this LONG-based enum; the table's default for that argument is Green, which is 1.
enum class Colour : LONG { Red = 0, Green = 1 };

// The interface under test. Its members answer to the DISPIDs given in TableOf below, not to their
// vtable order.
struct IGadget : IDispatch {
    static constexpr IID kIid = {0x6A1C0001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_Item(LONG index, LONG* value) = 0;
    virtual HRESULT put_Item(LONG index, LONG value) = 0;
    virtual HRESULT Add(BYTE character, LONG count, Colour colour, IGadget** added) = 0;
    virtual HRESULT Fail(LONG withInfo) = 0;
    virtual HRESULT get_Flag(VARIANT_BOOL* flag) = 0;
    virtual HRESULT Take(IGadget* other, SAFEARRAY* bytes, VARIANT anything) = 0;

protected:
    // The protected destructor keeps callers from deleting through the interface; objects go away
    // only through Release.
    ~IGadget() = default;
};

constexpr CLSID kGadgetClass = {0x6A1C0002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

class Gadget final : public com::DispatchImpl<IGadget>, public ISupportErrorInfo {
public:
    // IUnknown, IDispatch and IGadget share one pointer; each success adds a reference the caller
    // must release.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IGadget::kIid)
            *object = static_cast<IGadget*>(this);
        else if (iid == ISupportErrorInfo::kIid)
            *object = static_cast<ISupportErrorInfo*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    // Deletes the object at count 0. The count starts at 1 from construction, and TearDown's
    // Release gives that back.
    ULONG Release() override {
        LONG count = InterlockedDecrement(&m_references);
        if (count == 0)
            delete this;
        return static_cast<ULONG>(count);
    }
    // Answers S_OK only for IGadget, declaring that its failures set error information.
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return iid == IGadget::kIid ? S_OK : S_FALSE;
    }

    HRESULT get_Name(BSTR* name) override {
        *name = com::AllocString(m_name);
        return S_OK;
    }
    HRESULT put_Name(BSTR name) override {
        m_name = com::View(name);
        return S_OK;
    }
    // Only indexes 0 and 1 exist; any other index gives E_INVALIDARG.
    HRESULT get_Item(LONG index, LONG* value) override {
        if (index < 0 || index > 1)
            return E_INVALIDARG;
        *value = m_items[index];
        return S_OK;
    }
    HRESULT put_Item(LONG index, LONG value) override {
        if (index < 0 || index > 1)
            return E_INVALIDARG;
        m_items[index] = value;
        return S_OK;
    }
    // Records the converted arguments so tests can see which defaults were applied; a non-null
    // added receives this object with a new reference.
    HRESULT Add(BYTE character, LONG count, Colour colour, IGadget** added) override {
        m_lastAdd = {character, count, static_cast<LONG>(colour)};
        if (added != nullptr) {
            *added = this;
            AddRef();
        }
        return S_OK;
    }
    // 0 fails with a bare E_INVALIDARG and no error information; any other value sets error
    // information for IGadget and returns E_FAIL.
    HRESULT Fail(LONG withInfo) override {
        if (withInfo == 0)
            return E_INVALIDARG;
        return AtlSetErrorInfo(kGadgetClass, u"the gadget broke", 0, nullptr, IGadget::kIid,
                               E_FAIL);
    }
    HRESULT get_Flag(VARIANT_BOOL* flag) override {
        *flag = VARIANT_TRUE;
        return S_OK;
    }
    // Records whether an object came, the array's element count or -1 when there is none, and the
    // variant's type.
    HRESULT Take(IGadget* other, SAFEARRAY* bytes, VARIANT anything) override {
        m_tookOther = other != nullptr;
        m_tookBytes = bytes != nullptr ? static_cast<int>(bytes->rgsabound[0].cElements) : -1;
        m_tookType = anything.vt;
        return S_OK;
    }

    // The -1 defaults show that Add has not been called.
    struct AddCall {
        BYTE character = 0;
        LONG count = -1;
        LONG colour = -1;
    };
    AddCall m_lastAdd;
    bool m_tookOther = false;
    // -2 is a value Take never records, since it writes -1 or a count.
    int m_tookBytes = -2;
    VARTYPE m_tookType = 0xFFFF;

private:
    ~Gadget() = default;
    LONG m_references = 1;
    std::u16string m_name;
    LONG m_items[2] = {0, 0};
};

} // namespace
} // namespace vsp::test

// Name is DISPID 1 with get and put, and Item is 0, the default member. Add is 2 and returns
// through its last pointer; its second and third arguments default to count 0 and colour Green.
// Take's second and third arguments may be left out.
template <> const vsp::com::DispatchTable& vsp::com::TableOf<vsp::test::IGadget>() {
    using vsp::test::IGadget;
    // A function-local static, so the table is built once, on first use.
    static const DispatchTable table(
        IGadget::kIid,
        {PropertyGet(u"Name", 1, &IGadget::get_Name), PropertyPut(u"Name", 1, &IGadget::put_Name),
         PropertyGet(u"Item", 0, &IGadget::get_Item), PropertyPut(u"Item", 0, &IGadget::put_Item),
         MethodWithResult(u"Add", 2, &IGadget::Add)
             .Default(1, Variant(0))
             .Default(2, Variant(static_cast<LONG>(vsp::test::Colour::Green))),
         Method(u"Fail", 3, &IGadget::Fail), PropertyGet(u"Flag", 4, &IGadget::get_Flag),
         Method(u"Take", 5, &IGadget::Take).Optional(1).Optional(2)});
    return table;
}

namespace vsp::test {
namespace {

class DispatchTest : public MachineTest {
protected:
    // Each test gets a new gadget holding the one reference that TearDown releases.
    void SetUp() override {
        MachineTest::SetUp();
        m_gadget = new Gadget();
    }
    void TearDown() override {
        m_gadget->Release();
        MachineTest::TearDown();
    }

    // On a failed lookup this records a test failure and returns DISPID_UNKNOWN, the value
    // GetIDsOfNames writes.
    DISPID IdOf(const char16_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(m_gadget->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << Utf8(name);
        return id;
    }
    // Invokes with the arguments in call order (reversed here as a caller does).
    HRESULT Call(const char16_t* name, WORD flags, std::vector<Variant> arguments,
                 Variant* result = nullptr, EXCEPINFO* exception = nullptr) {
        // DISPPARAMS holds arguments last-first, so the list is reversed. The VARIANTs are shallow
        // struct copies whose contents stay owned by arguments, which lives until the call
        // returns.
        std::vector<VARIANT> reversed;
        for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
            reversed.push_back(*it->Get());
        DISPID put = DISPID_PROPERTYPUT;
        // A put sends its last argument as the one named DISPID_PROPERTYPUT; being last in call
        // order, it sits first in the reversed array.
        DISPPARAMS parameters{reversed.data(), (flags & DISPATCH_PROPERTYPUT) ? &put : nullptr,
                              static_cast<UINT>(reversed.size()),
                              (flags & DISPATCH_PROPERTYPUT) ? 1u : 0u};
        // The name is looked up on every call, so a name missing from the table fails the test at
        // the lookup.
        return m_gadget->Invoke(IdOf(name), IID_NULL, 0, flags, &parameters,
                                result != nullptr ? result->Receive() : nullptr, exception,
                                nullptr);
    }

    Gadget* m_gadget = nullptr;
};

TEST_F(DispatchTest, NamesAreFoundInAnyCase) {
    // Lookup ignores case: "name" finds Name's 1 and "ADD" finds Add's 2.
    EXPECT_EQ(IdOf(u"name"), 1);
    EXPECT_EQ(IdOf(u"ADD"), 2);
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Nothing")};
    DISPID id = 0;
    // An unknown name fails, and the id is still written as DISPID_UNKNOWN.
    EXPECT_EQ(m_gadget->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    UINT count = 9;
    // No type information is offered; the count goes from 9 to 0.
    EXPECT_EQ(m_gadget->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(DispatchTest, PropertiesPutAndGetWithIndexesInCallOrder) {
    ASSERT_EQ(Call(u"Name", DISPATCH_PROPERTYPUT, {Variant(u"COM3")}), S_OK);
    Variant name;
    // A get that is also marked as a method is accepted for a property.
    ASSERT_EQ(Call(u"Name", DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &name), S_OK);
    EXPECT_EQ(com::View(name.Get()->bstrVal), u"COM3");
    // The index first, the value as the named put argument; text becomes numbers.
    ASSERT_EQ(Call(u"Item", DISPATCH_PROPERTYPUT, {Variant(u"1"), Variant(u"4001")}), S_OK);
    Variant item;
    // The index "1" and the value "4001" were both texts converted to LONG, so the get returns
    // VT_I4 4001.
    ASSERT_EQ(Call(u"Item", DISPATCH_PROPERTYGET, {Variant(1)}, &item), S_OK);
    EXPECT_EQ(item.Get()->vt, VT_I4);
    EXPECT_EQ(item.Get()->lVal, 4001);
    Variant flag;
    ASSERT_EQ(Call(u"Flag", DISPATCH_PROPERTYGET, {}, &flag), S_OK);
    EXPECT_EQ(flag.Get()->vt, VT_BOOL);
    EXPECT_EQ(flag.Get()->boolVal, VARIANT_TRUE);
    // A put without its named value argument is refused.
    DISPPARAMS bare{nullptr, nullptr, 0, 0};
    EXPECT_EQ(
        m_gadget->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &bare, nullptr, nullptr, nullptr),
        DISP_E_PARAMNOTFOUND);
}

TEST_F(DispatchTest, LeftOutArgumentsTakeTheirDefaults) {
    Variant added;
    // Only the character is given, as the text "13", which converts to the BYTE 13. Count and
    // colour take the table defaults 0 and 1, and the result comes back as the gadget's own
    // IDispatch.
    ASSERT_EQ(Call(u"Add", DISPATCH_METHOD, {Variant(u"13")}, &added), S_OK);
    EXPECT_EQ(m_gadget->m_lastAdd.character, 13);
    EXPECT_EQ(m_gadget->m_lastAdd.count, 0);
    EXPECT_EQ(m_gadget->m_lastAdd.colour, 1);
    EXPECT_EQ(added.Get()->vt, VT_DISPATCH);
    EXPECT_EQ(added.Get()->pdispVal, static_cast<IDispatch*>(m_gadget));
    // A Missing argument counts as left out, so count takes its default 0, while the explicit 0
    // overrides the colour default.
    ASSERT_EQ(Call(u"Add", DISPATCH_METHOD, {Variant(10), Variant::Missing(), Variant(0)}), S_OK);
    EXPECT_EQ(m_gadget->m_lastAdd.count, 0);
    EXPECT_EQ(m_gadget->m_lastAdd.colour, 0);
    // Add needs its first argument and takes at most three.
    EXPECT_EQ(Call(u"Add", DISPATCH_METHOD, {}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(u"Add", DISPATCH_METHOD, {Variant(1), Variant(2), Variant(3), Variant(4)}),
              DISP_E_BADPARAMCOUNT);
    // 300 does not fit a BYTE, so conversion reports an overflow rather than truncating.
    EXPECT_EQ(Call(u"Add", DISPATCH_METHOD, {Variant(300)}), DISP_E_OVERFLOW);
    // A text that is not a number is a type mismatch.
    EXPECT_EQ(Call(u"Add", DISPATCH_METHOD, {Variant(u"x")}), DISP_E_TYPEMISMATCH);
}

TEST_F(DispatchTest, ObjectsArraysAndVariantsPassAsTheyAre) {
    // A VT_DISPATCH argument arrives as the IGadget, a byte array as the SAFEARRAY itself, and a
    // VARIANT parameter unconverted.
    Variant self(static_cast<IDispatch*>(m_gadget));
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
    ASSERT_EQ(Call(u"Take", DISPATCH_METHOD, {self, Variant::AdoptArray(bytes), Variant(u"text")}),
              S_OK);
    EXPECT_TRUE(m_gadget->m_tookOther);
    EXPECT_EQ(m_gadget->m_tookBytes, 4);
    EXPECT_EQ(m_gadget->m_tookType, VT_BSTR);
    // An empty variant for the object gives a null pointer, and the left-out array arrives as
    // null, recorded as -1.
    ASSERT_EQ(Call(u"Take", DISPATCH_METHOD, {Variant()}), S_OK);
    EXPECT_FALSE(m_gadget->m_tookOther);
    EXPECT_EQ(m_gadget->m_tookBytes, -1);
    // A number where an object is expected is a type mismatch.
    EXPECT_EQ(Call(u"Take", DISPATCH_METHOD, {Variant(5)}), DISP_E_TYPEMISMATCH);
}

TEST_F(DispatchTest, FailuresCarryTheirErrorInformation) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXCEPINFO exception{};
    // With an EXCEPINFO, the failure comes back as DISP_E_EXCEPTION, and the real code,
    // description and source go into the structure.
    EXPECT_EQ(Call(u"Fail", DISPATCH_METHOD, {Variant(1)}, nullptr, &exception), DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, E_FAIL);
    EXPECT_EQ(com::View(exception.bstrDescription), u"the gadget broke");
    // The class is not registered: the source is its CLSID.
    EXPECT_EQ(com::View(exception.bstrSource), u"{6A1C0002-1111-2222-0102-030405060708}");
    // Frees the structure's strings so it can be reused for the next call.
    com::ClearExceptionInfo(&exception);

    // A failure without error information never reports an older one.
    AtlSetErrorInfo(kGadgetClass, u"stale", 0, nullptr, IGadget::kIid, E_FAIL);
    // Fail(0) sets no error information, so the stale entry set just before must not show. Only
    // scode is filled, and the description stays null.
    EXPECT_EQ(Call(u"Fail", DISPATCH_METHOD, {Variant(0)}, nullptr, &exception), DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, E_INVALIDARG);
    EXPECT_EQ(exception.bstrDescription, nullptr);
    com::ClearExceptionInfo(&exception);
    // Without an EXCEPINFO the failure itself comes back.
    EXPECT_EQ(Call(u"Fail", DISPATCH_METHOD, {Variant(0)}), E_INVALIDARG);
    CoUninitialize();
}

class ErrorInfoTest : public MachineTest {};

TEST_F(ErrorInfoTest, EachThreadHasItsOwnSlot) {
    AtlSetErrorInfo(kGadgetClass, u"main", 0, nullptr, IGadget::kIid, E_FAIL);
    // Another thread finds no error information, because the entry set above belongs to the main
    // thread.
    std::thread other([] {
        ComPtr<IErrorInfo> info;
        EXPECT_EQ(GetErrorInfo(0, info.Receive()), S_FALSE);
    });
    other.join();
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.Receive()), S_OK);
    Bstr description;
    info->GetDescription(description.Receive());
    EXPECT_EQ(description.View(), u"main");
    GUID guid{};
    // The GUID is the interface id given to AtlSetErrorInfo.
    info->GetGUID(&guid);
    EXPECT_TRUE(guid == IGadget::kIid);
    EXPECT_EQ(GetErrorInfo(0, info.Receive()), S_FALSE); // taking it empties the slot
}

} // namespace
} // namespace vsp::test
