#pragma once
// The port name (`PortName`) is written by tools and becomes part of object-namespace paths
// ("\DosDevices\<name>", "\DosDevices\RoveDiroVOD<name>") and a SERIALCOMM value name. Only a
// plain name is taken: not empty, no path separator, no control character, no blank.

#include <string_view>

bool IsAcceptablePortName(std::u16string_view name);
