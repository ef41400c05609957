// The CTA-861 video formats by VIC.
// Formats sent with mandatory pixel repetition (VIC 6 to 9, 21 to 24, 44, 45, 50, 51, 54, 55, 58,
// 59) are stored without it: 720 pixels. Formats whose repetition is optional (the 1440- and
// 2880-pixel ones) are stored at their width as sent without repetition.
// The frame period is that of the format's first line count: 262 lines for VIC 8, 9, 12, 13;
// 312 for VIC 23, 24, 27, 28.
#include "driver/input/timing/cta861_formats.h"

namespace {

constexpr Cta861Aspect kAspect4x3{4, 3};
constexpr Cta861Aspect kAspect16x9{16, 9};
constexpr Cta861Aspect kAspect64x27{64, 27};
constexpr Cta861Aspect kAspect256x135{256, 135};

constexpr Cta861Format Progressive(USHORT width, USHORT height, Cta861Aspect aspect, ULONG period) {
    return Cta861Format{width, height, 0, aspect, period};
}
constexpr Cta861Format Interlaced(USHORT width, USHORT height, Cta861Aspect aspect, ULONG period) {
    return Cta861Format{width, height, 1, aspect, period};
}

constexpr Cta861Format kFormats[kCta861LastVic] = {
    Progressive(640, 480, kAspect4x3, 166832),        // VIC 1
    Progressive(720, 480, kAspect4x3, 166833),        // VIC 2
    Progressive(720, 480, kAspect16x9, 166833),       // VIC 3
    Progressive(1280, 720, kAspect16x9, 166667),      // VIC 4
    Interlaced(1920, 1080, kAspect16x9, 333333),      // VIC 5
    Interlaced(720, 480, kAspect4x3, 333667),         // VIC 6
    Interlaced(720, 480, kAspect16x9, 333667),        // VIC 7
    Progressive(720, 240, kAspect4x3, 166516),        // VIC 8
    Progressive(720, 240, kAspect16x9, 166516),       // VIC 9
    Interlaced(2880, 480, kAspect4x3, 333667),        // VIC 10
    Interlaced(2880, 480, kAspect16x9, 333667),       // VIC 11
    Progressive(2880, 240, kAspect4x3, 166516),       // VIC 12
    Progressive(2880, 240, kAspect16x9, 166516),      // VIC 13
    Progressive(1440, 480, kAspect4x3, 166833),       // VIC 14
    Progressive(1440, 480, kAspect16x9, 166833),      // VIC 15
    Progressive(1920, 1080, kAspect16x9, 166667),     // VIC 16
    Progressive(720, 576, kAspect4x3, 200000),        // VIC 17
    Progressive(720, 576, kAspect16x9, 200000),       // VIC 18
    Progressive(1280, 720, kAspect16x9, 200000),      // VIC 19
    Interlaced(1920, 1080, kAspect16x9, 400000),      // VIC 20
    Interlaced(720, 576, kAspect4x3, 400000),         // VIC 21
    Interlaced(720, 576, kAspect16x9, 400000),        // VIC 22
    Progressive(720, 288, kAspect4x3, 199680),        // VIC 23
    Progressive(720, 288, kAspect16x9, 199680),       // VIC 24
    Interlaced(2880, 576, kAspect4x3, 400000),        // VIC 25
    Interlaced(2880, 576, kAspect16x9, 400000),       // VIC 26
    Progressive(2880, 288, kAspect4x3, 199680),       // VIC 27
    Progressive(2880, 288, kAspect16x9, 199680),      // VIC 28
    Progressive(1440, 576, kAspect4x3, 200000),       // VIC 29
    Progressive(1440, 576, kAspect16x9, 200000),      // VIC 30
    Progressive(1920, 1080, kAspect16x9, 200000),     // VIC 31
    Progressive(1920, 1080, kAspect16x9, 416667),     // VIC 32
    Progressive(1920, 1080, kAspect16x9, 400000),     // VIC 33
    Progressive(1920, 1080, kAspect16x9, 333333),     // VIC 34
    Progressive(2880, 480, kAspect4x3, 166833),       // VIC 35
    Progressive(2880, 480, kAspect16x9, 166833),      // VIC 36
    Progressive(2880, 576, kAspect4x3, 200000),       // VIC 37
    Progressive(2880, 576, kAspect16x9, 200000),      // VIC 38
    Interlaced(1920, 1080, kAspect16x9, 400000),      // VIC 39
    Interlaced(1920, 1080, kAspect16x9, 200000),      // VIC 40
    Progressive(1280, 720, kAspect16x9, 100000),      // VIC 41
    Progressive(720, 576, kAspect4x3, 100000),        // VIC 42
    Progressive(720, 576, kAspect16x9, 100000),       // VIC 43
    Interlaced(720, 576, kAspect4x3, 200000),         // VIC 44
    Interlaced(720, 576, kAspect16x9, 200000),        // VIC 45
    Interlaced(1920, 1080, kAspect16x9, 166667),      // VIC 46
    Progressive(1280, 720, kAspect16x9, 83333),       // VIC 47
    Progressive(720, 480, kAspect4x3, 83417),         // VIC 48
    Progressive(720, 480, kAspect16x9, 83417),        // VIC 49
    Interlaced(720, 480, kAspect4x3, 166833),         // VIC 50
    Interlaced(720, 480, kAspect16x9, 166833),        // VIC 51
    Progressive(720, 576, kAspect4x3, 50000),         // VIC 52
    Progressive(720, 576, kAspect16x9, 50000),        // VIC 53
    Interlaced(720, 576, kAspect4x3, 100000),         // VIC 54
    Interlaced(720, 576, kAspect16x9, 100000),        // VIC 55
    Progressive(720, 480, kAspect4x3, 41708),         // VIC 56
    Progressive(720, 480, kAspect16x9, 41708),        // VIC 57
    Interlaced(720, 480, kAspect4x3, 83417),          // VIC 58
    Interlaced(720, 480, kAspect16x9, 83417),         // VIC 59
    Progressive(1280, 720, kAspect16x9, 416667),      // VIC 60
    Progressive(1280, 720, kAspect16x9, 400000),      // VIC 61
    Progressive(1280, 720, kAspect16x9, 333333),      // VIC 62
    Progressive(1920, 1080, kAspect16x9, 83333),      // VIC 63
    Progressive(1920, 1080, kAspect16x9, 100000),     // VIC 64
    Progressive(1280, 720, kAspect64x27, 416667),     // VIC 65
    Progressive(1280, 720, kAspect64x27, 400000),     // VIC 66
    Progressive(1280, 720, kAspect64x27, 333333),     // VIC 67
    Progressive(1280, 720, kAspect64x27, 200000),     // VIC 68
    Progressive(1280, 720, kAspect64x27, 166667),     // VIC 69
    Progressive(1280, 720, kAspect64x27, 100000),     // VIC 70
    Progressive(1280, 720, kAspect64x27, 83333),      // VIC 71
    Progressive(1920, 1080, kAspect64x27, 416667),    // VIC 72
    Progressive(1920, 1080, kAspect64x27, 400000),    // VIC 73
    Progressive(1920, 1080, kAspect64x27, 333333),    // VIC 74
    Progressive(1920, 1080, kAspect64x27, 200000),    // VIC 75
    Progressive(1920, 1080, kAspect64x27, 166667),    // VIC 76
    Progressive(1920, 1080, kAspect64x27, 100000),    // VIC 77
    Progressive(1920, 1080, kAspect64x27, 83333),     // VIC 78
    Progressive(1680, 720, kAspect64x27, 416667),     // VIC 79
    Progressive(1680, 720, kAspect64x27, 400000),     // VIC 80
    Progressive(1680, 720, kAspect64x27, 333333),     // VIC 81
    Progressive(1680, 720, kAspect64x27, 200000),     // VIC 82
    Progressive(1680, 720, kAspect64x27, 166667),     // VIC 83
    Progressive(1680, 720, kAspect64x27, 100000),     // VIC 84
    Progressive(1680, 720, kAspect64x27, 83333),      // VIC 85
    Progressive(2560, 1080, kAspect64x27, 416667),    // VIC 86
    Progressive(2560, 1080, kAspect64x27, 400000),    // VIC 87
    Progressive(2560, 1080, kAspect64x27, 333333),    // VIC 88
    Progressive(2560, 1080, kAspect64x27, 200000),    // VIC 89
    Progressive(2560, 1080, kAspect64x27, 166667),    // VIC 90
    Progressive(2560, 1080, kAspect64x27, 100000),    // VIC 91
    Progressive(2560, 1080, kAspect64x27, 83333),     // VIC 92
    Progressive(3840, 2160, kAspect16x9, 416667),     // VIC 93
    Progressive(3840, 2160, kAspect16x9, 400000),     // VIC 94
    Progressive(3840, 2160, kAspect16x9, 333333),     // VIC 95
    Progressive(3840, 2160, kAspect16x9, 200000),     // VIC 96
    Progressive(3840, 2160, kAspect16x9, 166667),     // VIC 97
    Progressive(4096, 2160, kAspect256x135, 416667),  // VIC 98
    Progressive(4096, 2160, kAspect256x135, 400000),  // VIC 99
    Progressive(4096, 2160, kAspect256x135, 333333),  // VIC 100
    Progressive(4096, 2160, kAspect256x135, 200000),  // VIC 101
    Progressive(4096, 2160, kAspect256x135, 166667),  // VIC 102
    Progressive(3840, 2160, kAspect64x27, 416667),    // VIC 103
    Progressive(3840, 2160, kAspect64x27, 400000),    // VIC 104
    Progressive(3840, 2160, kAspect64x27, 333333),    // VIC 105
    Progressive(3840, 2160, kAspect64x27, 200000),    // VIC 106
    Progressive(3840, 2160, kAspect64x27, 166667),    // VIC 107
};

}  // namespace

const Cta861Format* FindCta861Format(ULONG vic) {
    if (vic < 1 || vic > kCta861LastVic)
        return nullptr;
    return &kFormats[vic - 1];
}
