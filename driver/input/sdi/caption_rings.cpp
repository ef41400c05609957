/*
 * Implements two fixed-size first-in first-out rings under one mutex, each described by a head
 * index and a count: a push writes behind the newest entry, a pop advances the head.
 */
#include "driver/input/sdi/caption_rings.h"

#include <cstring>

bool CaptionRings::PushPacket(const UCHAR* bytes, ULONG length) {
    if (bytes == nullptr || length == 0 || length > kCaption708MaxBytes)
        return false;
    KMutexGuard guard(mutex_);
    if (packetCount_ == kPacketDepth)
        return false;
    // The tail is derived from the head: head 14 with 3 packets queued gives slot 17 % 16 = 1.
    const ULONG slot = (packetHead_ + packetCount_) % kPacketDepth;
    std::memcpy(packets_[slot], bytes, length);
    packetLengths_[slot] = static_cast<USHORT>(length);
    ++packetCount_;
    return true;
}

bool CaptionRings::PushPair(USHORT pair) {
    KMutexGuard guard(mutex_);
    if (pairCount_ == kPairDepth)
        return false;
    pairs_[(pairHead_ + pairCount_) % kPairDepth] = pair;
    ++pairCount_;
    return true;
}

bool CaptionRings::PopPacket(UCHAR (&packet)[kCaption708MaxBytes], ULONG* length) {
    KMutexGuard guard(mutex_);
    if (packetCount_ == 0) {
        if (length != nullptr)
            *length = 0;
        return false;
    }
    const ULONG bytes = packetLengths_[packetHead_];
    // Bytes of the caller's buffer past the stored length keep their old contents.
    std::memcpy(packet, packets_[packetHead_], bytes);
    if (length != nullptr)
        *length = bytes;
    packetHead_ = (packetHead_ + 1) % kPacketDepth;
    --packetCount_;
    return true;
}

USHORT CaptionRings::PopPair() {
    KMutexGuard guard(mutex_);
    if (pairCount_ == 0)
        return 0;
    const USHORT pair = pairs_[pairHead_];
    pairHead_ = (pairHead_ + 1) % kPairDepth;
    --pairCount_;
    return pair;
}

void CaptionRings::Clear() {
    KMutexGuard guard(mutex_);
    // Zero counts make the old entries unreachable, so their bytes need no wiping.
    packetHead_ = packetCount_ = 0;
    pairHead_ = pairCount_ = 0;
}
