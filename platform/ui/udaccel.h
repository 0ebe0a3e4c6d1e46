#pragma once
// One acceleration step of an up-down (spin) control: after nSec seconds of holding a button the
// value moves by nInc. A common-controls record; settings items keep their spin steps in it.

#include "platform/win32/types.h"

struct UDACCEL {
    UINT nSec;
    UINT nInc;
};
