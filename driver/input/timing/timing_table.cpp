// The built-in timing table. DMT and CTA-861 values are those of the standards, stored in the
// record's terms:
// - Borders (the DMT 640x480 modes have 8 on each side) are folded into the adjacent porches.
// - Interlaced entries hold one field: whole lines, without the half line each field carries; the
//   frame's line count (two fields plus one line) puts the halves back.
// - Formats sent with mandatory pixel repetition (720x480i, 720x576i, 720x240p, 720x288p and their
//   faster variants) are stored without it: 720 active pixels, the pixel clock and the horizontal
//   values halved.
// - The 263-line variant of 720x240p and the 313- and 314-line variants of 720x288p add their extra
//   lines to the vertical front porch: the picture keeps its place after the sync pulse and the
//   extra lines follow it.
// - Only the nominal rates are listed: 1/1.001 sources match through the pixel-clock tolerance.
#include "driver/input/timing/timing_table.h"

namespace {

struct Span {
    USHORT active, front, sync, back;
};

constexpr UCHAR kPos = 1;
constexpr UCHAR kNeg = 0;

constexpr TimingRecord Make(TimingType type, ULONG clock, UCHAR interlaced, Span h, Span v,
                            UCHAR hPolarity, UCHAR vPolarity) {
    return TimingRecord{type,    clock,  interlaced, kSyncAny, hPolarity, vPolarity, h.active,
                        h.front, h.sync, h.back,     v.active, v.front,   v.sync,    v.back};
}

constexpr TimingRecord Legacy(ULONG clock, Span h, Span v, UCHAR hp, UCHAR vp) {
    return Make(kTimingLegacy, clock, 0, h, v, hp, vp);
}
constexpr TimingRecord Dmt(ULONG clock, Span h, Span v, UCHAR hp, UCHAR vp) {
    return Make(kTimingDmt, clock, 0, h, v, hp, vp);
}
constexpr TimingRecord DmtI(ULONG clock, Span h, Span field, UCHAR hp, UCHAR vp) {
    return Make(kTimingDmt, clock, 1, h, field, hp, vp);
}
constexpr TimingRecord Cea(ULONG clock, Span h, Span v, UCHAR hp, UCHAR vp) {
    return Make(kTimingCea, clock, 0, h, v, hp, vp);
}
constexpr TimingRecord CeaI(ULONG clock, Span h, Span field, UCHAR hp, UCHAR vp) {
    return Make(kTimingCea, clock, 1, h, field, hp, vp);
}

}  // namespace

