#pragma once
// IDispatch from member tables, in place of a binary type library. A table lists an
// interface's members: name, DISPID, kind (method, property get, property put), parameter
// types with their defaults, result type, and how to call the member on the interface. The
// types come from the member function's signature (templates below); a table adds what a
// signature cannot say, which parameters may be left out and their default values.
//
// One generic Invoke serves every table:
// - names are found without regard to case (GetIDsOfNames);
// - the arguments arrive last first (DISPPARAMS) and are passed first first;
// - a property put takes its value as the named argument DISPID_PROPERTYPUT;
// - each argument is converted to its parameter's type (VariantChangeType: numbers, decimal
//   text, an object's value), references are followed; a VT_VARIANT parameter takes the
//   argument as it comes;
// - a left-out optional argument (missing, or VT_ERROR with DISP_E_PARAMNOTFOUND) takes its
//   default, or is passed as missing (a NULL object, array or string);
// - a member's failure with an EXCEPINFO to fill becomes DISP_E_EXCEPTION carrying the failure
//   code and the error information the object left (when it supports error information for
//   the interface); the slot is emptied before each call, so an old error is never reported.
//
// Parameter types from signatures: LONG/INT -> VT_I4, BYTE -> VT_UI1, short -> VT_BOOL
// (VARIANT_BOOL), an enumeration -> VT_I4, BSTR -> VT_BSTR, VARIANT -> VT_VARIANT, SAFEARRAY*
// and SAFEARRAY** -> an array (of any shape: the member checks it), an interface pointer ->
// VT_DISPATCH (queried for the interface; DISP_E_TYPEMISMATCH when the object lacks it). A
// result is the last parameter of a property get or of a method made with MethodWithResult:
// LONG*, BYTE*, short*, enumeration*, BSTR*, SAFEARRAY**, VARIANT* or an interface pointer's
// address.

#include "platform/com/dispatch.h"
#include "platform/com/error_info.h"
#include "platform/com/type_info.h"

#include <cstddef>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace vsp::com {

enum class MemberKind : WORD {
    Method = DISPATCH_METHOD,
    PropertyGet = DISPATCH_PROPERTYGET,
    PropertyPut = DISPATCH_PROPERTYPUT,
};

struct ParameterInfo {
    VARTYPE type = VT_EMPTY;
    bool optional = false;
    Variant defaultValue; // for a left-out optional argument, unless VT_EMPTY
};

struct MemberInfo {
    std::u16string name;
    DISPID id = DISPID_UNKNOWN;
    MemberKind kind = MemberKind::Method;
    std::vector<ParameterInfo> parameters;
    VARTYPE resultType = VT_EMPTY; // VT_EMPTY: the member gives no result
    // Calls the member on the interface `object` with one converted argument per parameter,
    // in call order; stores the result in `result` when it is not null.
    std::function<HRESULT(void* object, VARIANT* arguments, VARIANT* result)> call;

    // The parameter may be left out.
    MemberInfo& Optional(size_t index);
    // The parameter may be left out and then has this value.
    MemberInfo& Default(size_t index, Variant value);
    // "property Name" or "method Add", as the members describe themselves.
    std::string HelpString() const;
};

class DispatchTable {
public:
    DispatchTable(const IID& iid, std::vector<MemberInfo> members);

    const IID& Iid() const { return m_iid; }
    const std::vector<MemberInfo>& Members() const { return m_members; }

    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const;
    // `object` is the interface the members are called on; `self` answers ISupportErrorInfo.
    HRESULT Invoke(void* object, IUnknown* self, DISPID member, REFIID iid, WORD flags,
                   DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                   UINT* argumentError) const;

private:
    const MemberInfo* Find(DISPID member, WORD flags) const;

    IID m_iid;
    std::vector<MemberInfo> m_members;
};

// The table of an interface; specialised where the interface's object is implemented.
template <typename Interface> const DispatchTable& TableOf();

// IDispatch's four members for an interface `Interface` (which derives from IDispatch), from
// TableOf<Interface>(). An object implements one per dual interface; its own QueryInterface,
// AddRef and Release serve them all. The type information is the interface's in the type
// library of a loaded module that declares it (type_info.h); without one there is none.
template <typename Interface> class DispatchImpl : public Interface {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr)
            return E_INVALIDARG;
        *count = TypeInfoOfInterface(TableOf<Interface>().Iid(), nullptr) == S_OK ? 1 : 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** typeInfo) override {
        if (typeInfo == nullptr)
            return E_INVALIDARG;
        *typeInfo = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        HRESULT found = TypeInfoOfInterface(TableOf<Interface>().Iid(), typeInfo);
        return found == S_OK ? S_OK : DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return TableOf<Interface>().GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* parameters,
                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override {
        Interface* self = static_cast<Interface*>(this);
        return TableOf<Interface>().Invoke(self, self, member, iid, flags, parameters, result,
                                           exception, argumentError);
    }

protected:
    ~DispatchImpl() = default;
};

