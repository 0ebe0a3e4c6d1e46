/*
 * Compares COM object identity by fetching each pointer's IUnknown and comparing those, as two
 * interfaces of one object may differ as pointers.
 */
#include "platform/com/unknown.h"

namespace vsp::com {

bool SameObject(IUnknown* a, IUnknown* b) {
    if (a == nullptr || b == nullptr)
        return a == b;
    ComPtr<IUnknown> first;
    ComPtr<IUnknown> second;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(first.Receive()));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(second.Receive()));
    return first && first.Get() == second.Get();
}

} // namespace vsp::com
