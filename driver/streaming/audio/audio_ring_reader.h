// A pin's place in the board's audio ring: which block it consumed last, and the sequence number
// the engine wrote into that block's header, so that a reader the engine lapped (it fell more
// than a ring behind) notices the gap instead of taking the newer blocks for the ones it missed.
#pragma once

#include "driver/streaming/audio/audio_block.h"

class AudioRingReader {
  public:
    // Consumed up to `index` (-1: before block 0, where a restarted engine writes first).
    void StartAt(LONG index) {
        readIndex_ = index;
        haveSequence_ = false;
    }
    LONG ReadIndex() const { return readIndex_; }

    // Copies the next block after the read index up to `writeIndex` from `ring` (32 blocks)
    // into `block` and advances; false when the reader has caught up, the engine is stopped
    // (negative index) or the ring is missing. `gap` is set when the block does not follow the
    // last one consumed (the ring lapped the reader: blocks were lost); a block that is not newer
    // than the last one comes back without its signature, so that it is ignored.
    bool Next(const UCHAR* ring, LONG writeIndex, AudioBlock* block, bool* gap);

  private:
    LONG readIndex_ = -1;
    ULONG lastSequence_ = 0;
    bool haveSequence_ = false;
};