const TimingRecord kBuiltInTimings[kBuiltInTimingCount] = {
    // Legacy PC modes.
    Legacy(31500000, {640, 24, 40, 128}, {480, 9, 3, 28}, kNeg, kNeg),   // 640x480 at 72.81
    Legacy(28322000, {720, 18, 108, 54}, {400, 12, 2, 35}, kNeg, kPos),  // 720x400 at 70.09
    Legacy(35500000, {720, 18, 108, 54}, {400, 21, 2, 26}, kNeg, kNeg),  // 720x400 at 87.85
    Legacy(28322000, {720, 18, 108, 54}, {350, 37, 2, 60}, kNeg, kNeg),  // 720x350 at 70.09
    Legacy(30240000, {640, 64, 64, 96}, {480, 3, 3, 39}, kNeg, kNeg),    // 640x480 at 66.67
    Legacy(57280000, {832, 32, 64, 224}, {624, 1, 3, 39}, kNeg, kNeg),   // 832x624 at 74.55
    Legacy(25175000, {640, 16, 96, 48}, {350, 37, 2, 60}, kPos, kNeg),   // 640x350 at 70.09
    Legacy(25175000, {640, 16, 96, 48}, {400, 12, 2, 35}, kNeg, kPos),   // 640x400 at 70.09
    Legacy(28322000, {720, 18, 108, 54}, {480, 10, 2, 33}, kNeg, kNeg),  // 720x480 at 59.94
    Legacy(25175000, {640, 16, 96, 48}, {480, 10, 2, 33}, kNeg, kNeg),   // 640x480 at 59.94

    // VESA DMT.
    // 640x350 at 85.08 (DMT 0x01)
    Dmt(31500000, {640, 32, 64, 96}, {350, 32, 3, 60}, kPos, kNeg),
    // 640x400 at 85.08 (DMT 0x02)
    Dmt(31500000, {640, 32, 64, 96}, {400, 1, 3, 41}, kNeg, kPos),
    // 720x400 at 85.04 (DMT 0x03)
    Dmt(35500000, {720, 36, 72, 108}, {400, 1, 3, 42}, kNeg, kPos),
    // 640x480 at 59.94 (DMT 0x04)
    Dmt(25175000, {640, 16, 96, 48}, {480, 10, 2, 33}, kNeg, kNeg),
    // 640x480 at 75: a PC mode that shares the DMT 640x480 at 60 porches, not a DMT timing
    Dmt(31500000, {640, 16, 96, 48}, {480, 10, 2, 33}, kNeg, kNeg),
    // 640x480 at 75 (DMT 0x06)
    Dmt(31500000, {640, 16, 64, 120}, {480, 1, 3, 16}, kNeg, kNeg),
    // 640x480 at 85.01 (DMT 0x07)
    Dmt(36000000, {640, 56, 56, 80}, {480, 1, 3, 25}, kNeg, kNeg),
    // 800x600 at 56.25 (DMT 0x08)
    Dmt(36000000, {800, 24, 72, 128}, {600, 1, 2, 22}, kPos, kPos),
    // 800x600 at 60.32 (DMT 0x09)
    Dmt(40000000, {800, 40, 128, 88}, {600, 1, 4, 23}, kPos, kPos),
    // 800x600 at 72.19 (DMT 0x0a)
    Dmt(50000000, {800, 56, 120, 64}, {600, 37, 6, 23}, kPos, kPos),
    // 800x600 at 75 (DMT 0x0b)
    Dmt(49500000, {800, 16, 80, 160}, {600, 1, 3, 21}, kPos, kPos),
    // 800x600 at 85.06 (DMT 0x0c)
    Dmt(56250000, {800, 32, 64, 152}, {600, 1, 3, 27}, kPos, kPos),
    // 800x600 at 119.97 (DMT 0x0d)
    Dmt(73250000, {800, 48, 32, 80}, {600, 3, 4, 29}, kPos, kNeg),
    // 848x480 at 60 (DMT 0x0e)
    Dmt(33750000, {848, 16, 112, 112}, {480, 6, 8, 23}, kPos, kPos),
    // 1024x768i at 43.48, 86.96 fields per second (DMT 0x0f)
    DmtI(44900000, {1024, 8, 176, 56}, {384, 0, 4, 20}, kPos, kPos),
    // 1024x768 at 60 (DMT 0x10)
    Dmt(65000000, {1024, 24, 136, 160}, {768, 3, 6, 29}, kNeg, kNeg),
    // 1024x768 at 70.07 (DMT 0x11)
    Dmt(75000000, {1024, 24, 136, 144}, {768, 3, 6, 29}, kNeg, kNeg),
    // 1024x768 at 75.03 (DMT 0x12)
    Dmt(78750000, {1024, 16, 96, 176}, {768, 1, 3, 28}, kPos, kPos),
    // 1024x768 at 85 (DMT 0x13)
    Dmt(94500000, {1024, 48, 96, 208}, {768, 1, 3, 36}, kPos, kPos),
    // 1024x768 at 119.99 (DMT 0x14)
    Dmt(115500000, {1024, 48, 32, 80}, {768, 3, 4, 38}, kPos, kNeg),
    // 1152x864 at 75 (DMT 0x15)
    Dmt(108000000, {1152, 64, 128, 256}, {864, 1, 3, 32}, kPos, kPos),
    // 1280x768 at 59.99 (DMT 0x16)
    Dmt(68250000, {1280, 48, 32, 80}, {768, 3, 7, 12}, kPos, kNeg),
    // 1280x768 at 59.87 (DMT 0x17)
    Dmt(79500000, {1280, 64, 128, 192}, {768, 3, 7, 20}, kNeg, kPos),
    // 1280x768 at 74.89 (DMT 0x18)
    Dmt(102250000, {1280, 80, 128, 208}, {768, 3, 7, 27}, kNeg, kPos),
    // 1280x768 at 84.84 (DMT 0x19)
    Dmt(117500000, {1280, 80, 136, 216}, {768, 3, 7, 31}, kNeg, kPos),
    // 1280x768 at 119.8 (DMT 0x1a)
    Dmt(140250000, {1280, 48, 32, 80}, {768, 3, 7, 35}, kPos, kNeg),
    // 1280x800 at 59.91 (DMT 0x1b)
    Dmt(71000000, {1280, 48, 32, 80}, {800, 3, 6, 14}, kPos, kNeg),
    // 1280x800 at 59.81 (DMT 0x1c)
    Dmt(83500000, {1280, 72, 128, 200}, {800, 3, 6, 22}, kNeg, kPos),
    // 1280x800 at 74.93 (DMT 0x1d)
    Dmt(106500000, {1280, 80, 128, 208}, {800, 3, 6, 29}, kNeg, kPos),
    // 1280x800 at 84.88 (DMT 0x1e)
    Dmt(122500000, {1280, 80, 136, 216}, {800, 3, 6, 34}, kNeg, kPos),
    // 1280x800 at 119.91 (DMT 0x1f)
    Dmt(146250000, {1280, 48, 32, 80}, {800, 3, 6, 38}, kPos, kNeg),
    // 1280x960 at 60 (DMT 0x20)
    Dmt(108000000, {1280, 96, 112, 312}, {960, 1, 3, 36}, kPos, kPos),
    // 1280x960 at 85 (DMT 0x21)
    Dmt(148500000, {1280, 64, 160, 224}, {960, 1, 3, 47}, kPos, kPos),
    // 1280x960 at 119.84 (DMT 0x22)
    Dmt(175500000, {1280, 48, 32, 80}, {960, 3, 4, 50}, kPos, kNeg),
    // 1280x1024 at 60.02 (DMT 0x23)
    Dmt(108000000, {1280, 48, 112, 248}, {1024, 1, 3, 38}, kPos, kPos),
    // 1280x1024 at 75.02 (DMT 0x24)
    Dmt(135000000, {1280, 16, 144, 248}, {1024, 1, 3, 38}, kPos, kPos),
    // 1280x1024 at 85.02 (DMT 0x25)
    Dmt(157500000, {1280, 64, 160, 224}, {1024, 1, 3, 44}, kPos, kPos),
    // 1280x1024 at 119.96 (DMT 0x26)
    Dmt(187250000, {1280, 48, 32, 80}, {1024, 3, 7, 50}, kPos, kNeg),
    // 1360x768 at 60.02 (DMT 0x27)
    Dmt(85500000, {1360, 64, 112, 256}, {768, 3, 6, 18}, kPos, kPos),
    // 1360x768 at 119.97 (DMT 0x28)
    Dmt(148250000, {1360, 48, 32, 80}, {768, 3, 5, 37}, kPos, kNeg),
    // 1400x1050 at 59.95 (DMT 0x29)
    Dmt(101000000, {1400, 48, 32, 80}, {1050, 3, 4, 23}, kPos, kNeg),
    // 1400x1050 at 59.98 (DMT 0x2a)
    Dmt(121750000, {1400, 88, 144, 232}, {1050, 3, 4, 32}, kNeg, kPos),
    // 1400x1050 at 74.87 (DMT 0x2b)
    Dmt(156000000, {1400, 104, 144, 248}, {1050, 3, 4, 42}, kNeg, kPos),
    // 1400x1050 at 84.96 (DMT 0x2c)
    Dmt(179500000, {1400, 104, 152, 256}, {1050, 3, 4, 48}, kNeg, kPos),
    // 1400x1050 at 119.9 (DMT 0x2d)
    Dmt(208000000, {1400, 48, 32, 80}, {1050, 3, 4, 55}, kPos, kNeg),
    // 1440x900 at 59.9 (DMT 0x2e)
    Dmt(88750000, {1440, 48, 32, 80}, {900, 3, 6, 17}, kPos, kNeg),
    // 1440x900 at 59.89 (DMT 0x2f)
    Dmt(106500000, {1440, 80, 152, 232}, {900, 3, 6, 25}, kNeg, kPos),
    // 1440x900 at 74.98 (DMT 0x30)
    Dmt(136750000, {1440, 96, 152, 248}, {900, 3, 6, 33}, kNeg, kPos),
    // 1440x900 at 84.84 (DMT 0x31)
    Dmt(157000000, {1440, 104, 152, 256}, {900, 3, 6, 39}, kNeg, kPos),
    // 1440x900 at 119.85 (DMT 0x32)
    Dmt(182750000, {1440, 48, 32, 80}, {900, 3, 6, 44}, kPos, kNeg),
    // 1600x1200 at 60 (DMT 0x33)
    Dmt(162000000, {1600, 64, 192, 304}, {1200, 1, 3, 46}, kPos, kPos),
    // 1600x1200 at 65 (DMT 0x34)
    Dmt(175500000, {1600, 64, 192, 304}, {1200, 1, 3, 46}, kPos, kPos),
    // 1600x1200 at 70 (DMT 0x35)
    Dmt(189000000, {1600, 64, 192, 304}, {1200, 1, 3, 46}, kPos, kPos),
    // 1600x1200 at 75 (DMT 0x36)
    Dmt(202500000, {1600, 64, 192, 304}, {1200, 1, 3, 46}, kPos, kPos),
    // 1600x1200 at 85 (DMT 0x37)
    Dmt(229500000, {1600, 64, 192, 304}, {1200, 1, 3, 46}, kPos, kPos),
    // 1600x1200 at 119.92 (DMT 0x38)
    Dmt(268250000, {1600, 48, 32, 80}, {1200, 3, 4, 64}, kPos, kNeg),
    // 1680x1050 at 59.88 (DMT 0x39)
    Dmt(119000000, {1680, 48, 32, 80}, {1050, 3, 6, 21}, kPos, kNeg),
    // 1680x1050 at 59.95 (DMT 0x3a)
    Dmt(146250000, {1680, 104, 176, 280}, {1050, 3, 6, 30}, kNeg, kPos),
    // 1680x1050 at 74.89 (DMT 0x3b)
    Dmt(187000000, {1680, 120, 176, 296}, {1050, 3, 6, 40}, kNeg, kPos),
    // 1680x1050 at 84.94 (DMT 0x3c)
    Dmt(214750000, {1680, 128, 176, 304}, {1050, 3, 6, 46}, kNeg, kPos),
    // 1680x1050 at 119.99 (DMT 0x3d)
    Dmt(245500000, {1680, 48, 32, 80}, {1050, 3, 6, 53}, kPos, kNeg),
    // 1792x1344 at 60 (DMT 0x3e)
    Dmt(204750000, {1792, 128, 200, 328}, {1344, 1, 3, 46}, kNeg, kPos),
    // 1792x1344 at 75 (DMT 0x3f)
    Dmt(261000000, {1792, 96, 216, 352}, {1344, 1, 3, 69}, kNeg, kPos),
    // 1792x1344 at 119.97 (DMT 0x40)
    Dmt(333250000, {1792, 48, 32, 80}, {1344, 3, 4, 72}, kPos, kNeg),
    // 1856x1392 at 60 (DMT 0x41)
    Dmt(218250000, {1856, 96, 224, 352}, {1392, 1, 3, 43}, kNeg, kPos),
    // 1856x1392 at 75 (DMT 0x42)
    Dmt(288000000, {1856, 128, 224, 352}, {1392, 1, 3, 104}, kNeg, kPos),
    // 1856x1392 at 120.05 (DMT 0x43)
    Dmt(356500000, {1856, 48, 32, 80}, {1392, 3, 4, 74}, kPos, kNeg),
    // 1920x1200 at 59.95 (DMT 0x44)
    Dmt(154000000, {1920, 48, 32, 80}, {1200, 3, 6, 26}, kPos, kNeg),
    // 1920x1200 at 59.88 (DMT 0x45)
    Dmt(193250000, {1920, 136, 200, 336}, {1200, 3, 6, 36}, kNeg, kPos),
    // 1920x1200 at 74.93 (DMT 0x46)
    Dmt(245250000, {1920, 136, 208, 344}, {1200, 3, 6, 46}, kNeg, kPos),
    // 1920x1200 at 84.93 (DMT 0x47)
    Dmt(281250000, {1920, 144, 208, 352}, {1200, 3, 6, 53}, kNeg, kPos),
    // 1920x1200 at 119.91 (DMT 0x48)
    Dmt(317000000, {1920, 48, 32, 80}, {1200, 3, 6, 62}, kPos, kNeg),
    // 1920x1440 at 60 (DMT 0x49)
    Dmt(234000000, {1920, 128, 208, 344}, {1440, 1, 3, 56}, kNeg, kPos),
    // 1920x1440 at 75 (DMT 0x4a)
    Dmt(297000000, {1920, 144, 224, 352}, {1440, 1, 3, 56}, kNeg, kPos),
    // 1920x1440 at 120.11 (DMT 0x4b)
    Dmt(380500000, {1920, 48, 32, 80}, {1440, 2, 3, 78}, kPos, kNeg),
    // 2560x1600 at 59.97 (DMT 0x4c)
    Dmt(268500000, {2560, 48, 32, 80}, {1600, 3, 6, 37}, kPos, kNeg),
    // 2560x1600 at 59.99 (DMT 0x4d)
    Dmt(348500000, {2560, 192, 280, 472}, {1600, 3, 6, 49}, kNeg, kPos),
    // 2560x1600 at 74.97 (DMT 0x4e)
    Dmt(443250000, {2560, 208, 280, 488}, {1600, 3, 6, 63}, kNeg, kPos),
    // 2560x1600 at 84.95 (DMT 0x4f)
    Dmt(505250000, {2560, 208, 280, 488}, {1600, 3, 6, 73}, kNeg, kPos),
    // 2560x1600 at 119.96 (DMT 0x50)
    Dmt(552750000, {2560, 48, 32, 80}, {1600, 3, 6, 85}, kPos, kNeg),

    // CTA-861.
    // 640x480 at 59.94 (VIC 1)
    Cea(25175000, {640, 16, 96, 48}, {480, 10, 2, 33}, kNeg, kNeg),
    // 720x480 at 59.94 (VIC 2)
    Cea(27000000, {720, 16, 62, 60}, {480, 9, 6, 30}, kNeg, kNeg),
    // 1280x720 at 60 (VIC 4)
    Cea(74250000, {1280, 110, 40, 220}, {720, 5, 5, 20}, kPos, kPos),
    // 1920x1080i at 60 (VIC 5)
    CeaI(74250000, {1920, 88, 44, 148}, {540, 2, 5, 15}, kPos, kPos),
    // 720x480i at 59.94 (VIC 6)
    CeaI(13500000, {720, 19, 62, 57}, {240, 4, 3, 15}, kNeg, kNeg),
    // 720x240 at 60.05, 262 lines (VIC 8)
    Cea(13500000, {720, 19, 62, 57}, {240, 4, 3, 15}, kNeg, kNeg),
    // 720x240 at 59.83, 263 lines (VIC 8)
    Cea(13500000, {720, 19, 62, 57}, {240, 5, 3, 15}, kNeg, kNeg),
    // 1920x1080 at 60 (VIC 16)
    Cea(148500000, {1920, 88, 44, 148}, {1080, 4, 5, 36}, kPos, kPos),
    // 720x576 at 50 (VIC 17)
    Cea(27000000, {720, 12, 64, 68}, {576, 5, 5, 39}, kNeg, kNeg),
    // 1280x720 at 50 (VIC 19)
    Cea(74250000, {1280, 440, 40, 220}, {720, 5, 5, 20}, kPos, kPos),
    // 1920x1080i at 50 (VIC 20)
    CeaI(74250000, {1920, 528, 44, 148}, {540, 2, 5, 15}, kPos, kPos),
    // 720x576i at 50 (VIC 21)
    CeaI(13500000, {720, 12, 63, 69}, {288, 2, 3, 19}, kNeg, kNeg),
    // 720x288 at 50.08, 312 lines (VIC 23)
    Cea(13500000, {720, 12, 63, 69}, {288, 2, 3, 19}, kNeg, kNeg),
    // 720x288 at 49.92, 313 lines (VIC 23)
    Cea(13500000, {720, 12, 63, 69}, {288, 3, 3, 19}, kNeg, kNeg),
    // 720x288 at 49.76, 314 lines (VIC 23)
    Cea(13500000, {720, 12, 63, 69}, {288, 4, 3, 19}, kNeg, kNeg),
    // 1920x1080 at 50 (VIC 31)
    Cea(148500000, {1920, 528, 44, 148}, {1080, 4, 5, 36}, kPos, kPos),
    // 1920x1080 at 24 (VIC 32)
    Cea(74250000, {1920, 638, 44, 148}, {1080, 4, 5, 36}, kPos, kPos),
    // 1920x1080 at 25 (VIC 33)
    Cea(74250000, {1920, 528, 44, 148}, {1080, 4, 5, 36}, kPos, kPos),
    // 1920x1080 at 30 (VIC 34)
    Cea(74250000, {1920, 88, 44, 148}, {1080, 4, 5, 36}, kPos, kPos),
    // 1920x1080i at 50, 1250 lines (VIC 39): both fields have 625 lines, which the record
    // counts as 2 x 625 + 1, as the analog front end measures it
    CeaI(72000000, {1920, 32, 168, 184}, {540, 23, 5, 57}, kPos, kNeg),
    // 1920x1080i at 100 (VIC 40)
    CeaI(148500000, {1920, 528, 44, 148}, {540, 2, 5, 15}, kPos, kPos),
    // 1280x720 at 100 (VIC 41)
    Cea(148500000, {1280, 440, 40, 220}, {720, 5, 5, 20}, kPos, kPos),
    // 720x576 at 100 (VIC 42)
    Cea(54000000, {720, 12, 64, 68}, {576, 5, 5, 39}, kNeg, kNeg),
    // 720x576i at 100 (VIC 44)
    CeaI(27000000, {720, 12, 63, 69}, {288, 2, 3, 19}, kNeg, kNeg),
    // 1920x1080i at 120 (VIC 46)
    CeaI(148500000, {1920, 88, 44, 148}, {540, 2, 5, 15}, kPos, kPos),
    // 1280x720 at 120 (VIC 47)
    Cea(148500000, {1280, 110, 40, 220}, {720, 5, 5, 20}, kPos, kPos),
    // 720x480 at 119.88 (VIC 48)
    Cea(54000000, {720, 16, 62, 60}, {480, 9, 6, 30}, kNeg, kNeg),
    // 720x480i at 119.88 (VIC 50)
    CeaI(27000000, {720, 19, 62, 57}, {240, 4, 3, 15}, kNeg, kNeg),
    // 720x576 at 200 (VIC 52)
    Cea(108000000, {720, 12, 64, 68}, {576, 5, 5, 39}, kNeg, kNeg),
    // 720x576i at 200 (VIC 54)
    CeaI(54000000, {720, 12, 63, 69}, {288, 2, 3, 19}, kNeg, kNeg),
    // 720x480 at 239.76 (VIC 56)
    Cea(108000000, {720, 16, 62, 60}, {480, 9, 6, 30}, kNeg, kNeg),
    // 720x480i at 239.76 (VIC 58)
    CeaI(54000000, {720, 19, 62, 57}, {240, 4, 3, 15}, kNeg, kNeg),
    // 1280x720 at 24 (VIC 60)
    Cea(59400000, {1280, 1760, 40, 220}, {720, 5, 5, 20}, kPos, kPos),
    // 1280x720 at 25 (VIC 61)
    Cea(74250000, {1280, 2420, 40, 220}, {720, 5, 5, 20}, kPos, kPos),
    // 1280x720 at 30 (VIC 62)
    Cea(74250000, {1280, 1760, 40, 220}, {720, 5, 5, 20}, kPos, kPos),
    // 1920x1080 at 120 (VIC 63)
    Cea(297000000, {1920, 88, 44, 148}, {1080, 4, 5, 36}, kPos, kPos),
    // 1920x1080 at 100 (VIC 64)
    Cea(297000000, {1920, 528, 44, 148}, {1080, 4, 5, 36}, kPos, kPos),
    // 1680x720 at 24 (VIC 79)
    Cea(59400000, {1680, 1360, 40, 220}, {720, 5, 5, 20}, kPos, kPos),
    // 1680x720 at 25 (VIC 80)
    Cea(59400000, {1680, 1228, 40, 220}, {720, 5, 5, 20}, kPos, kPos),
    // 1680x720 at 30 (VIC 81)
    Cea(59400000, {1680, 700, 40, 220}, {720, 5, 5, 20}, kPos, kPos),
    // 1680x720 at 50 (VIC 82)
    Cea(82500000, {1680, 260, 40, 220}, {720, 5, 5, 20}, kPos, kPos),
    // 1680x720 at 60 (VIC 83)
    Cea(99000000, {1680, 260, 40, 220}, {720, 5, 5, 20}, kPos, kPos),
    // 1680x720 at 100 (VIC 84)
    Cea(165000000, {1680, 60, 40, 220}, {720, 5, 5, 95}, kPos, kPos),
    // 1680x720 at 120 (VIC 85)
    Cea(198000000, {1680, 60, 40, 220}, {720, 5, 5, 95}, kPos, kPos),
    // 2560x1080 at 24 (VIC 86)
    Cea(99000000, {2560, 998, 44, 148}, {1080, 4, 5, 11}, kPos, kPos),
    // 2560x1080 at 25 (VIC 87)
    Cea(90000000, {2560, 448, 44, 148}, {1080, 4, 5, 36}, kPos, kPos),
    // 2560x1080 at 30 (VIC 88)
    Cea(118800000, {2560, 768, 44, 148}, {1080, 4, 5, 36}, kPos, kPos),
    // 2560x1080 at 50 (VIC 89)
    Cea(185625000, {2560, 548, 44, 148}, {1080, 4, 5, 36}, kPos, kPos),
    // 2560x1080 at 60 (VIC 90)
    Cea(198000000, {2560, 248, 44, 148}, {1080, 4, 5, 11}, kPos, kPos),
    // 2560x1080 at 100 (VIC 91)
    Cea(371250000, {2560, 218, 44, 148}, {1080, 4, 5, 161}, kPos, kPos),
    // 2560x1080 at 120 (VIC 92)
    Cea(495000000, {2560, 548, 44, 148}, {1080, 4, 5, 161}, kPos, kPos),
    // 3840x2160 at 24 (VIC 93)
    Cea(297000000, {3840, 1276, 88, 296}, {2160, 8, 10, 72}, kPos, kPos),
    // 3840x2160 at 25 (VIC 94)
    Cea(297000000, {3840, 1056, 88, 296}, {2160, 8, 10, 72}, kPos, kPos),
    // 3840x2160 at 30 (VIC 95)
    Cea(297000000, {3840, 176, 88, 296}, {2160, 8, 10, 72}, kPos, kPos),
    // 3840x2160 at 50 (VIC 96)
    Cea(594000000, {3840, 1056, 88, 296}, {2160, 8, 10, 72}, kPos, kPos),
    // 3840x2160 at 60 (VIC 97)
    Cea(594000000, {3840, 176, 88, 296}, {2160, 8, 10, 72}, kPos, kPos),
    // 4096x2160 at 24 (VIC 98)
    Cea(297000000, {4096, 1020, 88, 296}, {2160, 8, 10, 72}, kPos, kPos),
    // 4096x2160 at 25 (VIC 99)
    Cea(297000000, {4096, 968, 88, 128}, {2160, 8, 10, 72}, kPos, kPos),
    // 4096x2160 at 30 (VIC 100)
    Cea(297000000, {4096, 88, 88, 128}, {2160, 8, 10, 72}, kPos, kPos),
    // 4096x2160 at 50 (VIC 101)
    Cea(594000000, {4096, 968, 88, 128}, {2160, 8, 10, 72}, kPos, kPos),
    // 4096x2160 at 60 (VIC 102)
    Cea(594000000, {4096, 88, 88, 128}, {2160, 8, 10, 72}, kPos, kPos),
};

const CustomResolution kGeneratedResolutions[kGeneratedResolutionCount] = {
    {320, 200},   {320, 240},   {512, 384},   {640, 350},   {640, 400},   {640, 480},
    {720, 400},   {720, 480},   {720, 576},   {800, 600},   {800, 480},   {832, 624},
    {848, 480},   {960, 600},   {1024, 600},  {1024, 768},  {1088, 612},  {1152, 864},
    {1280, 600},  {1280, 720},  {1280, 768},  {1280, 800},  {1280, 960},  {1280, 1024},
    {1360, 768},  {1366, 768},  {1368, 768},  {1400, 1050}, {1440, 900},  {1600, 900},
    {1600, 1024}, {1600, 1200}, {1680, 1050}, {1792, 1344}, {1856, 1392}, {1920, 1080},
    {1920, 1200}, {1920, 1440}, {2048, 1152}, {2048, 1536}, {2560, 1440}, {3072, 768},
    {3840, 1024},
};