namespace detail {

// How a parameter of type T is taken from its converted argument.
template <typename T, typename = void> struct InArgument;

template <typename Number, VARTYPE Type, auto Field> struct NumberArgument {
    static constexpr VARTYPE kType = Type;
    using Storage = Number;
    static HRESULT Take(const VARIANT& v, Storage& s) {
        if (v.vt != Type)
            return DISP_E_PARAMNOTFOUND;
        s = v.*Field;
        return S_OK;
    }
    static Number Pass(Storage& s) { return s; }
};

template <> struct InArgument<LONG> : NumberArgument<LONG, VT_I4, &VARIANT::lVal> {};
template <> struct InArgument<BYTE> : NumberArgument<BYTE, VT_UI1, &VARIANT::bVal> {};
template <> struct InArgument<short> : NumberArgument<short, VT_BOOL, &VARIANT::boolVal> {};

template <typename E> struct InArgument<E, std::enable_if_t<std::is_enum_v<E>>> {
    static constexpr VARTYPE kType = VT_I4;
    using Storage = LONG;
    static HRESULT Take(const VARIANT& v, Storage& s) { return InArgument<LONG>::Take(v, s); }
    static E Pass(Storage& s) { return static_cast<E>(s); }
};

template <> struct InArgument<BSTR> {
    static constexpr VARTYPE kType = VT_BSTR;
    using Storage = BSTR;
    static HRESULT Take(const VARIANT& v, Storage& s) {
        s = v.vt == VT_BSTR ? v.bstrVal : nullptr;
        return S_OK;
    }
    static BSTR Pass(Storage& s) { return s; }
};

template <> struct InArgument<VARIANT> {
    static constexpr VARTYPE kType = VT_VARIANT;
    using Storage = VARIANT;
    static HRESULT Take(const VARIANT& v, Storage& s) {
        s = v; // borrowed: the converted argument lives for the call
        return S_OK;
    }
    static VARIANT Pass(Storage& s) { return s; }
};

template <> struct InArgument<SAFEARRAY*> {
    static constexpr VARTYPE kType = VT_ARRAY | VT_UI1;
    using Storage = SAFEARRAY*;
    static HRESULT Take(const VARIANT& v, Storage& s) {
        s = (v.vt & VT_ARRAY) != 0 ? v.parray : nullptr;
        return S_OK;
    }
    static SAFEARRAY* Pass(Storage& s) { return s; }
};

// An array passed by reference: the member sees the address of the argument's array.
template <> struct InArgument<SAFEARRAY**> : InArgument<SAFEARRAY*> {
    static SAFEARRAY** Pass(Storage& s) { return &s; }
};

template <typename I> struct InArgument<I*, std::enable_if_t<std::is_base_of_v<IUnknown, I>>> {
    static constexpr VARTYPE kType = VT_DISPATCH;
    using Storage = ComPtr<I>;
    static HRESULT Take(const VARIANT& v, Storage& s) {
        if ((v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) || v.punkVal == nullptr)
            return S_OK;
        if (FAILED(v.punkVal->QueryInterface(I::kIid, reinterpret_cast<void**>(s.Receive()))))
            return DISP_E_TYPEMISMATCH;
        return S_OK;
    }
    static I* Pass(Storage& s) { return s.Get(); }
};

// How a result of pointer type P is stored into the caller's VARIANT.
template <typename P, typename = void> struct OutArgument;

template <typename Number, VARTYPE Type, auto Field> struct NumberResult {
    static constexpr VARTYPE kType = Type;
    using Storage = Number;
    static Number* Address(Storage& s) { return &s; }
    static void Put(Storage& s, VARIANT* result) {
        result->vt = Type;
        result->*Field = s;
    }
    static void Discard(Storage&) {}
};

template <> struct OutArgument<LONG*> : NumberResult<LONG, VT_I4, &VARIANT::lVal> {};
template <> struct OutArgument<BYTE*> : NumberResult<BYTE, VT_UI1, &VARIANT::bVal> {};
template <> struct OutArgument<short*> : NumberResult<short, VT_BOOL, &VARIANT::boolVal> {};

template <typename E> struct OutArgument<E*, std::enable_if_t<std::is_enum_v<E>>> {
    static constexpr VARTYPE kType = VT_I4;
    using Storage = E;
    static E* Address(Storage& s) { return &s; }
    static void Put(Storage& s, VARIANT* result) {
        result->vt = VT_I4;
        result->lVal = static_cast<LONG>(s);
    }
    static void Discard(Storage&) {}
};

template <> struct OutArgument<BSTR*> {
    static constexpr VARTYPE kType = VT_BSTR;
    using Storage = BSTR;
    static BSTR* Address(Storage& s) { return &s; }
    static void Put(Storage& s, VARIANT* result) {
        result->vt = VT_BSTR;
        result->bstrVal = s;
    }
    static void Discard(Storage& s) { SysFreeString(s); }
};

template <> struct OutArgument<SAFEARRAY**> {
    static constexpr VARTYPE kType = VT_ARRAY | VT_UI1;
    using Storage = SAFEARRAY*;
    static SAFEARRAY** Address(Storage& s) { return &s; }
    static void Put(Storage& s, VARIANT* result) {
        VARTYPE element = VT_UI1;
        SafeArrayGetVartype(s, &element);
        result->vt = s != nullptr ? static_cast<VARTYPE>(VT_ARRAY | element) : VARTYPE{VT_EMPTY};
        result->parray = s;
    }
    static void Discard(Storage& s) { SafeArrayDestroy(s); }
};

template <> struct OutArgument<VARIANT*> {
    static constexpr VARTYPE kType = VT_VARIANT;
    using Storage = Variant;
    static VARIANT* Address(Storage& s) { return s.Receive(); }
    static void Put(Storage& s, VARIANT* result) { s.Detach(result); }
    static void Discard(Storage&) {}
};

template <typename I> struct OutArgument<I**, std::enable_if_t<std::is_base_of_v<IUnknown, I>>> {
    static constexpr VARTYPE kType = std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN;
    using Storage = I*;
    static I** Address(Storage& s) { return &s; }
    static void Put(Storage& s, VARIANT* result) {
        result->vt = kType;
        result->punkVal = s; // the reference moves to the caller
    }
    static void Discard(Storage& s) {
        if (s != nullptr)
            s->Release();
    }
};

template <bool HasResult, typename I, typename... A> struct Binder {
    using Arguments = std::tuple<A...>;
    static constexpr size_t kInputs = sizeof...(A) - (HasResult ? 1 : 0);
    template <size_t K> using In = InArgument<std::tuple_element_t<K, Arguments>>;

    template <size_t... K>
    static HRESULT Call(I* object, HRESULT (I::*function)(A...), VARIANT* arguments,
                        VARIANT* result, std::index_sequence<K...>) {
        std::tuple<typename In<K>::Storage...> storage{};
        HRESULT taken = S_OK;
        ((taken = SUCCEEDED(taken) ? In<K>::Take(arguments[K], std::get<K>(storage)) : taken), ...);
        if (FAILED(taken))
            return taken;
        if constexpr (HasResult) {
            using Out = OutArgument<std::tuple_element_t<kInputs, Arguments>>;
            typename Out::Storage out{};
            HRESULT called =
                (object->*function)(In<K>::Pass(std::get<K>(storage))..., Out::Address(out));
            if (SUCCEEDED(called) && result != nullptr)
                Out::Put(out, result);
            else
                Out::Discard(out);
            return called;
        } else {
            return (object->*function)(In<K>::Pass(std::get<K>(storage))...);
        }
    }

    template <size_t... K> static std::vector<ParameterInfo> Parameters(std::index_sequence<K...>) {
        return {ParameterInfo{In<K>::kType, false, Variant()}...};
    }

    static MemberInfo Make(std::u16string name, DISPID id, MemberKind kind,
                           HRESULT (I::*function)(A...)) {
        MemberInfo member;
        member.name = std::move(name);
        member.id = id;
        member.kind = kind;
        member.parameters = Parameters(std::make_index_sequence<kInputs>());
        if constexpr (HasResult)
            member.resultType = OutArgument<std::tuple_element_t<kInputs, Arguments>>::kType;
        member.call = [function](void* object, VARIANT* arguments, VARIANT* result) {
            return Call(static_cast<I*>(object), function, arguments, result,
                        std::make_index_sequence<kInputs>());
        };
        return member;
    }
};

} // namespace detail

