/*
 * Turns the driver's video, audio and input-specific records into rows of name and value text.
 * Each of the three public functions builds its own Rows collector and returns early when the
 * record reports no usable signal, so the detail fields are read only when there is something to
 * describe. The input-specific function hands its collector to one helper chosen by input type,
 * and the helper appends to it. Codes are translated by lookup tables or switches, and a code that
 * a table does not cover becomes the localized "Unknown". Nothing is kept between calls, and rows
 * appear in the order they were added.
 */
#include "ui/pages/input/input_status_rows.h"

#include <cstring>
#include <iterator>

#include "ui/pages/framework/format_text.h"
#include "ui/pages/framework/property_page.h"
#include "ui/pages/strings/string_ids.h"

namespace ui {
namespace {

// A technical name from a table by value, or the table's "Unknown".
template <size_t N>
std::u16string Named(const char16_t* const (&names)[N], int64_t value,
                     const StringLoader& strings) {
    // The sign test must come before the cast, because a negative value would turn into a huge
    // size_t. Tables hold nullptr at unassigned codes to keep the later entries at their index, so
    // a hit inside the range can still be unnamed: with the 3D table, 6 gives "Top and bottom",
    // while 4 (a gap) and 9 (past the end) both give "Unknown".
    if (value >= 0 && static_cast<size_t>(value) < N && names[value] != nullptr)
        return names[value];
    return strings(str::kUnknown);
}

// Collects rows in call order and carries the string loader, so helpers can add localized names
// and values through one object.
class Rows {
  public:
    // Keeps a reference to the loader, not a copy, so the loader must outlive this object; here
    // both last for the whole call of a public function.
    explicit Rows(const StringLoader& strings) : strings_(strings) {}
    void Add(unsigned nameId, std::u16string value) {
        rows_.push_back({nameId, {}, std::move(value)});
    }
    // For a name that has no string id: the id is stored as 0, which tells the reader of the row
    // to use the fixed text.
    void AddFixed(std::u16string name, std::u16string value) {
        rows_.push_back({0, std::move(name), std::move(value)});
    }
    std::u16string S(unsigned id) const { return strings_(id); }
    // Moves the rows out and leaves the collector without them, so it has to be the last call,
    // directly in the return statement.
    std::vector<StatusRow> Take() { return std::move(rows_); }

