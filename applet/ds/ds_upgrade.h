#pragma once
// Firmware upload: a firmware image file ("*.bin") into a device server, over the COM port to
// its firmware loader (XMODEM with the 8-bit checksum), or over the network through the loader
// the running firmware switches to ("D" blocks of 128 bytes). Firmware from V3.50 on takes a
// file of two images: the loader image, then the firmware image, which ends with the trailer
// (its size, little-endian, and "OBIN").
//
// A file is checked before anything is sent: it must hold at least one byte and at most
// kMaxFirmwareSize, and a trailer must name a firmware image that is whole blocks and leaves
// room for the loader image before it. A file that fails is refused (message 290, with the
// reason behind the page's link). A file that is not whole 128-byte blocks is sent with its
// last block filled up with zeros, over the network and the cable alike.
//
// Both jobs run on an exchange's worker.

#include "applet/common/config_object.h"
#include "applet/ds/ds_network_exchange.h"
#include "applet/ds/ds_serial_exchange.h"

#include <string>
#include <vector>

constexpr DWORD kFirmwareBlockSize = 128;
// The largest image a device server's flash takes (and the most a 16-bit block index counts).
constexpr DWORD kMaxFirmwareSize = 2 * 1024 * 1024;

// How a firmware file splits for the two-step upload.
struct FirmwareImages {
    std::vector<BYTE> file;
    DWORD loaderLength = 0;   // image 1: the file's first bytes (0: none)
    DWORD firmwareLength = 0; // image 2: the rest (the trailer included)
};

// Checks a file's bytes, pads them to whole blocks and splits them; FALSE with the reason when
// the file is refused.
BOOL CheckFirmwareFile(std::vector<BYTE> bytes, FirmwareImages* images, CString* reason);

class CSerialUpgradeJob : public CConfig {
public:
    void Exchange(CConfigExchange* exchange) override;
};

class CNetworkUpgradeJob : public CConfig {
public:
    void Exchange(CConfigExchange* exchange) override;
    // 1 when the device server runs its normal firmware, 0 when it is in firmware upgrade
    // mode already (set by the upgrade status check).
    int m_normalFirmware = 1;
    // Set once the upload has the device server's loader running (it was in firmware upgrade
    // mode already, or the upload switched it there): a run that ends after that may leave it
    // in upgrade mode, from which a new upload starts.
    BOOL m_loaderReached = FALSE;
};

// Queues the "D" request of one block (error page 294) and moves the progress bar.
void SendFirmwareBlock(CDSExchange* exchange, int index, int blockCount, const BYTE* data);
