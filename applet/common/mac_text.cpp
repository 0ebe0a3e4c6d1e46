// MAC address text.

#include "applet/common/mac_text.h"

#include <cstdio>
#include <cstring>

// The bytes are printed in decimal, not hex, so 255 prints as "255" and TextToMac can read the
// text back.
CString MacToText(const BYTE mac[6]) {
    CString text;
    text.Format("%d.%d.%d.%d.%d.%d", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

// The bytes are zeroed first, so every FALSE return leaves them all 0. A number out of byte range
// keeps its low byte, for example 300 & 0xFF = 44 and -1 gives 255, and any text after the sixth
// number is ignored.
BOOL TextToMac(LPCSTR text, BYTE mac[6]) {
    std::memset(mac, 0, 6);
    int numbers[6] = {};
    if (text == nullptr || std::sscanf(text, "%d.%d.%d.%d.%d.%d", &numbers[0], &numbers[1],
                                       &numbers[2], &numbers[3], &numbers[4], &numbers[5]) < 6)
        return FALSE;
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<BYTE>(numbers[i] & 0xFF);
    return TRUE;
}

// Bytes compare unsigned, with the first byte weighing most, so 0.0.0.0.0.9 sorts before
// 0.0.0.0.1.0 because byte 4 decides first.
int CompareMac(const BYTE first[6], const BYTE second[6]) {
    for (int i = 0; i < 6; ++i) {
        if (first[i] < second[i])
            return -1;
        if (first[i] > second[i])
            return 1;
    }
    return 0;
}
