/*
 * Serves the type libraries of loaded modules to tools and scripts through in-process ITypeLib and
 * ITypeInfo objects. AddTypeLibraryResource copies a TypeLibraryInfo into a read-only LibraryData
 * and files it by module in a process-wide map guarded by a mutex. LoadTypeLib, LoadRegTypeLib and
 * TypeInfoOfInterface look modules up in that map. The library and type objects share the copy
 * through a shared_ptr, so they keep working after the module's entry is removed. A type's index
 * in the copy is also its HREFTYPE: classes come first, then interfaces, then enumerations, and
 * Snapshot and TypeOf both count positions from that order.
 */
#include "platform/com/type_info.h"

#include "platform/base/text.h"
#include "platform/com/activation.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/type_library.h"
#include "platform/kernel/sync.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

using vsp::com::TypeLibraryInfo;

// The first MEMBERID of an enumeration's constants, as the compilers of type libraries number
// them.
constexpr MEMBERID kFirstConstant = 0x40000000;

// One dispatch member as GetFuncDesc reports it.
struct FunctionData {
    MEMBERID id = MEMBERID_NIL;
    INVOKEKIND kind = INVOKE_FUNC;
    std::vector<ELEMDESC> parameters;
    // How many parameters are marked optional; it becomes cParamsOpt.
    SHORT optional = 0;
    TYPEDESC result = {VT_VOID, 0};
    std::string name;
    std::string helpString;
};

struct ConstantData {
    std::string name;
    LONG value = 0;
};

// One record serves every kind: only interfaces fill functions, only enumerations fill constants
// and only classes fill implemented. Enumerations keep GUID_NULL, which GetTypeInfoOfGuid never
// matches.
struct TypeData {
    TYPEKIND kind = TKIND_DISPATCH;
    GUID guid = GUID_NULL;
    WORD flags = 0;
    std::string name;
    std::string helpString;
    std::vector<FunctionData> functions;
    std::vector<ConstantData> constants;
    std::vector<HREFTYPE> implemented; // a class's interfaces, by their index in the library
};

// A copy of a module's description that lives as long as any object reading it, so that a
// type information outlives the module that declared it.
struct LibraryData {
    GUID libid = GUID_NULL;
    WORD major = 1;
    WORD minor = 0;
    std::string name;
    std::string helpString;
    std::vector<TypeData> types; // classes, then interfaces, then enumerations
};

using LibraryPointer = std::shared_ptr<const LibraryData>;

// Method maps to INVOKE_FUNC, and so does any value outside the switch. No member kind yields
// INVOKE_PROPERTYPUTREF.
INVOKEKIND KindOf(vsp::com::MemberKind kind) {
    switch (kind) {
    case vsp::com::MemberKind::PropertyGet:
        return INVOKE_PROPERTYGET;
    case vsp::com::MemberKind::PropertyPut:
        return INVOKE_PROPERTYPUT;
    case vsp::com::MemberKind::Method:
        break;
    }
    return INVOKE_FUNC;
}

// A property's value type: one of the library's enumerations when the interface says so,
// else the plain type.
TYPEDESC TypeOf(VARTYPE type, const std::u16string& member,
                const vsp::com::TypeLibraryInterface& owner, const TypeLibraryInfo& library) {
    // Enumeration HREFTYPEs start after all classes and interfaces, as Snapshot lays them out.
    // With 1 class and 2 interfaces, the first enumeration is 3 and the second is 4.
    HREFTYPE firstEnumeration =
        static_cast<HREFTYPE>(library.classes.size() + library.interfaces.size());
    // The member name is UTF-16, so each property name is converted before comparing. The first
    // enumeration with the wanted name wins. If the library has no such enumeration, the search
    // goes on and may fall back to the plain type.
    for (const auto& [property, enumeration] : owner.enumerations) {
        if (vsp::Utf16(property) != member)
            continue;
        for (size_t i = 0; i < library.enumerations.size(); ++i)
            if (library.enumerations[i].name == enumeration)
                return {VT_USERDEFINED, firstEnumeration + static_cast<HREFTYPE>(i)};
    }
    return {type, 0};
}

