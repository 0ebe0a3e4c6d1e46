#pragma once
// What a type library says, as a person reads it: `vspbox call --typelib [PROGID]` lists the
// registered type library of a class (its classes, interfaces with every member and its help
// string, enumerations with their values), and the script's `help OBJECT` the members of one
// object's interface, both read through ITypeLib and ITypeInfo.

#include "platform/com/dispatch.h"

#include <string>

namespace vspbox {

struct Context;

// The members of the object's interface with their help strings; false (and why in `text`)
// when the object offers no type information.
bool DescribeMembers(IDispatch* object, std::string* text);

// `vspbox call --typelib [PROGID]`: exit 0, or 1 when the class or its library is not found.
int ListTypeLibrary(Context& context, const std::string& progId);

} // namespace vspbox
