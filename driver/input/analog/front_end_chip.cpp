/*
 * Drives the analog half of the front-end chip through register reads and writes on its bus maps.
 * The initialisation table sets the base state, SelectInput routes a source on top of it,
 * MeasureSync turns the chip's counters into line counts and 100 ns durations, and
 * ProgramSamplingClock takes numbers in those same units to set the sampling. The bus pointer is
 * the only state kept on this side. Register numbers mean something only together with their map:
 * 0xC8 is the sampling phase in the analog map and the horizontal alignment in the measurement
 * map.
 */
#include "driver/input/analog/front_end_chip.h"

#include <algorithm>

namespace {

using namespace FrontEndMap;

constexpr ULONG kReferenceHz = 28636000;
constexpr UCHAR kIoVideoLock = 0x42;  // bit 2
constexpr UCHAR kAnalogPhase = 0xC8;  // bits 5..0
constexpr UCHAR kAnalogSlice = 0x16;
constexpr UCHAR kAnalogLineRange = 0x15;
constexpr UCHAR kMeasureAlignment = 0xC8;
constexpr UCHAR kMeasureColour = 0xC3;

}  // namespace

// Map placement, converter and clamp set-up, sync separation and measurement, the line-21
// decoder, and the interrupt outputs.
const FrontEndWrite kFrontEndInitTable[] = {
    // Where the maps answer.
    {kIo, 0xF4, 0x80},
    {kIo, 0xF5, 0x7C},
    {kIo, 0xF8, 0x4C},
    {kIo, 0xF9, 0x64},
    {kIo, 0xFA, 0x6C},
    {kIo, 0xFB, 0x68},
    {kIo, 0xFD, 0x44},
    // Power and clocks.
    {kIo, 0x0C, 0x42},
    {kIo, 0x0B, 0x44},
    {kIo, 0x14, 0x7F},
    {kIo, 0x15, 0x80},
    {kIo, 0x19, 0x80},
    {kIo, 0x33, 0x40},
    // Converters: gain, offset and clamp of the three channels.
    {kAnalog, 0x05, 0x01},
    {kAnalog, 0x06, 0x80},
    {kAnalog, 0x07, 0x80},
    {kAnalog, 0x08, 0x80},
    {kAnalog, 0x09, 0x40},
    {kAnalog, 0x0A, 0x40},
    {kAnalog, 0x0B, 0x40},
    {kAnalog, 0x0C, 0x10},
    {kAnalog, 0x0D, 0x10},
    {kAnalog, 0x0E, 0x10},
    {kAnalog, 0x0F, 0x00},
    {kAnalog, 0x10, 0x00},
    {kAnalog, 0x11, 0x00},
    {kAnalog, 0x12, 0x63},
    {kAnalog, 0x13, 0x00},
    {kAnalog, 0x17, 0x09},
    {kAnalog, 0x18, 0x28},
    {kAnalog, 0x19, 0x80},
    {kAnalog, 0x1A, 0x00},
    {kAnalog, 0x1B, 0x3C},
    {kAnalog, 0x1C, 0x20},
    {kAnalog, 0x1D, 0x00},
    {kAnalog, 0x1E, 0x00},
    {kAnalog, 0x1F, 0x00},
    // Sync separation and the sampling clock's loop.
    {kAnalog, 0x20, 0x04},
    {kAnalog, 0x21, 0x0C},
    {kAnalog, 0x22, 0x30},
    {kAnalog, 0x23, 0x90},
    {kAnalog, 0x24, 0x11},
    {kAnalog, 0x25, 0x38},
    {kAnalog, 0x26, 0x05},
    {kAnalog, 0xC8, 0x20},
    // Measurement: filters, the free-running references and the standard detector.
    {kMeasurement, 0x40, 0x11},
    {kMeasurement, 0x41, 0x01},
    {kMeasurement, 0x42, 0x20},
    {kMeasurement, 0x43, 0x00},
    {kMeasurement, 0x44, 0x05},
    {kMeasurement, 0x60, 0x30},
    {kMeasurement, 0x61, 0x08},
    {kMeasurement, 0x62, 0x02},
    {kMeasurement, 0x63, 0x00},
    {kMeasurement, 0x86, 0x9B},
    {kMeasurement, 0x87, 0x30},
    {kMeasurement, 0x88, 0x08},
    {kMeasurement, 0x89, 0x01},
    {kMeasurement, 0x8A, 0x00},
    {kMeasurement, 0xC3, 0x39},
    {kMeasurement, 0xC8, 0x00},
    // Line-21 captions.
    {kVbi, 0x3C, 0x01},
    {kVbi, 0x3D, 0x15},
    {kVbi, 0x3E, 0x15},
    {kVbi, 0x77, 0x01},
    {kVbi, 0x78, 0x01},
    // Interrupt outputs: captions and sync changes reach the front end's line.
    {kIo, 0x40, 0xE1},
    {kIo, 0x41, 0x30},
    {kIo, 0x46, 0x00},
    {kIo, 0x47, 0x00},
    {kIo, 0x4B, 0x00},
    {kIo, 0x50, 0x00},
    {kIo, 0x54, 0x01},
    {kIo, 0x64, 0xFF},
    {kIo, 0x69, 0x01},
};
// The header declares the table without a size, so users of it rely on this count; adding or
// removing an entry means changing the constant too.
static_assert(sizeof(kFrontEndInitTable) / sizeof(kFrontEndInitTable[0]) == kFrontEndInitEntries);