// Builds the whole copy up front, converting member names to UTF-8, so later readers never touch
// the caller's TypeLibraryInfo or its dispatch tables.
LibraryPointer Snapshot(const TypeLibraryInfo& library) {
    auto data = std::make_shared<LibraryData>();
    data->libid = library.libid;
    data->major = library.majorVersion;
    data->minor = library.minorVersion;
    data->name = library.name;
    data->helpString = library.helpString;
    // An interface's HREFTYPE is its position after all classes.
    HREFTYPE firstInterface = static_cast<HREFTYPE>(library.classes.size());
    for (const vsp::com::TypeLibraryClass& type : library.classes) {
        TypeData added{TKIND_COCLASS, type.clsid, TYPEFLAG_FCANCREATE, type.name, type.helpString};
        // Keeps the class's own order, so its first (default) interface lands at index 0, which
        // GetImplTypeFlags marks as the default. An IID the library does not declare is dropped;
        // an IID listed twice is added twice.
        for (const IID& iid : type.interfaces)
            for (size_t i = 0; i < library.interfaces.size(); ++i)
                if (library.interfaces[i].iid == iid)
                    added.implemented.push_back(firstInterface + static_cast<HREFTYPE>(i));
        data->types.push_back(std::move(added));
    }
    for (const vsp::com::TypeLibraryInterface& type : library.interfaces) {
        // Every interface is reported as a dual dispatch interface.
        TypeData added{TKIND_DISPATCH, type.iid,
                       static_cast<WORD>(TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE), type.name,
                       type.helpString};
        // An interface without a dispatch table is reported with no functions.
        if (type.members != nullptr) {
            for (const vsp::com::MemberInfo& member : type.members->Members()) {
                FunctionData function;
                function.id = member.id;
                function.kind = KindOf(member.kind);
                for (const vsp::com::ParameterInfo& parameter : member.parameters) {
                    USHORT flags = 0;
                    if (parameter.optional)
                        flags |= PARAMFLAG_FOPT;
                    // A default value is any parameter default whose VARIANT is not VT_EMPTY.
                    if (parameter.defaultValue.Get()->vt != VT_EMPTY)
                        flags |= PARAMFLAG_FHASDEFAULT;
                    // A put's value is its last parameter.
                    bool value = member.kind == vsp::com::MemberKind::PropertyPut &&
                                 &parameter == &member.parameters.back();
                    function.parameters.push_back(
                        {value ? TypeOf(parameter.type, member.name, type, library)
                               : TYPEDESC{parameter.type, 0},
                         flags});
                    if (parameter.optional)
                        ++function.optional;
                }
                // VT_EMPTY means no result and becomes VT_VOID. Any other result goes through
                // TypeOf, so a getter of an enumeration-typed property reports VT_USERDEFINED,
                // just like the matching put.
                function.result = member.resultType == VT_EMPTY
                                      ? TYPEDESC{VT_VOID, 0}
                                      : TypeOf(member.resultType, member.name, type, library);
                function.name = vsp::Utf8(member.name);
                function.helpString = member.HelpString();
                added.functions.push_back(std::move(function));
            }
        }
        data->types.push_back(std::move(added));
    }
    for (const vsp::com::TypeLibraryEnumeration& type : library.enumerations) {
        // Enumerations have no GUID and no type flags.
        TypeData added{TKIND_ENUM, GUID_NULL, 0, type.name, type.helpString};
        for (const vsp::com::TypeLibraryConstant& constant : type.constants)
            added.constants.push_back({constant.name, constant.value});
        data->types.push_back(std::move(added));
    }
    return data;
}

// The type library resources of the loaded modules.
struct Resources {
    std::mutex lock;
    // One copy per module. Adding the same module again replaces the earlier copy.
    std::map<HMODULE, LibraryPointer> libraries;
};

// A function-local static, built on first use, so callers in any order find it ready.
Resources& TheResources() {
    static Resources resources;
    return resources;
}

// Returns a copy of the shared pointer taken under the lock, so the caller keeps the data even if
// the module is removed right after.
LibraryPointer ResourceOf(HMODULE module) {
    Resources& resources = TheResources();
    std::lock_guard<std::mutex> hold(resources.lock);
    auto found = resources.libraries.find(module);
    return found != resources.libraries.end() ? found->second : nullptr;
}

