// The block path against hand-computed samples: justification by format code, both engine
// layouts with the word offset, absent pairs, gain steps, mute, saturation, and the ring reader
// noticing a lap.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/streaming/audio/audio_block.h"
#include "driver/streaming/audio/audio_host.h"
#include "driver/streaming/audio/audio_ring_reader.h"

namespace {

AudioSignalStatus Status(LONG code, UCHAR p1, UCHAR p2, UCHAR bits = 16, USHORT pairs = 0xF) {
    AudioSignalStatus s{};
    s.channelPairs = pairs;
    s.linearPcm = 1;
    s.bitsPerSample = bits;
    s.sampleRate = 48000;
    s.formatCode = code;
    s.parameters[0] = 1;
    s.parameters[1] = p1;
    s.parameters[2] = p2;
    return s;
}

TEST(AudioBlockPreparation, EachFormatCodeJustifiesItsWords) {
    struct Case {
        LONG code;
        UCHAR p1, p2, bits;
        ULONG word, want;
    };
    const Case cases[] = {
        // Format 0 with parameter 1: shift by (~0x17) & 31 = 8, top 24 bits kept.
        {0, 1, 0x17, 24, 0x00123456, 0x12345600},
        // Format 0 without parameter 1: already left-justified; 16 bits keep the top half.
        {0, 0, 0x17, 16, 0x1234ABCD, 0x12340000},
        // Format 1: shift by (~0x1F) & 31 = 0, and by (~0x0F) & 31 = 16.
        {1, 0, 0x1F, 24, 0xFEDCBA98, 0xFEDCBA00},
        {1, 0, 0x0F, 16, 0x0000BEEF, 0xBEEF0000},
        // Formats 3 and 4: 4 bits.
        {3, 0, 0, 20, 0x0ABCDEF1, 0xABCDE000},
        {4, 0, 0x1F, 16, 0x08001234, 0x80010000},
        // Unknown formats are silent.
        {2, 1, 0x17, 16, 0x7FFFFFFF, 0},
        {5, 0, 0, 16, 0x7FFFFFFF, 0},
    };
    for (const Case& c : cases) {
        AudioBlock block{};
        block.header[0] = kAudioBlockSignature;
        block.header[2] = 0xAABBCCDD;
        block.words[0] = c.word;
        block.words[kAudioBlockWords - 1] = c.word;
        PrepareAudioBlock(&block, Status(c.code, c.p1, c.p2, c.bits));
        EXPECT_EQ(block.words[0], c.want) << "format " << c.code;
        EXPECT_EQ(block.words[kAudioBlockWords - 1], c.want) << "format " << c.code;
        EXPECT_EQ(block.header[2], 0xAABBCCDDu);
    }
}

// A block whose word w of frame f holds (f * 100 + w) in its top 16 bits.
AudioBlock NumberedBlock(bool wide) {
    AudioBlock block{};
    block.header[0] = kAudioBlockSignature;
    const ULONG frameWords = AudioWordsPerFrame(wide);
    for (ULONG i = 0; i < kAudioBlockWords; ++i)
        block.words[i] = ULONG((i / frameWords) * 100 + i % frameWords) << 16;
    return block;
}

TEST(AudioBlockExtraction, ChannelsComeFromTheirLayoutsWordsAfterTheOffset) {
    struct Case {
        bool wide;
        ULONG offset;
        USHORT pairs;
        SHORT want[8];  // frame 1's eight channels
    };
    const Case cases[] = {
        // Eight words a frame: pair p's first channel in word p, second in word 4 + p.
        {false, 0, 0xF, {100, 104, 101, 105, 102, 106, 103, 107}},
        // Pairs 2 and 4 absent: their channels are silent.
        {false, 0, 0x5, {100, 104, 0, 0, 102, 106, 0, 0}},
        // Sixteen words: second channels in words 8 to 11.
        {true, 0, 0xF, {100, 108, 101, 109, 102, 110, 103, 111}},
        // The six-channel function: channel 3's words 3 and 11.
        {true, 3, 0x1, {103, 111, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        AudioBlock block = NumberedBlock(c.wide);
        AudioSignalStatus status = Status(0, 0, 0, 16, c.pairs);
        status.trailer = c.offset;
        std::vector<SHORT> out(kAudioBlockWords);
        const ULONG frames = AudioFramesPerBlock(c.wide);
        ASSERT_EQ(ExtractAudioBlock(block, status, c.wide, 8, AudioChannelLevels{}, out.data(),
                                    ULONG(out.size())),
                  frames * 8);
        for (ULONG ch = 0; ch < 8; ++ch)
            EXPECT_EQ(out[8 + ch], c.want[ch]) << "wide " << c.wide << " offset " << c.offset;
        // Two channels only: the first two of each frame.
        ASSERT_EQ(ExtractAudioBlock(block, status, c.wide, 2, AudioChannelLevels{}, out.data(),
                                    ULONG(out.size())),
                  frames * 2);
        EXPECT_EQ(out[2], c.want[0]);
        EXPECT_EQ(out[3], c.want[1]);
    }
}

TEST(AudioBlockExtraction, OffsetPastTheLastFrameReadsSilenceNotBeyondTheBlock) {
    AudioBlock block = NumberedBlock(true);
    AudioSignalStatus status = Status(0, 0, 0, 16, 0x1);
    status.trailer = 5;
    std::vector<SHORT> out(96 * 2);
    ASSERT_EQ(ExtractAudioBlock(block, status, true, 2, AudioChannelLevels{}, out.data(), 192),
              192u);
    // Frame 95 starts at word 1520: its second channel would be word 1533, still inside.
    EXPECT_EQ(out[95 * 2 + 1], 95 * 100 + 13);
    status.trailer = 100000;
    ASSERT_EQ(ExtractAudioBlock(block, status, true, 2, AudioChannelLevels{}, out.data(), 192),
              192u);
    for (SHORT s : out)
        EXPECT_EQ(s, 0);
    // A buffer that cannot take the whole block takes none of it.
    EXPECT_EQ(ExtractAudioBlock(block, status, true, 2, AudioChannelLevels{}, out.data(), 191), 0u);
}

TEST(AudioGain, StepsFollowTheSettingLessWhatTheBoardApplies) {
    constexpr LONG kDb = 0x10000;
    struct Case {
        LONG setting, applied;
        ULONG index;
        USHORT gain;
    };
    const Case cases[] = {
        {0, 0, 180, 16384},
        {10 * kDb, 10 * kDb, 180, 16384},  // +10 dB asked where the input gives +10 dB
        {10 * kDb, 0, 200, 51810},
        {-6 * kDb, 0, 168, 8211},
        {kDb / 2, 0, 181, 17354},
        {-90 * kDb, 0, 0, 0},
        {-100 * kDb, 0, 0, 0},
        {20 * kDb, 0, 200, 51810},
        {0, 12 * kDb, 156, 4115},
        // Extreme values: the difference does not wrap.
        {0x7FFFFFFF, -0x7FFFFFFF - 1, 200, 51810},
        {-0x7FFFFFFF - 1, 0x7FFFFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioGainIndex(c.setting, c.applied), c.index) << c.setting << " " << c.applied;
        EXPECT_EQ(AudioGain(AudioGainIndex(c.setting, c.applied)), c.gain);
    }
}

TEST(AudioBlockExtraction, MuteGainAndSaturationApplyToLinearPcmOnly) {
    AudioBlock block{};
    block.header[0] = kAudioBlockSignature;
    // Frame 0: channel 0 = 20000, channel 1 = -20000, channel 2 = 1000, channel 3 = -32768.
    block.words[0] = ULONG(USHORT(20000)) << 16;
    block.words[4] = ULONG(USHORT(-20000)) << 16;
    block.words[1] = ULONG(USHORT(1000)) << 16;
    block.words[5] = 0x80000000u;
    AudioChannelLevels levels;
    levels.gain[0] = AudioGain(200);  // +10 dB: 20000 x 51810 / 16384 saturates
    levels.gain[1] = AudioGain(200);
    levels.gain[2] = AudioGain(168);  // -6 dB: (1000 x 8211) >> 14 = 501
    levels.mute[3] = true;
    std::vector<SHORT> out(192 * 4);
    AudioSignalStatus status = Status(0, 0, 0);
    ASSERT_EQ(ExtractAudioBlock(block, status, false, 4, levels, out.data(), ULONG(out.size())),
              192u * 4);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[2], 501);
    EXPECT_EQ(out[3], 0);
    // Compressed audio passes untouched: gain or mute would destroy it.
    status.linearPcm = 0;
    ASSERT_EQ(ExtractAudioBlock(block, status, false, 4, levels, out.data(), ULONG(out.size())),
              192u * 4);
    EXPECT_EQ(out[0], 20000);
    EXPECT_EQ(out[1], -20000);
    EXPECT_EQ(out[2], 1000);
    EXPECT_EQ(out[3], -32768);
}

class AudioRingReaderTest : public ::testing::Test {
  protected:
    // The engine writes block `sequence` into slot sequence mod 32.
    void Write(ULONG sequence) {
        AudioBlock block{};
        block.header[0] = kAudioBlockSignature;
        block.header[1] = sequence;
        block.words[0] = sequence;
        std::memcpy(ring_.data() + (sequence % kAudioRingBlocks) * sizeof(AudioBlock), &block,
                    sizeof(block));
        writeIndex_ = LONG(sequence % kAudioRingBlocks);
    }
    // What the reader takes now: the sequence of each block, and whether it saw a gap.
    std::vector<ULONG> Read(bool* gap) {
        std::vector<ULONG> got;
        AudioBlock block;
        bool g = false;
        *gap = false;
        while (reader_.Next(ring_.data(), writeIndex_, &block, &g)) {
            *gap = *gap || g;
            if (block.header[0] == kAudioBlockSignature)
                got.push_back(block.header[1]);
        }
        return got;
    }
    std::vector<UCHAR> ring_ = std::vector<UCHAR>(kAudioRingBlocks * sizeof(AudioBlock));
    LONG writeIndex_ = -1;
    AudioRingReader reader_;
};

TEST_F(AudioRingReaderTest, FollowsTheRingAndNoticesBeingLapped) {
    bool gap = false;
    EXPECT_TRUE(Read(&gap).empty());  // the engine is stopped
    reader_.StartAt(-1);
    for (ULONG s = 0; s < 3; ++s)
        Write(s);
    EXPECT_EQ(Read(&gap), (std::vector<ULONG>{0, 1, 2}));
    EXPECT_FALSE(gap);
    // Around the end of the ring without a gap.
    for (ULONG s = 3; s < 40; ++s) {
        Write(s);
        Read(&gap);
        EXPECT_FALSE(gap) << s;
    }
    // 40 blocks more before the reader looks again: the ring went round once more than it holds.
    for (ULONG s = 40; s < 80; ++s)
        Write(s);
    const std::vector<ULONG> after = Read(&gap);
    EXPECT_TRUE(gap);
    ASSERT_FALSE(after.empty());
    // What it took is newer than anything lost and in order.
    EXPECT_GT(after.front(), 40u);
    for (size_t i = 1; i < after.size(); ++i)
        EXPECT_EQ(after[i], after[i - 1] + 1);
    EXPECT_EQ(after.back(), 79u);
}

TEST_F(AudioRingReaderTest, ExactlyOneLapIsNoticedAtTheNextBlock) {
    reader_.StartAt(-1);
    bool gap = false;
    Write(0);
    Read(&gap);
    // 32 more: the write index is where the reader stopped, so it sees nothing new yet.
    for (ULONG s = 1; s <= 32; ++s)
        Write(s);
    EXPECT_TRUE(Read(&gap).empty());
    Write(33);
    EXPECT_EQ(Read(&gap), (std::vector<ULONG>{33}));
    EXPECT_TRUE(gap);
}

}  // namespace
