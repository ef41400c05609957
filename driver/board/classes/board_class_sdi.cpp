/*
 * Holds closed captions in two fixed-size rings, one for byte pairs and one for packets, until
 * they are read. Each ring is a head index and a count, both guarded by the status lock. The
 * caption notification goes out after the lock is released.
 */
#include "driver/board/classes/board_class_sdi.h"

#include <algorithm>
#include <cstring>

USHORT SdiCaptionReceiver::ReadCaption608() {
    SpinLockGuard guard(StatusLock());
    if (pairCount_ == 0)
        return 0;
    const USHORT pair = pairs_[pairHead_];
    pairHead_ = (pairHead_ + 1) % k608Depth;
    --pairCount_;
    return pair;
}

bool SdiCaptionReceiver::ReadCaption708(UCHAR (&packet)[kCaption708MaxBytes], ULONG* length) {
    if (length != nullptr)
        *length = 0;
    SpinLockGuard guard(StatusLock());
    if (packetCount_ == 0)
        return false;
    const ULONG bytes = packetLengths_[packetHead_];
    // The length was cut to kCaption708MaxBytes when the packet was queued, so the copy fits the
    // caller's array.
    std::memcpy(packet, packets_[packetHead_], bytes);
    if (length != nullptr)
        *length = bytes;
    packetHead_ = (packetHead_ + 1) % k708Depth;
    --packetCount_;
    return true;
}

void SdiCaptionReceiver::QueueCaption608(USHORT pair) {
    {
        SpinLockGuard guard(StatusLock());
        // Dropping the oldest pair first keeps the count below the depth, so the write lands on a
        // free slot: with head 30 and 5 waiting, (30 + 5) % 32 = 3.
        if (pairCount_ == k608Depth) {
            pairHead_ = (pairHead_ + 1) % k608Depth;
            --pairCount_;
        }
        pairs_[(pairHead_ + pairCount_) % k608Depth] = pair;
        ++pairCount_;
    }
    Notify(StatusNotify::kCaptions);
}

void SdiCaptionReceiver::QueueCaption708(const UCHAR* bytes, ULONG length) {
    if (bytes == nullptr || length == 0)
        return;
    length = std::min(length, kCaption708MaxBytes);
    {
        SpinLockGuard guard(StatusLock());
        if (packetCount_ == k708Depth) {
            packetHead_ = (packetHead_ + 1) % k708Depth;
            --packetCount_;
        }
        const ULONG slot = (packetHead_ + packetCount_) % k708Depth;
        std::memcpy(packets_[slot], bytes, length);
        packetLengths_[slot] = length;
        ++packetCount_;
    }
    Notify(StatusNotify::kCaptions);
}
