/*
 * Calls a member of an IDispatch by name, the way a script does. GetIDsOfNames resolves the name,
 * and Invoke runs the member with the arguments reversed. Any EXCEPINFO the member filled is
 * copied into the returned DispatchCall and then freed.
 */
#include "platform/com/dispatch_driver.h"

namespace vsp::com {

DispatchCall InvokeByName(IDispatch* object, std::u16string_view member, WORD flags,
                          std::vector<Variant> arguments) {
    DispatchCall call;
    if (object == nullptr) {
        call.result = E_POINTER;
        return call;
    }
    // Copied so the name is null-terminated and writable, as LPOLESTR needs.
    std::u16string name(member);
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    call.result = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(call.result))
        return call;
    std::vector<VARIANT> reversed;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
        reversed.push_back(*it->Get());
    // A put passes its value as the one named argument; it is the last argument and so sits at
    // rgvarg[0].
    DISPID put = DISPID_PROPERTYPUT;
    bool isPut = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    DISPPARAMS parameters{reversed.data(), isPut ? &put : nullptr,
                          static_cast<UINT>(reversed.size()), isPut ? 1u : 0u};
    EXCEPINFO exception{};
    call.result = object->Invoke(id, IID_NULL, 0, flags, &parameters, call.value.Receive(),
                                 &exception, nullptr);
    if (call.result == DISP_E_EXCEPTION) {
        call.failure = exception.scode;
        call.source = View(exception.bstrSource);
        call.description = View(exception.bstrDescription);
    }
    // Freed on every path, including when Invoke failed without DISP_E_EXCEPTION.
    ClearExceptionInfo(&exception);
    return call;
}

} // namespace vsp::com