  private:
    const StringLoader& strings_;
    std::vector<StatusRow> rows_;
};

// Shared by quantization and saturation, which use the same codes except for 3. Only saturation
// passes withExtended as true; for quantization, code 3 leaves the switch and ends at "Unknown",
// like any other unlisted code.
std::u16string RangeText(int32_t value, bool withExtended, const StringLoader& strings) {
    switch (value) {
        case 1:
            return strings(str::kFullRange);
        case 2:
            return strings(str::kLimitedRange);
        case 3:
            if (withExtended)
                return strings(str::kExtendedGamut);
            break;
        default:
            break;
    }
    return strings(str::kUnknown);
}

void AddHdmiRows(Rows& rows, const control::HdmiStatusPart& hdmi, const StringLoader& strings) {
    static constexpr const char16_t* kEncodings[] = {u"R/G/B 4:4:4", u"Y/U/V 4:2:2", u"Y/U/V 4:4:4",
                                                     u"Y/U/V 4:2:0"};
    // Indexed directly by the structure code, so the nullptr entries must stay: removing them
    // would shift "Side by side (Half)" away from index 8, the code tested below for the
    // sub-sampling row.
    static constexpr const char16_t* k3d[] = {u"Frame packing",
                                              u"Field alternative",
                                              u"Line alternative",
                                              u"Side by side (Full)",
                                              nullptr,
                                              nullptr,
                                              u"Top and bottom",
                                              nullptr,
                                              u"Side by side (Half)"};
    // Codes 0 to 3 all read "Horizontal"; the four quincunx variants start at 4.
    static constexpr const char16_t* kSubSampling[] = {u"Horizontal",
                                                       u"Horizontal",
                                                       u"Horizontal",
                                                       u"Horizontal",
                                                       u"Quincunx: Left-Odd, Right-Odd",
                                                       u"Quincunx: Left-Odd, Right-Even",
                                                       u"Quincunx: Left-Even, Right-Odd",
                                                       u"Quincunx: Left-Even, Right-Even"};
    const std::u16string bits = rows.S(str::kBits);
    const std::u16string pixels = rows.S(str::kPixels);
    const std::u16string lines = rows.S(str::kLines);
    rows.Add(str::kMode, hdmi.hdmiMode != 0 ? u"HDMI" : u"DVI");
    rows.Add(str::kHdcpEncrypted, rows.S(hdmi.hdcpEncrypted != 0 ? str::kYes : str::kNo));
    rows.Add(str::kColorDepth, FormatText(u"%d %s", hdmi.colourDepth, bits));
    rows.Add(str::kPixelEncoding, Named(kEncodings, hdmi.pixelEncoding, strings));
    rows.Add(str::kVic, FormatText(u"%d", hdmi.vic));
    rows.Add(str::kItContent, rows.S(hdmi.itContent != 0 ? str::kTrue : str::kFalse));
    // The flag has to be tested first, because structure code 0 is itself a valid entry, "Frame
    // packing", and would otherwise be shown for a 2D signal.
    if (hdmi.has3d != 0) {
        rows.Add(str::k3dStruct, Named(k3d, hdmi.structure3d, strings));
        if (hdmi.structure3d == 8)
            rows.Add(str::kSubSampling, Named(kSubSampling, hdmi.extension3d, strings));
    }
    const control::HdmiTiming& t = hdmi.timing;
    const bool interlaced = t.interlaced != 0;
    rows.Add(str::kTimingScanningFormat, rows.S(interlaced ? str::kInterlaced : str::kProgressive));
    rows.Add(str::kTimingFrameRate, FrameRateText(t.frameDuration));
    // The record holds sync, front porch, back porch, active, total; the rows go total, active,
    // front porch, sync width, back porch.
    constexpr int kRowOrder[] = {4, 3, 1, 0, 2};
    // The first five timing values are the horizontal ones. Adding i to the first id works only
    // while the five string ids are consecutive and in the row order of kRowOrder; renumbering
    // them would put names beside the wrong values.
    for (unsigned i = 0; i < 5; ++i)
        rows.Add(str::kTimingHTotal + i, FormatText(u"%d %s", t.values[kRowOrder[i]], pixels));
    // Each field owns five vertical values after the horizontal five: field 0 uses indices 5 to 9,
    // field 1 uses 10 to 14. The total of field 1, for example, is at 5 + 5 * 1 + 4 = 14. The ids
    // after firstId must be consecutive, as for the horizontal rows.
    auto addField = [&](unsigned firstId, int field) {
        for (unsigned i = 0; i < 5; ++i) {
            rows.Add(firstId + i,
                     FormatText(u"%d %s", t.values[5 + 5 * field + kRowOrder[i]], lines));
        }
    };
    if (interlaced) {
        addField(str::kTimingField0VTotal, 0);
        addField(str::kTimingField1VTotal, 1);
    } else {
        // A progressive frame has a single vertical block, read from the field 0 position but
        // shown under names without a field number.
        addField(str::kTimingVTotal, 0);
    }
}

void AddSdiRows(Rows& rows, const control::SdiStatusPart& sdi, const StringLoader& strings) {
    static constexpr const char16_t* kTypes[] = {u"SD",
                                                 u"HD",
                                                 u"3G-A",
                                                 u"3G-B dual link",
                                                 u"3G-B dual stream",
                                                 u"Dual link CH1",
                                                 u"Dual link CH2",
                                                 u"6G Mode 1",
                                                 u"6G Mode 2",
                                                 u"12G",
                                                 u"Dual-link HD",
                                                 u"Dual-link 3G-A",
                                                 u"Dual-link 3G-B",
                                                 u"Dual-link 6G",
                                                 u"Quad-link HD",
                                                 u"Quad-link 3G-A",
                                                 u"Quad-link 3G-B"};
    static constexpr const char16_t* kSampling[] = {u"Y/Cb/Cr, 4:2:2",
                                                    u"Y/Cb/Cr, 4:4:4",
                                                    u"R/G/B, 4:4:4",
                                                    u"Y/Cb/Cr, 4:2:0",
                                                    u"Y/Cb/Cr/A, 4:2:2:4",
                                                    u"Y/Cb/Cr/A, 4:4:4:4",
                                                    u"R/G/B/A, 4:4:4:4",
                                                    nullptr,
                                                    u"Y/Cb/Cr/D, 4:2:2:4",
                                                    u"Y/Cb/Cr/D, 4:4:4:4",
                                                    u"R/G/B/D, 4:4:4:4",
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    u"X/Y/Z, 4:4:4"};
    rows.Add(str::kType, Named(kTypes, sdi.sdiType, strings));
    std::u16string scanning;
    // Code 2 has no meaning here and falls to "Unknown" along with everything above 3.
    switch (sdi.scanning) {
        case 0:
            scanning = rows.S(str::kInterlaced);
            break;
        case 1:
            scanning = rows.S(str::kSegmentedFrame);
            break;
        case 3:
            scanning = rows.S(str::kProgressive);
            break;
        default:
            scanning = rows.S(str::kUnknown);
            break;
    }
    rows.Add(str::kScanningFormat, scanning);
    // The record holds a code, not a number of bits: 1 is shown as 10 bits. The range test below
    // guards the array index, so 3 or a negative code gives "Unknown".
    static constexpr int kDepths[] = {8, 10, 12};
    if (sdi.bitDepth >= 0 && sdi.bitDepth <= 2) {
        rows.Add(str::kColorDepth, FormatText(u"%d %s", kDepths[sdi.bitDepth], rows.S(str::kBits)));
    } else {
        rows.Add(str::kColorDepth, rows.S(str::kUnknown));
    }
    rows.Add(str::kSamplingStruct, Named(kSampling, sdi.sampling, strings));
    // The four payload bytes are shown as two-digit hex only when the record says they are
    // present.
    if (sdi.payloadPresent != 0) {
        rows.AddFixed(u"ST352 payload ID",
                      FormatText(u"%02X %02X %02X %02X\n", sdi.payload[0], sdi.payload[1],
                                 sdi.payload[2], sdi.payload[3]));
    }
}

// The codes are powers of two but are compared as whole values, so a combination such as 3 gives
// "Unknown" and not two names.
std::u16string TimingTypeText(int32_t type, const StringLoader& strings) {
    switch (type) {
        case 1:
            return u"Legacy";
        case 2:
            return u"DMT";
        case 4:
            return u"CEA";
        case 8:
            return u"GTF";
        case 16:
            return u"CVT";
        case 32:
            return u"CVT reduced blank";
        case 8192:
            return u"Failsafe";
        default:
            return strings(str::kUnknown);
    }
}

void AddAnalogRows(Rows& rows, const control::AnalogStatusPart& a, const StringLoader& strings) {
    const std::u16string lines = rows.S(str::kLines);
    const std::u16string pixels = rows.S(str::kPixels);
    std::u16string sync;
    switch (a.syncType) {
        case 1:
            // Separate sync shows each polarity as a sign: a nonzero hPolarity with a zero
            // vPolarity gives "+HS -VS".
            sync = FormatText(u"%cHS %cVS", a.hPolarity != 0 ? u'+' : u'-',
                              a.vPolarity != 0 ? u'+' : u'-');
            break;
        case 2:
            sync = u"Composite sync";
            break;
        case 4:
            sync = u"Embedded sync";
            break;
        default:
            sync = u"Unknown sync";
            break;
    }
    rows.Add(str::kSyncType, sync);
    rows.Add(str::kFrameRate, FrameRateText(a.frameDuration));
    rows.Add(str::kScanningFormat,
             rows.S(a.interlaced != 0 ? str::kInterlaced : str::kProgressive));
    rows.Add(str::kVsWidth, FormatText(u"%d %s", a.vSyncWidth, lines));
    rows.Add(str::kTotalScanLines, FormatText(u"%d %s", a.totalLines, lines));
    // The level type is shown for embedded sync alone; the other sync types get no such row.
    if (a.syncType == 4)
        rows.Add(str::kEmbeddedSync, a.triLevel != 0 ? u"Tri-Level" : u"Bi-Level");
    const control::TimingRecord& t = a.applied;
    // Type 0 means there is no applied timing to describe, so all the timing rows are left out
    // instead of showing zeros.
    if (t.type != 0) {
        rows.Add(str::kTimingType, TimingTypeText(t.type, strings));
        // Unsigned: a clock above 2^31 Hz is still a positive number.
        rows.Add(str::kTimingPixelClock, FormatText(u"%u Hz", t.pixelClock));
        // Both arrays follow the order of the string ids counted up from kTimingHActive and
        // kTimingVActive: active, front porch, sync width, back porch. Change the two together.
        const uint16_t h[] = {t.hActive, t.hFrontPorch, t.hSyncWidth, t.hBackPorch};
        const uint16_t v[] = {t.vActive, t.vFrontPorch, t.vSyncWidth, t.vBackPorch};
        for (unsigned i = 0; i < 4; ++i)
            rows.Add(str::kTimingHActive + i, FormatText(u"%d %s", h[i], pixels));
        for (unsigned i = 0; i < 4; ++i)
            rows.Add(str::kTimingVActive + i, FormatText(u"%d %s", v[i], lines));
    }
}

void AddTvRows(Rows& rows, const control::TvStatusPart& tv, const StringLoader& strings) {
    // Index 0 is empty, so a standard code of 0 is shown as "Unknown".
    static constexpr const char16_t* kStandards[] = {nullptr,          u"NTSC-M", u"NTSC-433",
                                                     u"PAL-M",         u"PAL-60", u"PAL-N",
                                                     u"PAL-B/G/H/I/D", u"SECAM",  u"SECAM-60"};
    rows.Add(str::kTvStandard, Named(kStandards, tv.standard, strings));
    rows.Add(str::kFieldRate, tv.fieldRate50 != 0 ? u"50 Hz" : u"60 Hz");
}

}  // namespace

std::vector<StatusRow> VideoSignalRows(const control::VideoSignalStatus& s,
                                       const StringLoader& strings) {
    static constexpr const char16_t* kColour[] = {nullptr,       u"RGB",         u"YUV BT.601",
                                                  u"YUV BT.709", u"YUV BT.2020", u"YUV BT.2020C"};
    Rows rows(strings);
    switch (s.state) {
        case 1:
            rows.Add(str::kSignalStatus, rows.S(str::kUnsupported));
            break;
        case 2:
            rows.Add(str::kSignalStatus, rows.S(str::kLocking));
            break;
        case 3:
            rows.Add(str::kSignalStatus, rows.S(str::kLocked));
            break;
        default:
            rows.Add(str::kSignalStatus, rows.S(str::kNotPresent));
            break;
    }
    // Unsupported and absent signals end with the status row alone. A signal that is still locking
    // goes on and shows its current measurements.
    if (s.state != 2 && s.state != 3)
        return rows.Take();
    const bool interlaced = s.interlaced != 0;
    // The segmented flag counts only together with the interlaced one; a progressive signal keeps
    // the "p" suffix whatever the flag holds.
    const bool segmented = interlaced && s.segmented != 0;
    const char16_t* suffix = !interlaced ? u"p" : segmented ? u"sF" : u"i";
    // An interlaced signal shows its field rate.
    const uint32_t duration = interlaced && !segmented ? s.frameDuration >> 1 : s.frameDuration;
    rows.Add(str::kResolution, FormatText(u"%dx%d%s, %s", s.activeWidth, s.activeHeight, suffix,
                                          FrameRateText(duration)));
    rows.Add(str::kAspectRatio, FormatText(u"%d:%d", s.aspectX, s.aspectY));
    rows.Add(str::kTotalScanSize,
             FormatText(u"%dx%d %s", s.totalWidth, s.totalHeight, rows.S(str::kPixels)));
    rows.Add(str::kActiveAreaOffset, FormatText(u"X: %d, Y: %d", s.xOffset, s.yOffset));
    rows.Add(str::kColorFormat, Named(kColour, s.colourFormat, strings));
    rows.Add(str::kQuantizationRange, RangeText(s.quantization, false, strings));
    rows.Add(str::kSaturationRange, RangeText(s.saturation, true, strings));
    return rows.Take();
}

std::vector<StatusRow> AudioSignalRows(const control::AudioSignalStatus& s,
                                       const StringLoader& strings) {
    Rows rows(strings);
    // Only the low four bits stand for channel pairs, so a value such as 0x10 still counts as no
    // audio.
    if ((s.channelPairs & 0xF) == 0) {
        rows.Add(str::kSignalStatus, rows.S(str::kNotPresent));
        return rows.Take();
    }
    rows.Add(str::kAudioFormat,
             FormatText(u"%d Hz, %d %s, %s", s.sampleRate, s.bitsPerSample, rows.S(str::kBits),
                        s.linearPcm != 0 ? std::u16string(u"LPCM") : rows.S(str::kCompressed)));
    // Bit n belongs to the row with id kChannelPair12 + n, which needs four consecutive ids. A
    // mask of 0x5 marks the first and third pairs present, the second and fourth not.
    for (unsigned pair = 0; pair < 4; ++pair) {
        rows.Add(str::kChannelPair12 + pair,
                 rows.S((s.channelPairs >> pair) & 1 ? str::kPresent : str::kNotPresent));
    }
    if (s.channelStatusPresent != 0) {
        std::u16string bytes;
        for (uint8_t b : s.channelStatus)
            bytes += FormatText(u"%02X ", b);
        rows.Add(str::kChannelStatusData, bytes);
    }
    return rows.Take();
}

std::vector<StatusRow> InputSpecificRows(const control::InputSpecificStatus& s,
                                         const StringLoader& strings) {
    Rows rows(strings);
    rows.Add(str::kSignalStatus, rows.S(s.valid != 0 ? str::kPresent : str::kNotPresent));
    if (s.valid == 0)
        return rows.Take();
    // The input type decides which part of the record is read. Types 2 and 8 share the analog
    // layout, 16 and 32 the TV one; an unlisted type keeps just the status row.
    switch (s.inputType) {
        case 1:
            AddHdmiRows(rows, s.hdmi, strings);
            break;
        case 4:
            AddSdiRows(rows, s.sdi, strings);
            break;
        case 2:
        case 8:
            AddAnalogRows(rows, s.analog, strings);
            break;
        case 16:
        case 32:
            AddTvRows(rows, s.tv, strings);
            break;
        default:
            break;
    }
    return rows.Take();
}

}  // namespace ui
