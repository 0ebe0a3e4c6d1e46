/*
 * Runs the generic IDispatch for any interface described by a DispatchTable. GetIDsOfNames maps a
 * name to its DISPID. Invoke picks the member through Find, checks the argument count and named
 * arguments, and converts each argument in call order or fills in its default. It then calls the
 * member's bound function and, when given an EXCEPINFO, turns a failure into DISP_E_EXCEPTION
 * through FillException.
 */
#include "platform/com/dispatch_table.h"

#include "platform/kernel/rtl.h"

#include <cstring>

namespace vsp::com {

namespace {

// Names longer than this are no member's.
constexpr size_t kMaximumNameLength = 256;

bool IsLeftOut(const VARIANT& argument) {
    return IsMissing(argument);
}

// Converts one argument for a parameter of `type` into `out`.
HRESULT ConvertArgument(const VARIANT& argument, VARTYPE type, VARIANT* out) {
    if (type == VT_VARIANT)
        return VariantCopyInd(out, &argument);
    Variant value;
    if (HRESULT result = VariantCopyInd(value.Get(), &argument); FAILED(result))
        return DISP_E_TYPEMISMATCH;
    VARIANT* plain = value.Get();
    // Arrays and objects are checked, not converted. Empty and null are accepted as absent, an
    // array parameter takes an array of any element type, and an object parameter takes
    // VT_DISPATCH or VT_UNKNOWN.
    if ((type & VT_ARRAY) != 0 || type == VT_DISPATCH) {
        bool accepted =
            plain->vt == VT_EMPTY || plain->vt == VT_NULL ||
            ((type & VT_ARRAY) != 0 ? (plain->vt & VT_ARRAY) != 0
                                    : plain->vt == VT_DISPATCH || plain->vt == VT_UNKNOWN);
        if (!accepted)
            return DISP_E_TYPEMISMATCH;
        if (plain->vt == VT_NULL)
            VariantClear(plain);
        value.Detach(out);
        return S_OK;
    }
    // Everything else goes through VariantChangeType, whose failure code is returned as it is.
    return VariantChangeType(out, plain, 0, type);
}

void FillException(IUnknown* self, REFIID iid, HRESULT failure, EXCEPINFO* exception) {
    // Zeroed first so the strings stay null unless error information is found; scode carries the
    // failure either way.
    std::memset(exception, 0, sizeof(EXCEPINFO));
    exception->scode = failure;
    ComPtr<ISupportErrorInfo> support;
    // Error information is read only when the object answers exactly S_OK that it supports it for
    // this interface.
    if (self == nullptr ||
        FAILED(self->QueryInterface(ISupportErrorInfo::kIid,
                                    reinterpret_cast<void**>(support.Receive()))) ||
        support->InterfaceSupportsErrorInfo(iid) != S_OK)
        return;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Receive()) != S_OK)
        return;
    info->GetSource(&exception->bstrSource);
    info->GetDescription(&exception->bstrDescription);
    info->GetHelpFile(&exception->bstrHelpFile);
    info->GetHelpContext(&exception->dwHelpContext);
}

} // namespace

MemberInfo& MemberInfo::Optional(size_t index) {
    // An index past the parameters is ignored; returning *this lets calls chain.
    if (index < parameters.size())
        parameters[index].optional = true;
    return *this;
}

MemberInfo& MemberInfo::Default(size_t index, Variant value) {
    if (index < parameters.size()) {
        parameters[index].optional = true;
        parameters[index].defaultValue = std::move(value);
    }
    return *this;
}

std::string MemberInfo::HelpString() const {
    return (kind == MemberKind::Method ? "method " : "property ") + Utf8(name);
}

DispatchTable::DispatchTable(const IID& iid, std::vector<MemberInfo> members)
    : m_iid(iid), m_members(std::move(members)) {}

