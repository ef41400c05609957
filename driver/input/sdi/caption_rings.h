// The SDI receivers' caption queues: a ring of CEA-708 caption packets (each kept as its
// three-byte header, DID, SDID and data count, and the user data) and a ring of CEA-608 byte
// pairs. The service thread fills them from the ancillary data, the caption pin's worker drains
// them; both hold the caption mutex. A full ring drops the new entry and keeps what it holds.
#pragma once

#include "driver/input/status/input_object.h"
#include "platform/kernel/dispatcher.h"

class CaptionRings {
  public:
    static constexpr ULONG kPacketDepth = 16;
    static constexpr ULONG kPairDepth = 64;

    CaptionRings() { KeInitializeMutex(&mutex_, 0); }
    CaptionRings(const CaptionRings&) = delete;
    CaptionRings& operator=(const CaptionRings&) = delete;

    // False (ring unchanged) when full, or for a packet that is empty or longer than an entry.
    bool PushPacket(const UCHAR* bytes, ULONG length);
    bool PushPair(USHORT pair);

    // The oldest packet, copied with its length; false when the ring is empty.
    bool PopPacket(UCHAR (&packet)[kCaption708MaxBytes], ULONG* length);
    // The oldest pair, 0 when the ring is empty.
    USHORT PopPair();

    void Clear();

  private:
    KMUTEX mutex_;
    UCHAR packets_[kPacketDepth][kCaption708MaxBytes]{};
    USHORT packetLengths_[kPacketDepth]{};
    ULONG packetHead_ = 0;
    ULONG packetCount_ = 0;
    USHORT pairs_[kPairDepth]{};
    ULONG pairHead_ = 0;
    ULONG pairCount_ = 0;
};
