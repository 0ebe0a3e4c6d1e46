#pragma once
// A driver that calls the user-mode registry API: the check must refuse it.

#include "platform/kernel/ntddk.h"
#include "platform/win32/registry.h"
