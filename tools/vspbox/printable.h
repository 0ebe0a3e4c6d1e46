#pragma once
// Outside text on its way to the terminal: the system's one escaping (platform/base/printable.h),
// by the names vspbox's printers use.

#include "platform/base/printable.h"

namespace vspbox {

using vsp::LineBreaks;
using vsp::Printable;

} // namespace vspbox
