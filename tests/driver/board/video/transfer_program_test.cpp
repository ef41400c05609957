// The shape of transfer programs: one descriptor per contiguous piece of a line, group tags and
// end marks, progress interrupts every N groups, bottom-up starts, and the builds that must fail
// rather than deliver part of a picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/board/video/pixel_formats.h"
#include "tests/driver/board/video/transfer_fixture.h"

namespace qn::test {
namespace {

// Builds transfer programs for pictures of many shapes and checks the descriptors in memory. A
// test fills a TransferPicture, passes it to BuildTransferProgram with a destination (a
// scatter-gather list, mappings or one physical base), then reads the inherited program_. Each
// build writes into that same program_, so its results must be read before the next build.
// Expected addresses come from BusAddress, which walks the buffer's elements independently of the
// builder. The last test covers refused builds, which must leave a program of length 0 that
// StartTransfer rejects.
class TransferProgramTest : public TransferTest {
  protected:
    std::vector<TransferDescriptor> Program() const {
        // Element by element: the optimiser misreads a range copy from the program's buffer.
        std::vector<TransferDescriptor> descriptors(program_.length);
        for (ULONG i = 0; i < program_.length; ++i)
            descriptors[i] = program_.descriptors[i];
        return descriptors;
    }
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 0x12 and low 0x34560040 give 0x1234560040.
    static ULONGLONG Address(const TransferDescriptor& d) {
        return ULONGLONG{d.addressHigh} << 32 | d.addressLow;
    }
    // The byte count shares the control word with the line, group and interrupt flags, so it has
    // to be masked out before any arithmetic.
    static ULONG Count(const TransferDescriptor& d) { return d.control & kDescriptorByteCountMask; }
};

// The bus address of byte `offset` of the buffer, from its elements.
ULONGLONG BusAddress(const HostBuffer& buffer, ULONGLONG offset) {
    // Each element passed is subtracted from the offset. With two elements of 4096 bytes, offset
    // 5000 lands 904 bytes into the second; offset 4096 is the second's first byte, not the
    // first's end.
    for (ULONG i = 0; i < buffer.ElementCount(); ++i) {
        const SCATTER_GATHER_ELEMENT& e = buffer.Elements()[i];
        if (offset < e.Length)
            return static_cast<ULONGLONG>(e.Address.QuadPart) + offset;
        offset -= e.Length;
    }
    // An offset past the last element gives all ones, so a comparison with a real descriptor
    // address fails.
    return ~0ull;
}

TEST_F(TransferProgramTest, PackedFrameOverPagesCostsOneDescriptorPerContiguousPiece) {
    // 1920 YUY2 pixels take 3840 bytes, so the stride leaves no padding and a line's data ends
    // exactly where the next row begins. The piece arithmetic below relies on this.
    constexpr ULONG kStride = 3840, kLines = 1080;
    HostBuffer buffer(adapter_, kStride * kLines);
    TransferPicture picture;
    picture.fourcc = Fourcc::YUY2;
    picture.width = 1920;
    picture.height = kLines;
    picture.stride = kStride;
    for (const bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        picture.bottomUp = bottomUp;
        ASSERT_EQ(
            BuildTransferProgram(&program_, buffer.Elements(), buffer.ElementCount(), picture),
            STATUS_SUCCESS);
        // Where the buffer's elements begin: a line costs one descriptor more for every element
        // that begins strictly inside it.
        std::vector<ULONGLONG> starts;
        ULONGLONG at = 0;
        for (ULONG i = 0; i < buffer.ElementCount(); ++i) {
            starts.push_back(at);
            at += buffer.Elements()[i].Length;
        }
        // The buffer is 4,147,200 bytes, or 1012.5 pages of 4096. This guard makes sure it really
        // is fragmented; with a few large elements the splitting would hardly be exercised.
        ASSERT_GT(starts.size(), 1000u);
        const std::vector<TransferDescriptor> program = Program();
        // Runs on across lines, so the descriptors must follow one another in transfer order with
        // none skipped.
        size_t next = 0;
        for (ULONG line = 0; line < kLines; ++line) {
            // Bottom-up reverses the rows but not the tags: the first line transferred is row
            // 1079, at byte 4,143,360, and still carries tag 1.
            const ULONG row = bottomUp ? kLines - 1 - line : line;
            const ULONGLONG begin = ULONGLONG{row} * kStride, end = begin + kStride;
            ULONGLONG piece = begin;
            size_t pieces = 0;
            // The walk advances by each descriptor's own count. A count of zero cannot hang it,
            // since next still grows until the bound check ends the test.
            while (piece < end) {
                ASSERT_LT(next, program.size());
                const TransferDescriptor& d = program[next++];
                ++pieces;
                EXPECT_EQ(Address(d), BusAddress(buffer, piece)) << "line " << line;
                EXPECT_EQ(d.tag & kDescriptorTagMask, line + 1);
                EXPECT_EQ((d.control & kDescriptorFirstOfLine) != 0, piece == begin);
                // Must come between the two flag checks: first-of-line is judged by where the
                // piece starts, end-of-group by where it ends.
                piece += Count(d);
                EXPECT_EQ((d.control & kDescriptorEndOfGroup) != 0, piece == end);
            }
            EXPECT_EQ(piece, end);
            size_t inside = 0;
            for (ULONGLONG s : starts)
                inside += s > begin && s < end;
            EXPECT_EQ(pieces, 1 + inside) << "line " << line;
        }
        EXPECT_EQ(next, program.size());
        const TransferDescriptor& last = program.back();
        // Compares the whole tag word, so any bit besides the line number and the final mark
        // fails.
        EXPECT_EQ(last.tag, kLines | kDescriptorTagFinal);
        EXPECT_EQ(last.control & (kDescriptorEndOfGroup | kDescriptorInterrupt),
                  kDescriptorEndOfGroup | kDescriptorInterrupt);
        for (size_t i = 0; i + 1 < program.size(); ++i) {
            EXPECT_EQ(program[i].tag & kDescriptorTagFinal, 0u);
            EXPECT_EQ(program[i].control & kDescriptorInterrupt, 0u);  // none asked for
        }
    }
}

TEST_F(TransferProgramTest, ContiguousRangeCostsOneDescriptorPerLine) {
    PHYSICAL_ADDRESS base;
    // An address above 4 GB, so the high half of the descriptor address is tested too.
    base.QuadPart = 0x1234560040;
    TransferPicture picture;
    picture.width = 640;
    picture.height = 480;
    picture.stride = 2560;
    // No fourcc is set, so the pixel size comes from here: 640 pixels of 32 bits make 2560 bytes,
    // equal to the stride.
    picture.bitsPerPixel = 32;  // RGB32
    ASSERT_EQ(BuildTransferProgram(&program_, base, 2560 * 480, picture), STATUS_SUCCESS);
    ASSERT_EQ(program_.length, 480u);
    for (ULONG i = 0; i < 480; ++i) {
        EXPECT_EQ(Address(program_.descriptors[i]), 0x1234560040ull + ULONGLONG{i} * 2560);
        EXPECT_EQ(Count(program_.descriptors[i]), 2560u);
    }
}

TEST_F(TransferProgramTest, ProgressInterruptsFollowEveryNthGroup) {
    struct Case {
        ULONG fourcc, height, linesPerInterrupt;
        std::vector<ULONG> groupTags;   // of the end-of-group descriptors, in order (first few)
        std::vector<ULONG> interrupts;  // tags of the descriptors that interrupt
    };
    std::vector<ULONG> nv12Interrupts;
    // Gives 16, 32, up to 1072; the final group, 1080, is not a multiple of 16 but interrupts as
    // the end of the program.
    for (ULONG tag = 16; tag < 1080; tag += 16)
        nv12Interrupts.push_back(tag);
    nv12Interrupts.push_back(1080);
    // A group's tag is the last line it completes, so 4:2:0 formats step by 2. A group interrupts
    // when its tag is a multiple of linesPerInterrupt, and the last one does regardless: I420 with
    // 10 lines and N = 4 gives 4, 8 and 10. Zero asks for no progress interrupts, leaving just the
    // final one.
    const Case cases[] = {
        {Fourcc::NV12, 1080, 16, {2, 4, 6}, nv12Interrupts},
        {Fourcc::I420, 10, 4, {2, 4, 6, 8, 10}, {4, 8, 10}},
        {Fourcc::I422, 7, 3, {1, 2, 3, 4, 5, 6, 7}, {3, 6, 7}},
        {Fourcc::UYVY, 6, 0, {1, 2, 3, 4, 5, 6}, {6}},
        {Fourcc::P010, 8, 5, {2, 4, 6, 8}, {8}},  // tags 2, 4, … are never multiples of 5 below 10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fourcc) + "/" + std::to_string(c.linesPerInterrupt));
        TransferPicture picture;
        picture.fourcc = c.fourcc;
        picture.width = 1920;
        picture.height = c.height;
        picture.stride = 4096;
        picture.linesPerInterrupt = c.linesPerInterrupt;
        PHYSICAL_ADDRESS base;
        base.QuadPart = 0x100000;
        // Twice the luma size is what I422 needs, with two chroma planes of half the stride and
        // full height; the other formats need less.
        ASSERT_EQ(BuildTransferProgram(&program_, base, 4096 * c.height * 2, picture),
                  STATUS_SUCCESS);
        std::vector<ULONG> groups, interrupts;
        for (const TransferDescriptor& d : Program()) {
            if (d.control & kDescriptorEndOfGroup)
                groups.push_back(d.tag & kDescriptorTagMask);
            if (d.control & kDescriptorInterrupt) {
                EXPECT_NE(d.control & kDescriptorEndOfGroup, 0u);
                interrupts.push_back(d.tag & kDescriptorTagMask);
            }
        }
        // NV12 lists just the first three of its 540 groups, so the rest are cut off. The minimum
        // keeps resize from padding a short result with zeros.
        groups.resize(std::min(groups.size(), c.groupTags.size()));
        EXPECT_EQ(groups, c.groupTags);
        EXPECT_EQ(interrupts, c.interrupts);
    }
}

TEST_F(TransferProgramTest, BottomUpStartsAtTheLastLineOfEachPlane) {
    // I420, 64 × 8, stride 64: Y at 0, U at 512, V at 640; the last lines at 448, 608 and 736.
    HostBuffer buffer(adapter_, 64 * 8 * 3 / 2);
    TransferPicture picture;
    picture.fourcc = Fourcc::I420;
    picture.width = 64;
    picture.height = 8;
    picture.stride = 64;
    picture.bottomUp = true;
    ASSERT_EQ(BuildTransferProgram(&program_, buffer.Elements(), buffer.ElementCount(), picture),
              STATUS_SUCCESS);
    ASSERT_EQ(program_.length, 16u);  // four groups of Y, Y, U, V, none crossing a page
    const ULONGLONG expected[] = {448, 384, 608, 736, 320, 256, 576, 704};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(Address(program_.descriptors[i]), BusAddress(buffer, expected[i])) << i;
    EXPECT_EQ(Address(program_.descriptors[15]), BusAddress(buffer, 640));
}

TEST_F(TransferProgramTest, BuildsThatCannotDescribeTheWholePictureFail) {
    // Each rectangle breaks one rule: left equals right, right is one pixel past 640, and left is
    // negative. The -2 is even, so chroma alignment is not what refuses it.
    const KS_RECT empty = {10, 10, 10, 20}, outside = {0, 0, 641, 480}, negative = {-2, 0, 8, 8};
    // A v210 block holds six pixels; left 8 falls inside a block, while right 96 ends one.
    const KS_RECT v210Unaligned = {8, 0, 96, 8};
    struct Case {
        const char* name;
        ULONG fourcc, width, height, stride, bits;
        const KS_RECT* rect;
        ULONG bufferBytes, capacity;
        NTSTATUS status;
    };
    // Buffers are roomy except where shortness is the point, so the status comes from the named
    // defect. I420 at 640 × 480 needs 640 × 720 bytes and gets one fewer; 480 lines need at least
    // 480 descriptors and the last case allows 479.
    const Case cases[] = {
        {"height 0", Fourcc::YUY2, 640, 0, 1280, 0, nullptr, 1 << 20, 0, STATUS_INVALID_PARAMETER},
        {"width 0", Fourcc::YUY2, 0, 480, 1280, 0, nullptr, 1 << 20, 0, STATUS_INVALID_PARAMETER},
        {"stride below the line", Fourcc::YUY2, 640, 480, 1278, 0, nullptr, 1 << 20, 0,
         STATUS_INVALID_PARAMETER},
        {"P010 stride of one byte a sample", Fourcc::P010, 640, 480, 640, 0, nullptr, 1 << 20, 0,
         STATUS_INVALID_PARAMETER},
        {"P210 stride of one byte a sample", Fourcc::P210, 640, 480, 1272, 0, nullptr, 1 << 21, 0,
         STATUS_INVALID_PARAMETER},
        {"4:2:0 picture of odd height", Fourcc::NV12, 640, 479, 640, 0, nullptr, 1 << 20, 0,
         STATUS_INVALID_PARAMETER},
        {"packed without a size", 0, 640, 480, 2560, 0, nullptr, 1 << 21, 0,
         STATUS_INVALID_PARAMETER},
        {"bits that contradict the format", Fourcc::YUY2, 640, 480, 2560, 32, nullptr, 1 << 21, 0,
         STATUS_INVALID_PARAMETER},
        {"empty rectangle", Fourcc::YUY2, 640, 480, 1280, 0, &empty, 1 << 20, 0,
         STATUS_INVALID_PARAMETER},
        {"rectangle outside", Fourcc::YUY2, 640, 480, 1280, 0, &outside, 1 << 20, 0,
         STATUS_INVALID_PARAMETER},
        {"rectangle before the picture", Fourcc::I420, 640, 480, 640, 0, &negative, 1 << 20, 0,
         STATUS_INVALID_PARAMETER},
        {"v210 rectangle off a block", Fourcc::v210, 96, 8, 256, 0, &v210Unaligned, 1 << 20, 0,
         STATUS_INVALID_PARAMETER},
        {"destination one byte short", Fourcc::I420, 640, 480, 640, 0, nullptr, 640 * 720 - 1, 0,
         STATUS_BUFFER_TOO_SMALL},
        {"destination short, bottom-up", Fourcc::YUY2, 640, 480, 1280, 0, nullptr, 1280 * 479, 0,
         STATUS_BUFFER_TOO_SMALL},
        {"more descriptors than the program holds", Fourcc::YUY2, 640, 480, 1280, 0, nullptr,
         1 << 20, 479, STATUS_INSUFFICIENT_RESOURCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostBuffer buffer(adapter_, c.bufferBytes);
        TransferPicture picture;
        picture.fourcc = c.fourcc;
        picture.width = c.width;
        picture.height = c.height;
        picture.stride = c.stride;
        picture.bitsPerPixel = c.bits;
        picture.rect = c.rect;
        // The case's name selects the direction, so renaming a case can change what it tests.
        picture.bottomUp = std::string(c.name).find("bottom-up") != std::string::npos;
        // Capacity 0 in the table stands for the full capacity.
        program_.capacity = c.capacity != 0 ? c.capacity : kTransferProgramCapacity;
        program_.length = 7;  // a stale program must not survive a failed build
        EXPECT_EQ(
            BuildTransferProgram(&program_, buffer.Elements(), buffer.ElementCount(), picture),
            c.status);
        EXPECT_EQ(program_.length, 0u);
        // The same buffer as KSMAPPING entries goes through the other overload, which must refuse
        // it with the same status.
        const std::vector<KSMAPPING> mappings = buffer.Mappings();
        EXPECT_EQ(BuildTransferProgram(&program_, mappings.data(),
                                       static_cast<ULONG>(mappings.size()), picture),
                  c.status);
        EXPECT_EQ(program_.length, 0u);
        EXPECT_EQ(StartTransfer(*access_, 0, program_), STATUS_INVALID_PARAMETER);
    }
    // A program without a buffer, and a destination without elements.
    TransferPicture picture;
    picture.fourcc = Fourcc::YUY2;
    picture.width = 2;
    picture.height = 2;
    picture.stride = 4;
    SCATTER_GATHER_ELEMENT one{};
    one.Length = 8;
    EXPECT_EQ(BuildTransferProgram(nullptr, &one, 1, picture), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(BuildTransferProgram(&program_, &one, 0, picture), STATUS_INVALID_PARAMETER);
    // The cast selects the scatter-gather overload; a bare nullptr would not say which pointer
    // type is meant.
    EXPECT_EQ(BuildTransferProgram(&program_, static_cast<const SCATTER_GATHER_ELEMENT*>(nullptr),
                                   1, picture),
              STATUS_INVALID_PARAMETER);
    TransferProgram none;
    EXPECT_EQ(BuildTransferProgram(&none, &one, 1, picture), STATUS_INVALID_PARAMETER);
    // The same element and picture succeed here, so the refusals above came from the bad argument
    // alone. Two lines of 4 bytes fill the 8-byte element exactly, one descriptor each.
    EXPECT_EQ(BuildTransferProgram(&program_, &one, 1, picture), STATUS_SUCCESS);
    EXPECT_EQ(program_.length, 2u);
}

}  // namespace
}  // namespace qn::test
