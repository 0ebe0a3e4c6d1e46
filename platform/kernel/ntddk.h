#pragma once
// Everything kernel-mode code of the system includes: the kernel model's interface.

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/io.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/rtl.h"
#include "platform/kernel/status.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/types.h"
#include "platform/kernel/zw_registry.h"
