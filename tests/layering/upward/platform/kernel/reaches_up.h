#pragma once
// A kernel header that reaches up into user mode: the check must refuse it.

#include "platform/kernel/types.h"
#include "platform/win32/types.h"