// A null out means the caller did not ask for this text, so nothing is allocated and the call
// succeeds. A null string from AllocString is reported as E_OUTOFMEMORY.
HRESULT Text(const std::string& text, BSTR* out) {
    if (out == nullptr)
        return S_OK;
    *out = vsp::com::AllocString(vsp::Utf16(text));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Reference counting shared by the two objects.
template <typename Interface> class Counted : public Interface {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        // Only IUnknown and the wrapped interface's own kIid are answered.
        if (iid != IID_IUnknown && iid != Interface::kIid) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    ULONG Release() override {
        LONG count = InterlockedDecrement(&m_references);
        if (count == 0)
            Destroy();
        return static_cast<ULONG>(count);
    }

protected:
    ~Counted() = default;
    virtual void Destroy() = 0;

private:
    LONG m_references = 1;
};

class TypeInfo;

class TypeLib final : public Counted<ITypeLib> {
public:
    // `module`: a module loaded for this object (freed with it), or null.
    TypeLib(LibraryPointer data, HMODULE module) : m_data(std::move(data)), m_module(module) {}

    UINT GetTypeInfoCount() override { return static_cast<UINT>(m_data->types.size()); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** typeInfo) override;
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
        if (kind == nullptr)
            return E_INVALIDARG;
        if (index >= m_data->types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *kind = m_data->types[index].kind;
        return S_OK;
    }
    // GUID_NULL is never matched, so enumerations cannot be found by GUID. The first type with the
    // GUID wins.
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** typeInfo) override {
        if (typeInfo == nullptr)
            return E_INVALIDARG;
        *typeInfo = nullptr;
        for (UINT i = 0; i < m_data->types.size(); ++i)
            if (m_data->types[i].guid == guid && guid != GUID_NULL)
                return GetTypeInfo(i, typeInfo);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // lcid is always 0. The caller frees the block with ReleaseTLibAttr.
    HRESULT GetLibAttr(TLIBATTR** attributes) override {
        if (attributes == nullptr)
            return E_INVALIDARG;
        *attributes = new TLIBATTR{m_data->libid, 0, m_data->major, m_data->minor};
        return S_OK;
    }
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* helpString, DWORD* helpContext,
                             BSTR* helpFile) override {
        // -1 selects the library itself; any other negative index or one past the end is rejected.
        if (index != -1 && (index < 0 || static_cast<size_t>(index) >= m_data->types.size()))
            return TYPE_E_ELEMENTNOTFOUND;
        const std::string& ownName = index == -1 ? m_data->name : m_data->types[index].name;
        const std::string& ownHelp =
            index == -1 ? m_data->helpString : m_data->types[index].helpString;
        if (helpContext != nullptr)
            *helpContext = 0;
        if (helpFile != nullptr)
            *helpFile = nullptr;
        // The name is written first. If allocating it fails, helpString is left unwritten.
        if (HRESULT result = Text(ownName, name); FAILED(result))
            return result;
        return Text(ownHelp, helpString);
    }
    void ReleaseTLibAttr(TLIBATTR* attributes) override { delete attributes; }

private:
    // Frees only a module that LoadTypeLib loaded; libraries from GetContainingTypeLib hold none.
    // The snapshot in m_data stays valid after the module is freed.
    ~TypeLib() {
        if (m_module != nullptr)
            FreeLibrary(m_module);
    }
    void Destroy() override { delete this; }

    LibraryPointer m_data;
    HMODULE m_module = nullptr;
};

// One type of a snapshot, found by index. The index is checked by whoever creates the object, so
// Type() does not check it again.
class TypeInfo final : public Counted<ITypeInfo> {
public:
    TypeInfo(LibraryPointer data, UINT index) : m_data(std::move(data)), m_index(index) {}