// Level 300 gives 32 steps and so 0x9F, 450 gives 16 steps and 0x8F, and 600 gives 0x80. The clamp
// keeps the subtraction from wrapping and the step value within five bits, clear of the enable
// bit.
UCHAR SliceLevelRegister(ULONG level) {
    level = std::clamp(level, kSliceLevelMin, kSliceLevelMax);
    const ULONG steps = (kSliceLevelMax - level) * 8 / 75;
    // Near the top of the range there is no step below 600 left: the lowest setting, not a wrap.
    return static_cast<UCHAR>((steps > 0 ? steps - 1 : 0) | 0x80);
}

ULONG SamplingLineLength(ULONG frameDuration, ULONG vTotal) {
    if (vTotal == 0)
        return 0;
    // A frame of 166667 units with 1125 lines gives 424 reference ticks per line, the fraction
    // dropped. The numerator needs 64 bits.
    return static_cast<ULONG>(ULONGLONG{frameDuration} * kReferenceHz /
                              (ULONGLONG{vTotal} * 10000000ull));
}

UCHAR FrontEndChip::Read(UCHAR map, UCHAR reg) {
    UCHAR value = 0xFF;
    return TryRead(map, reg, &value) ? value : UCHAR{0xFF};
}

// For callers that must tell a failed read from a register that really holds 0xFF; Read cannot.
bool FrontEndChip::TryRead(UCHAR map, UCHAR reg, UCHAR* value) {
    return bus_ != nullptr && bus_->ReadByte(kFrontEndChipPort, map, reg, value);
}

void FrontEndChip::Write(UCHAR map, UCHAR reg, UCHAR value) {
    if (bus_ != nullptr)
        bus_->WriteByte(kFrontEndChipPort, map, reg, value);
}

void FrontEndChip::WriteInitTable() {
    for (const FrontEndWrite& w : kFrontEndInitTable)
        Write(w.address, w.reg, w.value);
}

void FrontEndChip::SetSliceLevel(ULONG level) {
    Write(kAnalog, kAnalogSlice, SliceLevelRegister(level));
}

void FrontEndChip::SelectDigitalPath() {
    Write(kIo, 0x00, 0x08);
    Write(kIo, 0x01, 0x06);
}

