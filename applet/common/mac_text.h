#pragma once
// The system's MAC address text: six decimal numbers joined by dots ("0.0.0.0.0.0").

#include "platform/ui/mfc_core.h"

CString MacToText(const BYTE mac[6]);
// FALSE (all six bytes 0) when fewer than six numbers are read; each number's low byte is
// stored.
BOOL TextToMac(LPCSTR text, BYTE mac[6]);
// -1, 0 or 1 at the first byte that differs, from the first.
int CompareMac(const BYTE first[6], const BYTE second[6]);
