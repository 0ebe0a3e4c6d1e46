#include "platform/win32/debug_output.h"
#include "signing/signature.h"

namespace nvlsign {

void Diagnostic(const char* text) {
    OutputDebugStringA(text);
}

} // namespace nvlsign