    // Counts are cut to WORD. The caller frees the block with ReleaseTypeAttr.
    HRESULT GetTypeAttr(TYPEATTR** attributes) override {
        if (attributes == nullptr)
            return E_INVALIDARG;
        const TypeData& type = Type();
        *attributes = new TYPEATTR{type.guid,
                                   0,
                                   type.kind,
                                   static_cast<WORD>(type.functions.size()),
                                   static_cast<WORD>(type.constants.size()),
                                   static_cast<WORD>(type.implemented.size()),
                                   type.flags,
                                   m_data->major,
                                   m_data->minor};
        return S_OK;
    }
    HRESULT GetFuncDesc(UINT index, FUNCDESC** function) override {
        if (function == nullptr)
            return E_INVALIDARG;
        if (index >= Type().functions.size())
            return TYPE_E_ELEMENTNOTFOUND;
        const FunctionData& data = Type().functions[index];
        // Every member is a FUNC_DISPATCH. The parameters are copied into a new[] array, which
        // ReleaseFuncDesc frees with delete[]. An empty parameter list leaves the pointer null.
        auto* made = new FUNCDESC{data.id,
                                  nullptr,
                                  FUNC_DISPATCH,
                                  data.kind,
                                  static_cast<SHORT>(data.parameters.size()),
                                  data.optional,
                                  {data.result, 0}};
        if (!data.parameters.empty()) {
            made->lprgelemdescParam = new ELEMDESC[data.parameters.size()];
            std::copy(data.parameters.begin(), data.parameters.end(), made->lprgelemdescParam);
        }
        *function = made;
        return S_OK;
    }
    HRESULT GetVarDesc(UINT index, VARDESC** variable) override {
        if (variable == nullptr)
            return E_INVALIDARG;
        if (index >= Type().constants.size())
            return TYPE_E_ELEMENTNOTFOUND;
        // The VARDESC owns a heap VARIANT holding the value as VT_I4; ReleaseVarDesc deletes both.
        auto* value = new VARIANT;
        VariantInit(value);
        value->vt = VT_I4;
        value->lVal = Type().constants[index].value;
        *variable = new VARDESC{
            kFirstConstant + static_cast<MEMBERID>(index), value, {{VT_I4, 0}, 0}, VAR_CONST};
        return S_OK;
    }
    // Yields at most one name, because parameter names are not kept. An unknown member fails
    // before `most` is looked at. A known member with most == 0 succeeds with count 0.
    HRESULT GetNames(MEMBERID member, BSTR* names, UINT most, UINT* count) override {
        if (names == nullptr || count == nullptr)
            return E_INVALIDARG;
        *count = 0;
        const std::string* name = MemberName(member, nullptr);
        if (name == nullptr)
            return TYPE_E_ELEMENTNOTFOUND;
        if (most == 0)
            return S_OK;
        *count = 1;
        return Text(*name, &names[0]);
    }
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* reference) override {
        if (reference == nullptr)
            return E_INVALIDARG;
        if (index >= Type().implemented.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *reference = Type().implemented[index];
        return S_OK;
    }
    HRESULT GetImplTypeFlags(UINT index, INT* flags) override {
        if (flags == nullptr)
            return E_INVALIDARG;
        if (index >= Type().implemented.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *flags = index == 0 ? IMPLTYPEFLAG_FDEFAULT : 0;
        return S_OK;
    }
    HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* helpString, DWORD* helpContext,
                             BSTR* helpFile) override {
        // MEMBERID_NIL selects the type itself. Constants have no help string, so MemberName
        // leaves help null.
        const std::string* help = nullptr;
        const std::string* ownName =
            member == MEMBERID_NIL ? &Type().name : MemberName(member, &help);
        if (member == MEMBERID_NIL)
            help = &Type().helpString;
        if (ownName == nullptr)
            return TYPE_E_ELEMENTNOTFOUND;
        if (helpContext != nullptr)
            *helpContext = 0;
        if (helpFile != nullptr)
            *helpFile = nullptr;
        if (HRESULT result = Text(*ownName, name); FAILED(result))
            return result;
        // A missing help string is returned as an allocated empty text, not as a null BSTR.
        return Text(help != nullptr ? *help : std::string(), helpString);
    }
    // The reference is an index into the same snapshot; any index in range is accepted, whatever
    // its kind.
    HRESULT GetRefTypeInfo(HREFTYPE reference, ITypeInfo** typeInfo) override {
        if (typeInfo == nullptr)
            return E_INVALIDARG;
        *typeInfo = nullptr;
        if (reference >= m_data->types.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *typeInfo = new TypeInfo(m_data, reference);
        return S_OK;
    }
    // The new library shares the snapshot but holds no module, so releasing it never frees one.
    HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) override {
        if (library != nullptr)
            *library = new TypeLib(m_data, nullptr);
        if (index != nullptr)
            *index = m_index;
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR* attributes) override { delete attributes; }
    void ReleaseFuncDesc(FUNCDESC* function) override {
        if (function != nullptr)
            delete[] function->lprgelemdescParam;
        delete function;
    }
    void ReleaseVarDesc(VARDESC* variable) override {
        if (variable != nullptr)
            delete variable->lpvarValue;
        delete variable;
    }

private:
    ~TypeInfo() = default;
    void Destroy() override { delete this; }

    const TypeData& Type() const { return m_data->types[m_index]; }

    // The name of a member (a function's DISPID, or an enumeration constant's MEMBERID) and,
    // through `help`, its help string; null when the type has no such member.
    const std::string* MemberName(MEMBERID member, const std::string** help) const {
        // Functions are searched first by DISPID, so a function whose DISPID falls in the constant
        // range hides the constant.
        for (const FunctionData& function : Type().functions) {
            if (function.id == member) {
                if (help != nullptr)
                    *help = &function.helpString;
                return &function.name;
            }
        }
        // For member 0x40000001, constant is 1, the second constant. Members below kFirstConstant
        // are rejected by the first test.
        MEMBERID constant = member - kFirstConstant;
        if (member >= kFirstConstant && static_cast<size_t>(constant) < Type().constants.size()) {
            if (help != nullptr)
                *help = nullptr;
            return &Type().constants[static_cast<size_t>(constant)].name;
        }
        return nullptr;
    }

    LibraryPointer m_data;
    UINT m_index = 0;
};

