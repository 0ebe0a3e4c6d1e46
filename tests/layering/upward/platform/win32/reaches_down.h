#pragma once
// A user-mode header on top of the kernel: allowed.

#include "platform/kernel/types.h"
