// The tiling probe against host memory that places the pattern-write engine's bytes where a
// linear or a tiled buffer would.
#include <gtest/gtest.h>

#include "driver/streaming/engine/tiling_probe.h"
#include "platform/kernel/time.h"
#include "tests/driver/streaming/engine/transfer_fixture.h"

namespace qn::test::stream {
namespace {

constexpr ULONG kStride = 1024;

size_t Linear(size_t offset, ULONG) {
    return offset;
}
// Each line's bytes after the first 16 live one line further down.
size_t TiledLines(size_t offset, ULONG stride) {
    return offset % stride >= 16 ? offset + stride - 16 : offset;
}
// Blocks of 256 bytes: the first block is in place, later ones are moved.
size_t TiledBlocks(size_t offset, ULONG) {
    return offset < 256 ? offset : offset + 8;
}

TEST_F(TransferTest, TheProbeTellsTiledFromLinearAndRemembersItsVerdict) {
    struct Case {
        const char* name;
        size_t (*landing)(size_t, ULONG);
        ULONG length;
        bool tiled;
        ULONG patternWrites;  // of the first probe
    };
    const Case cases[] = {
        {"linear", Linear, PAGE_SIZE, false, 2},
        {"tiled lines", TiledLines, PAGE_SIZE, true, 1},
        {"tiled blocks: the second write tells", TiledBlocks, PAGE_SIZE, true, 2},
        {"too small to probe counts as linear", TiledLines, 2 * kStride - 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MappedBuffer buffer(PAGE_SIZE);  // one page: one mapping
        patternBuffer_ = &buffer;
        patternLanding_ = c.landing;
        patternStride_ = kStride;
        patternWrites_ = 0;
        TilingProbe probe;
        KSMAPPING mapping = buffer.mappings[0];
        mapping.ByteCount = c.length;
        EXPECT_EQ(probe.IsTiled(*this, buffer.host.At(0), c.length, kStride, mapping), c.tiled);
        EXPECT_EQ(patternWrites_, c.patternWrites);
        // Asked again for the same buffer, the probe answers from memory.
        EXPECT_EQ(probe.IsTiled(*this, buffer.host.At(0), c.length, kStride, mapping), c.tiled);
        EXPECT_EQ(patternWrites_, c.patternWrites);
        probe.Forget();
        EXPECT_EQ(probe.IsTiled(*this, buffer.host.At(0), c.length, kStride, mapping), c.tiled);
        EXPECT_EQ(patternWrites_, 2 * c.patternWrites);
        EXPECT_EQ(pathsTaken_, pathsReleased_);
    }
    patternBuffer_ = nullptr;
}

TEST_F(TransferTest, AProbeThatIsNeverAnsweredCountsAsLinearAndIsNotRemembered) {
    MappedBuffer buffer(PAGE_SIZE);
    patternBuffer_ = nullptr;  // the engine never reports
    TilingProbe probe;
    const LONGLONG before = static_cast<LONGLONG>(KeQueryInterruptTime());
    EXPECT_FALSE(probe.IsTiled(*this, buffer.host.At(0), PAGE_SIZE, kStride, buffer.mappings[0]));
    EXPECT_EQ(static_cast<LONGLONG>(KeQueryInterruptTime()) - before, kSecond);
    EXPECT_FALSE(probe.IsTiled(*this, buffer.host.At(0), PAGE_SIZE, kStride, buffer.mappings[0]));
    EXPECT_EQ(probe.Probes(), 2u);
}

}  // namespace
}  // namespace qn::test::stream
