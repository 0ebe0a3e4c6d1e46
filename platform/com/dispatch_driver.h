#pragma once
// Late-bound calls as a script makes them: a member found by name, the arguments given first
// first (passed last first), a property put's value as the named argument, and a failure's
// EXCEPINFO taken apart.

#include "platform/com/dispatch.h"

#include <string>
#include <string_view>
#include <vector>

namespace vsp::com {

struct DispatchCall {
    HRESULT result = E_FAIL; // GetIDsOfNames' failure, or Invoke's result
    Variant value;
    SCODE failure = S_OK;  // the member's own failure inside DISP_E_EXCEPTION
    std::u16string source; // its error information
    std::u16string description;
};

DispatchCall InvokeByName(IDispatch* object, std::u16string_view member, WORD flags,
                          std::vector<Variant> arguments = {});

} // namespace vsp::com
