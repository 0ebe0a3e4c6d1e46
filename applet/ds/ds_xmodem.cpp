/*
 * Drives one XMODEM checksum upload over an XmodemLink. SendXmodemImage waits for the loader's
 * NAK, then hands each 128-byte slice of the image to SendXmodemBlock, which builds the frame with
 * XmodemFrame and resends it until it gets an answer. EndTransfer then closes the upload with EOT.
 * The link is the only shared state, and every loop checks IsAborted before it writes, so a closed
 * dialog stops the transfer at the next pass.
 */
#include "applet/ds/ds_xmodem.h"

#include <cstring>

namespace {

constexpr BYTE kSoh = 0x01;
constexpr BYTE kEot = 0x04;
constexpr BYTE kAck = 0x06;
constexpr BYTE kNak = 0x15;
constexpr BYTE kCan = 0x18;
constexpr int kXmodemTries = 3;

// Reads until the loader calls for the first block; time-outs and other bytes are only the
// loader not being up yet.
BOOL WaitForLoader(XmodemLink& link) {
    // No try count applies here: only a NAK or an abort ends the wait, and a failed read is reset
    // to 0 so that it can never pass for a NAK.
    for (BYTE byte = 0; byte != kNak;) {
        if (link.IsAborted())
            return FALSE;
        if (!link.ReadByte(&byte))
            byte = 0;
    }
    return TRUE;
}

XmodemAnswer EndTransfer(XmodemLink& link) {
    // EOT is written again on every pass, so a lost or unanswered EOT is simply repeated; unlike a
    // block, there is no limit of tries.
    for (BYTE answer = 0; answer != kAck;) {
        if (link.IsAborted())
            return XmodemAnswer::Aborted;
        const BYTE end = kEot;
        link.Write(&end, 1);
        if (!link.ReadByte(&answer))
            answer = 0;
        // A loader that refuses the image it received cancels instead of acknowledging the
        // end: asking again would never bring the ACK.
        if (answer == kCan)
            return XmodemAnswer::Refused;
    }
    return XmodemAnswer::Accepted;
}

} // namespace

std::array<BYTE, kXmodemFrameSize> XmodemFrame(BYTE number, const BYTE* data) {
    // Frame layout: SOH, the number, its complement (number 1 gives 254), the 128 data bytes, and
    // the data bytes' sum modulo 256 (128 bytes of 0x02 sum to 256, stored as 0).
    std::array<BYTE, kXmodemFrameSize> frame{};
    frame[0] = kSoh;
    frame[1] = number;
    frame[2] = static_cast<BYTE>(255 - number);
    std::memcpy(frame.data() + 3, data, kXmodemBlockSize);
    BYTE sum = 0;
    for (DWORD index = 0; index < kXmodemBlockSize; ++index)
        sum = static_cast<BYTE>(sum + data[index]);
    frame[kXmodemFrameSize - 1] = sum;
    return frame;
}

XmodemAnswer SendXmodemBlock(XmodemLink& link, BYTE number, const BYTE* data) {
    const std::array<BYTE, kXmodemFrameSize> frame = XmodemFrame(number, data);
    // Only silence counts as a try. Three read time-outs in a row give Unanswered, while a NAK
    // resets the count, so a loader that keeps asking again is served with no limit.
    for (int tries = 0;;) {
        if (link.IsAborted())
            return XmodemAnswer::Aborted;
        link.Write(frame.data(), kXmodemFrameSize);
        BYTE answer = 0;
        if (!link.ReadByte(&answer)) {
            if (++tries >= kXmodemTries)
                return XmodemAnswer::Unanswered;
            continue;
        }
        if (answer == kNak) {
            tries = 0;
            continue;
        }
        // Any byte other than ACK or NAK, CAN included, counts as a refusal.
        return answer == kAck ? XmodemAnswer::Accepted : XmodemAnswer::Refused;
    }
}

XmodemAnswer SendXmodemImage(XmodemLink& link, const std::vector<BYTE>& image) {
    if (!WaitForLoader(link))
        return XmodemAnswer::Aborted;
    link.LoaderReady();
    // Integer division: a 300-byte image gives 2 blocks, and its last 44 bytes are not sent.
    const int count = static_cast<int>(image.size() / kXmodemBlockSize);
    BYTE number = 1;
    for (int block = 0; block < count; ++block, ++number) {
        XmodemAnswer answer = SendXmodemBlock(
            link, number, image.data() + static_cast<std::size_t>(block) * kXmodemBlockSize);
        // An unanswered block returns without the CANs; a refused or aborted one sends them first.
        if (answer == XmodemAnswer::Unanswered)
            return answer;
        if (answer != XmodemAnswer::Accepted) {
            const BYTE cancel[kXmodemCancelCount] = {kCan, kCan, kCan, kCan,
                                                     kCan, kCan, kCan, kCan};
            link.Write(cancel, sizeof cancel);
            return answer;
        }
        // Progress is reported only after the ACK, so the first block taken reads as 1 of count.
        link.BlocksAccepted(block + 1, count);
    }
    return EndTransfer(link);
}