HRESULT DispatchTable::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
    if (names == nullptr || ids == nullptr || count == 0)
        return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    if (names[0] == nullptr)
        return DISP_E_UNKNOWNNAME;
    std::u16string_view name(names[0]);
    if (name.size() > kMaximumNameLength)
        return DISP_E_UNKNOWNNAME;
    // Only names[0] is looked up and the first case-insensitive match wins; with more than one
    // name, ids[0] is still filled but the call fails.
    for (const MemberInfo& member : m_members) {
        if (EqualsIgnoringCase(member.name, name)) {
            ids[0] = member.id;
            // Named parameters are not offered.
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

const MemberInfo* DispatchTable::Find(DISPID member, WORD flags) const {
    const MemberInfo* method = nullptr;
    const MemberInfo* get = nullptr;
    const MemberInfo* put = nullptr;
    for (const MemberInfo& candidate : m_members) {
        if (candidate.id != member)
            continue;
        switch (candidate.kind) {
        case MemberKind::Method:
            method = &candidate;
            break;
        case MemberKind::PropertyGet:
            get = &candidate;
            break;
        case MemberKind::PropertyPut:
            put = &candidate;
            break;
        }
    }
    // Put and putref flags are served only by a property put; if there is none the result is null.
    if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0)
        return put;
    // Scripts call property gets as methods and methods as property gets.
    if ((flags & DISPATCH_METHOD) != 0 && method != nullptr)
        return method;
    if ((flags & DISPATCH_PROPERTYGET) != 0 && get != nullptr)
        return get;
    // Example: DISPATCH_METHOD alone on a DISPID that has only a property get skips both checks
    // above and returns the get here. Flags 0 fall through to null.
    if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) != 0)
        return method != nullptr ? method : get;
    return nullptr;
}

HRESULT DispatchTable::Invoke(void* object, IUnknown* self, DISPID member, REFIID iid, WORD flags,
                              DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                              UINT* argumentError) const {
    if (iid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (parameters == nullptr || (parameters->cArgs > 0 && parameters->rgvarg == nullptr) ||
        (parameters->cNamedArgs > 0 && parameters->rgdispidNamedArgs == nullptr))
        return E_INVALIDARG;
    const MemberInfo* found = Find(member, flags);
    if (found == nullptr)
        return DISP_E_MEMBERNOTFOUND;
    // A property put needs exactly its value as the DISPID_PROPERTYPUT named argument; every other
    // member refuses named arguments.
    if (found->kind == MemberKind::PropertyPut) {
        if (parameters->cNamedArgs != 1 || parameters->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
    } else if (parameters->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    const std::vector<ParameterInfo>& declared = found->parameters;
    // One past the last non-optional parameter: for [required, optional, required] it is 3, so the
    // middle one can be left out only with a missing marker.
    size_t required = 0;
    for (size_t i = 0; i < declared.size(); ++i)
        if (!declared[i].optional)
            required = i + 1;
    UINT given = parameters->cArgs;
    if (given > declared.size() || given < required)
        return DISP_E_BADPARAMCOUNT;

    std::vector<Variant> arguments(declared.size());
    for (size_t i = 0; i < declared.size(); ++i) {
        const ParameterInfo& parameter = declared[i];
        // Parameter i in call order sits at rgvarg[given - 1 - i]: with given 3, i 0 reads
        // rgvarg[2].
        bool present = i < given && !IsLeftOut(parameters->rgvarg[given - 1 - i]);
        if (!present) {
            // A non-optional parameter gets here only through a missing marker, because given >=
            // required puts its index below given, so the reported position is valid.
            if (!parameter.optional) {
                if (argumentError != nullptr)
                    *argumentError = static_cast<UINT>(given - 1 - i);
                return DISP_E_PARAMNOTOPTIONAL;
            }
            // Without a default the member receives a missing marker; a default is converted to
            // the parameter's type like a given argument.
            arguments[i] = parameter.defaultValue.Get()->vt != VT_EMPTY ? parameter.defaultValue
                                                                        : Variant::Missing();
            if (parameter.defaultValue.Get()->vt == VT_EMPTY)
                continue;
            if (HRESULT converted = ConvertArgument(*parameter.defaultValue.Get(), parameter.type,
                                                    arguments[i].Receive());
                FAILED(converted))
                return converted;
            continue;
        }
        HRESULT converted = ConvertArgument(parameters->rgvarg[given - 1 - i], parameter.type,
                                            arguments[i].Receive());
        if (FAILED(converted)) {
            if (argumentError != nullptr)
                *argumentError = static_cast<UINT>(given - 1 - i);
            return converted;
        }
    }

    std::vector<VARIANT> passed(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i)
        passed[i] = *arguments[i].Get(); // borrowed; `arguments` owns them for the call
    Variant value;
    SetErrorInfo(0, nullptr);
    HRESULT outcome = found->call(object, passed.data(), value.Receive());
    // Without an EXCEPINFO the member's own failure code is returned directly.
    if (FAILED(outcome)) {
        if (exception == nullptr)
            return outcome;
        FillException(self, m_iid, outcome, exception);
        return DISP_E_EXCEPTION;
    }
    if (result != nullptr) {
        // Initialised before the check, so a member without a result type leaves it VT_EMPTY; a
        // success code other than S_OK is returned as the member gave it.
        VariantInit(result);
        if (found->resultType != VT_EMPTY)
            value.Detach(result);
    }
    return outcome;
}

} // namespace vsp::com
