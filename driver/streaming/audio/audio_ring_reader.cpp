#include "driver/streaming/audio/audio_ring_reader.h"

#include <cstring>

#include "driver/streaming/audio/audio_host.h"

bool AudioRingReader::Next(const UCHAR* ring, LONG writeIndex, AudioBlock* block, bool* gap) {
    *gap = false;
    if (ring == nullptr || block == nullptr || writeIndex < 0 ||
        writeIndex >= LONG{kAudioRingBlocks} || readIndex_ == writeIndex) {
        return false;
    }
    readIndex_ = (readIndex_ + 1) % LONG{kAudioRingBlocks};
    std::memcpy(block, ring + ULONG(readIndex_) * sizeof(AudioBlock), sizeof(AudioBlock));
    if (block->header[0] != kAudioBlockSignature)
        return true;  // not a block: the caller ignores it
    const ULONG sequence = block->header[1];
    if (haveSequence_ && sequence != lastSequence_ + 1) {
        // A block at or before the last one consumed is stale: it is not delivered twice.
        if (static_cast<LONG>(sequence - lastSequence_) <= 0) {
            block->header[0] = 0;
            return true;
        }
        *gap = true;
    }
    lastSequence_ = sequence;
    haveSequence_ = true;
    return true;
}
