#pragma once
// The sending side of a firmware upload to a device server's serial loader: XMODEM with the
// 8-bit checksum. The loader calls for the first block with NAK; each block's 132-byte frame
// is sent until the loader answers it: NAK asks for it again (with fresh tries), ACK takes
// it, CAN or any other byte refuses the image, and three sends without an answer end the
// upload. After the last block EOT is sent until the loader acknowledges the end; a CAN
// there refuses the image.
//
// The transfer reaches the loader and the person through an XmodemLink: for the upload job
// the COM port and the exchange dialog.

#include "platform/ui/mfc_core.h"

#include <array>
#include <vector>

constexpr DWORD kXmodemBlockSize = 128;
constexpr DWORD kXmodemFrameSize = 3 + kXmodemBlockSize + 1;
// Sent after a refused block, so that a loader still in the transfer gives it up.
constexpr int kXmodemCancelCount = 8;

class XmodemLink {
public:
    virtual ~XmodemLink() = default;
    virtual void Write(const BYTE* bytes, DWORD length) = 0;
    // One byte from the loader within the read time-out; FALSE when none came.
    virtual BOOL ReadByte(BYTE* byte) = 0;
    // TRUE once the person has closed the dialog: the transfer stops where it is.
    virtual BOOL IsAborted() = 0;
    // The loader called for the first block.
    virtual void LoaderReady() {}
    // The loader has taken `sent` of the image's `count` blocks.
    virtual void BlocksAccepted(int sent, int count) {}
};

enum class XmodemAnswer { Accepted, Refused, Unanswered, Aborted };

// The frame of block `number` (1 for the first; after 255 it goes on with 0).
std::array<BYTE, kXmodemFrameSize> XmodemFrame(BYTE number, const BYTE* data);

// One block until the loader answers it.
XmodemAnswer SendXmodemBlock(XmodemLink& link, BYTE number, const BYTE* data);

// The whole upload of an image of whole blocks: waits for the loader's call, sends every
// block (a refused or stopped one followed by the CANs) and ends the transfer. Accepted when
// the loader acknowledged the end.
XmodemAnswer SendXmodemImage(XmodemLink& link, const std::vector<BYTE>& image);
