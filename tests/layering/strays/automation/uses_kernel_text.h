#pragma once
// User-mode code that takes its text routines from the kernel: the check must refuse it.

#include "platform/kernel/rtl.h"