void FrontEndChip::SelectInput(bool component) {
    Write(kIo, 0x00, 0x07);
    Write(kIo, 0x01, 0x82);
    Write(kIo, 0x07, 0x55);
    Write(kMeasurement, 0x3E, 0x04);
    Write(kMeasurement, 0x6C, 0x10);
    Write(kAnalog, 0x00, 0x00);
    Write(kAnalog, 0x01, 0x06);
    Write(kAnalog, 0x02, 0xC0);
    Write(kAnalog, 0x03, component ? 0x45 : 0x12);
    Write(kAnalog, 0x04, component ? 0x60 : 0x30);
    // Provisional, as the line count is not known here: these are the values WriteLineRangeSetting
    // uses for long rasters.
    Write(kAnalog, kAnalogLineRange, component ? 0x45 : 0x15);
    Write(kMeasurement, 0x85, component ? 0x1B : 0x03);
    Write(kIo, 0x02, 0x12);
    static constexpr UCHAR kReferences[] = {0xF2, 0x06, 0x41, 0x90, 0xC0, 0x08, 0x02, 0x00};
    // Fills eight consecutive registers, 0x73 to 0x7A.
    for (UCHAR i = 0; i < sizeof(kReferences); ++i)
        Write(kMeasurement, static_cast<UCHAR>(0x73 + i), kReferences[i]);
}

void FrontEndChip::ProgramSamplingClock(ULONG hTotal, ULONG vTotal, ULONG frameDuration,
                                        bool interlaced) {
    // A zero would program a meaningless line, so the previous clock settings stay in force.
    if (hTotal == 0 || vTotal == 0 || frameDuration == 0)
        return;
    // Each number is split over two registers. For 2200 x 1125 at 166667: the line total 0x898
    // goes out as 0xC8 and 0x98, the length 424 (0x1A8) as 0x41 and 0xA8, and the line count
    // 0x465, shifted left by four bits, as 0x46 and 0x50.
    Write(kIo, 0x16, static_cast<UCHAR>(((hTotal >> 8) & 0x1F) | 0xC0));
    Write(kIo, 0x17, static_cast<UCHAR>(hTotal & 0xFF));
    const ULONG length = SamplingLineLength(frameDuration, vTotal);
    Write(kMeasurement, 0x8F, static_cast<UCHAR>(((length >> 8) & 7) | 0x40));
    Write(kMeasurement, 0x90, static_cast<UCHAR>(length & 0xFF));
    Write(kMeasurement, 0xAB, static_cast<UCHAR>(vTotal >> 4));
    Write(kMeasurement, 0xAC, static_cast<UCHAR>((vTotal << 4) & 0xFF));
    Write(kMeasurement, 0x91, interlaced ? 0x40 : 0x00);
}

void FrontEndChip::WriteSamplingPhase(ULONG phase) {
    // Six bits hold the phase, so it wraps: 64 is written as 0.
    Write(kAnalog, kAnalogPhase, static_cast<UCHAR>(phase & 0x3F));
}

bool FrontEndChip::ReadSamplingPhase(ULONG* phase) {
    UCHAR value = 0;
    // Uses TryRead because a failed read taken as 0xFF would pass for phase 63. On failure the
    // caller's value is left alone.
    if (phase == nullptr || !TryRead(kAnalog, kAnalogPhase, &value))
        return false;
    *phase = value & 0x3Fu;
    return true;
}

void FrontEndChip::WriteHorizontalAlignment(UCHAR value) {
    Write(kMeasurement, kMeasureAlignment, value);
}

void FrontEndChip::WriteLineRangeSetting(bool component, ULONG totalLines) {
    const bool shortRaster = totalLines < 750;
    const UCHAR value = component ? (shortRaster ? 0x4F : 0x45) : (shortRaster ? 0x1F : 0x15);
    Write(kAnalog, kAnalogLineRange, value);
}

void FrontEndChip::WriteColourSetting(bool rgb) {
    // The RGB value equals the one in the initialisation table.
    Write(kMeasurement, kMeasureColour, rgb ? 0x39 : 0x33);
}

