#pragma once
// Kernel-mode registry calls (Zw*Key, RtlWriteRegistryValue) over the machine's registry.
// Key paths are kernel paths: \Registry\Machine\... and \Registry\User\...

#include "platform/kernel/thread.h"