// A method without a result.
template <typename I, typename... A>
MemberInfo Method(std::u16string name, DISPID id, HRESULT (I::*function)(A...)) {
    return detail::Binder<false, I, A...>::Make(std::move(name), id, MemberKind::Method, function);
}
// A method whose last parameter is its result.
template <typename I, typename... A>
MemberInfo MethodWithResult(std::u16string name, DISPID id, HRESULT (I::*function)(A...)) {
    static_assert(sizeof...(A) > 0, "a result parameter comes last");
    return detail::Binder<true, I, A...>::Make(std::move(name), id, MemberKind::Method, function);
}
template <typename I, typename... A>
MemberInfo PropertyGet(std::u16string name, DISPID id, HRESULT (I::*function)(A...)) {
    static_assert(sizeof...(A) > 0, "a property get gives its value in its last parameter");
    return detail::Binder<true, I, A...>::Make(std::move(name), id, MemberKind::PropertyGet,
                                               function);
}
template <typename I, typename... A>
MemberInfo PropertyPut(std::u16string name, DISPID id, HRESULT (I::*function)(A...)) {
    static_assert(sizeof...(A) > 0, "a property put takes its value in its last parameter");
    return detail::Binder<false, I, A...>::Make(std::move(name), id, MemberKind::PropertyPut,
                                                function);
}

} // namespace vsp::com
