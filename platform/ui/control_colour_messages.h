#pragma once
// The WM_CTLCOLOR* messages, by which a control asks its parent for its colours: seven codes in
// one run, which the default procedures, the dialog procedure and the class library's dispatch
// all treat alike.

#include "platform/ui/messages.h"

constexpr bool IsControlColourMessage(UINT message) {
    static_assert(WM_CTLCOLORSTATIC - WM_CTLCOLORMSGBOX == 6, "the codes form one run");
    return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}
