#pragma once
// A Windows 9x driver that takes the NT kernel's types: the check must refuse it.

#include "platform/kernel/types.h"