HRESULT TypeLib::GetTypeInfo(UINT index, ITypeInfo** typeInfo) {
    if (typeInfo == nullptr)
        return E_INVALIDARG;
    *typeInfo = nullptr;
    if (index >= m_data->types.size())
        return TYPE_E_ELEMENTNOTFOUND;
    *typeInfo = new TypeInfo(m_data, index);
    return S_OK;
}

} // namespace

// Loading the file as a module lets its own loading register a resource. If the module has none,
// the load is undone and the call fails. On success, the TypeLib owns this LoadLibrary reference
// until its last Release.
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** library) {
    if (file == nullptr || library == nullptr)
        return E_INVALIDARG;
    *library = nullptr;
    HMODULE module = LoadLibraryA(vsp::ToAnsi(file).c_str());
    if (module == nullptr)
        return TYPE_E_CANTLOADLIBRARY;
    LibraryPointer data = ResourceOf(module);
    if (data == nullptr) {
        FreeLibrary(module);
        return TYPE_E_CANTLOADLIBRARY;
    }
    *library = new TypeLib(std::move(data), module);
    return S_OK;
}

// The locale is ignored; the path comes from the key that RegisterTypeLibrary writes.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID, ITypeLib** library) {
    if (library == nullptr)
        return E_INVALIDARG;
    *library = nullptr;
    OLECHAR text[40];
    StringFromGUID2(libid, text, 40);
    // For version 1.0 the key is TypeLib\{LIBID}\1.0\0\win32, whose default value holds the
    // module's path.
    std::string key = "TypeLib\\" + vsp::Utf8(text) + "\\" + std::to_string(major) + "." +
                      std::to_string(minor) + "\\0\\win32";
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return TYPE_E_LIBNOTREGISTERED;
    char path[260] = {}; // a path of the platform
    // One byte is kept back, and strnlen bounds the read, so a value stored without a terminator
    // still ends inside the buffer.
    DWORD size = sizeof path - 1;
    DWORD type = 0;
    LONG read =
        RegQueryValueExA(opened, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(opened);
    // A value that is missing, not REG_SZ or empty counts as not registered.
    if (read != ERROR_SUCCESS || type != REG_SZ || path[0] == '\0')
        return TYPE_E_LIBNOTREGISTERED;
    std::u16string file = vsp::Utf16(std::string(path, strnlen(path, sizeof path)));
    return LoadTypeLib(file.c_str(), library);
}

namespace vsp::com {

// The snapshot is built outside the lock, so the lock is held only to store the pointer.
void AddTypeLibraryResource(HMODULE module, const TypeLibraryInfo& library) {
    LibraryPointer data = Snapshot(library);
    Resources& resources = TheResources();
    std::lock_guard<std::mutex> hold(resources.lock);
    resources.libraries[module] = std::move(data);
}

// Objects already handed out keep their own snapshot.
void RemoveTypeLibraryResource(HMODULE module) {
    Resources& resources = TheResources();
    std::lock_guard<std::mutex> hold(resources.lock);
    resources.libraries.erase(module);
}

// Only dispatch interfaces match. Modules are searched in map (HMODULE) order and the first match
// wins. A null typeInfo just asks whether a match exists.
HRESULT TypeInfoOfInterface(REFIID iid, ITypeInfo** typeInfo) {
    if (typeInfo != nullptr)
        *typeInfo = nullptr;
    Resources& resources = TheResources();
    std::lock_guard<std::mutex> hold(resources.lock);
    for (const auto& [module, data] : resources.libraries) {
        for (UINT i = 0; i < data->types.size(); ++i) {
            if (data->types[i].kind != TKIND_DISPATCH || data->types[i].guid != iid)
                continue;
            if (typeInfo != nullptr)
                *typeInfo = new TypeInfo(data, i);
            return S_OK;
        }
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

} // namespace vsp::com