bool FrontEndChip::VideoLocked() {
    return (Read(kIo, kIoVideoLock) & 0x04) != 0;
}

bool FrontEndChip::MeasureSync(SyncMeasurement* out) {
    *out = SyncMeasurement{};
    const UCHAR lines = Read(kMeasurement, 0xB1);
    if ((lines & 0x80) == 0)
        return false;
    const UCHAR sync = Read(kMeasurement, 0xB5);
    // 0xFF has the top bit set and would pass both tests of that bit, so it is excluded by value.
    if ((sync & 0x80) == 0 || lines == 0xFF || sync == 0xFF)
        return false;  // a failed read is no signal
    const bool interlaced = (lines & 0x40) != 0;
    SyncMeasurement m{};
    m.interlaced = interlaced ? 1 : 0;
    // Both bits of each pair must be set for a positive polarity; one alone counts as negative.
    m.hPolarity = (sync & 0x18) == 0x18 ? 1 : 0;
    m.vPolarity = (sync & 0x60) == 0x60 ? 1 : 0;
    switch (sync & 0x03) {
        case 1:
            m.syncType = kSyncSeparate;
            break;
        case 2:
            m.syncType = kSyncComposite;
            break;
        // Codes 0 and 3 both count as embedded sync.
        default:
            m.syncType = kSyncEmbedded;
            break;
    }
    const ULONGLONG count =
        (ULONGLONG{Read(kMeasurement, 0xB8)} & 0x1F) << 8 | Read(kMeasurement, 0xB9);
    // The counter advances once per 256 reference ticks; 2560000000 is 256 times the 10000000
    // units in a second, and half the divisor is added to round. A count of 1864 gives 166638,
    // about 60 Hz.
    ULONGLONG duration = (count * 2560000000ull + kReferenceHz / 2) / kReferenceHz;
    // The count spans one field of an interlaced signal, while frameDuration holds the whole
    // frame.
    if (interlaced)
        duration *= 2;
    m.frameDuration = static_cast<ULONG>(duration);
    const UCHAR b3 = Read(kMeasurement, 0xB3);
    const UCHAR b4 = Read(kMeasurement, 0xB4);
    // The register is shared: the upper five bits are the V sync width, the lower three the top of
    // the line count below.
    m.vSyncWidth = static_cast<USHORT>(b3 >> 3);
    // The chip's count is turned into lines per frame. Progressive: b3 bits 4 and b4 0x64 make
    // 1124, plus 1 is 1125. Interlaced: b3 bits 2 and b4 49 make 561 per field, doubled plus 3 is
    // again 1125.
    m.totalLines = interlaced
                       ? static_cast<USHORT>(((ULONG{b3} & 7) << 9 | ((ULONG{b4} * 2) & 0x1FF)) + 3)
                       : static_cast<USHORT>(((ULONG{b3} & 7) << 8 | b4) + 1);
    *out = m;
    return true;
}

bool FrontEndChip::TakeCaption(USHORT* pair) {
    UCHAR pending = 0;
    const bool readable = TryRead(kIo, 0x52, &pending);
    const UCHAR status = Read(kIo, 0x51);
    bool taken = false;
    // When the pending register cannot be read, the status bit alone decides.
    if ((!readable || pending != 0) && (status & 0x01) != 0) {
        const UCHAR second = Read(kVbi, 0x42);
        const UCHAR first = Read(kVbi, 0x41);
        const UCHAR state = Read(kVbi, 0x40);
        // The caller's pair is written only in this state; otherwise the bytes just read are
        // dropped.
        if ((state & 0x03) == 0x01) {
            *pair = static_cast<USHORT>(second << 8 | first);
            Write(kVbi, 0x78, 0x01);
            taken = true;
        }
    }
    // Runs on each path, with or without a pair, and writes back the status value read above
    // rather than a fixed mask.
    Write(kIo, 0x53, status);
    return taken;
}
