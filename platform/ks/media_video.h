// Video formats, ranges and the standard video-capture property sets.
#pragma once

#include <cstddef>

#include "platform/kernel/types.h"
#include "platform/ks/format.h"
#include "platform/ks/guid.h"
#include "platform/ks/property.h"

// ---- formats ----

inline constexpr GUID KSDATAFORMAT_TYPE_VIDEO =
    GuidFromText("73646976-0000-0010-8000-00AA00389B71");
inline constexpr GUID KSDATAFORMAT_TYPE_ANALOGVIDEO =
    GuidFromText("0482DDE1-7817-11CF-8A03-00AA006ECB65");
inline constexpr GUID KSDATAFORMAT_TYPE_AUXLine21Data =
    GuidFromText("670AEA80-3A82-11D0-B79B-00AA003767A7");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_Line21_BytePair =
    GuidFromText("6E8D4A22-310C-11D0-B79A-00AA003767A7");
inline constexpr GUID KSDATAFORMAT_SPECIFIER_VIDEOINFO =
    GuidFromText("05589F80-C356-11CE-BF01-00AA0055595A");
inline constexpr GUID KSDATAFORMAT_SPECIFIER_ANALOGVIDEO =
    GuidFromText("0482DDE0-7817-11CF-8A03-00AA006ECB65");
// The RGB subtypes have a different tail, so KsFourccSubtype cannot produce them.
inline constexpr GUID MEDIASUBTYPE_RGB24 = GuidFromText("E436EB7D-524F-11CE-9F53-0020AF0BA770");
inline constexpr GUID MEDIASUBTYPE_RGB32 = GuidFromText("E436EB7E-524F-11CE-9F53-0020AF0BA770");

// A four-character code with its first character in the lowest byte.
constexpr ULONG KsFourcc(char a, char b, char c, char d) {
    // The UCHAR casts stop a character above 0x7F from sign-extending over the other bytes, and
    // widening to ULONG comes before the shift. 'Y','U','Y','2' gives 0x32595559.
    return ULONG(UCHAR(a)) | ULONG(UCHAR(b)) << 8 | ULONG(UCHAR(c)) << 16 | ULONG(UCHAR(d)) << 24;
}
// The subtype of a four-character code: the code followed by -0000-0010-8000-00AA00389B71.
constexpr GUID KsFourccSubtype(ULONG fourcc) {
    // Only the first field varies: 0x32595559 becomes 32595559-0000-0010-8000-00AA00389B71.
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

inline constexpr ULONG KS_BI_RGB = 0;
// The pixel layout is given by three ULONG colour masks after the bitmap header.
inline constexpr ULONG KS_BI_BITFIELDS = 3;

// Right and bottom are exclusive, so the width is right - left: 0 to 720 covers 720 pixels.
struct KS_RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct KS_SIZE {
    LONG cx;
    LONG cy;
};

// Lines of uncompressed RGB are padded to 4 bytes: 718 pixels of RGB24 take 2154 bytes and occupy
// 2156. Use the magnitude of biHeight for sizes, because top-down images have it negative.
struct KS_BITMAPINFOHEADER {
    ULONG biSize;
    LONG biWidth;
    LONG biHeight;  // positive: bottom-up lines; negative: top-down
    USHORT biPlanes;
    USHORT biBitCount;
    ULONG biCompression;
    ULONG biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    ULONG biClrUsed;
    ULONG biClrImportant;
};
static_assert(sizeof(KS_BITMAPINFOHEADER) == 40);

// Followed by colour masks or a palette when biSize says so.
struct KS_VIDEOINFOHEADER {
    KS_RECT rcSource;
    KS_RECT rcTarget;
    ULONG dwBitRate;
    ULONG dwBitErrorRate;
    // 25 frames per second is 400000. The two rectangles and two ULONGs before it fill 40 bytes,
    // so it is aligned without padding.
    LONGLONG AvgTimePerFrame;  // 100 ns units
    KS_BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(KS_VIDEOINFOHEADER) == 88 &&
              offsetof(KS_VIDEOINFOHEADER, AvgTimePerFrame) == 40 &&
              offsetof(KS_VIDEOINFOHEADER, bmiHeader) == 48);

// The fields up to the taps end at byte 100; 4 bytes of padding then align MinFrameInterval at
// 104. Inserting a field would move everything behind it and trip the asserts.
struct KS_VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG VideoStandard;
    KS_SIZE InputSize;
    KS_SIZE MinCroppingSize;
    KS_SIZE MaxCroppingSize;
    LONG CropGranularityX;
    LONG CropGranularityY;
    LONG CropAlignX;
    LONG CropAlignY;
    KS_SIZE MinOutputSize;
    KS_SIZE MaxOutputSize;
    // Step between output widths, counted from the minimum: 160 to 720 in steps of 80 allows 160,
    // 240 and so on up to 720.
    LONG OutputGranularityX;
    LONG OutputGranularityY;
    LONG StretchTapsX;
    LONG StretchTapsY;
    LONG ShrinkTapsX;
    LONG ShrinkTapsY;
    // The shortest interval is the highest frame rate, so the minimum here bounds the rate from
    // above.
    LONGLONG MinFrameInterval;
    LONGLONG MaxFrameInterval;
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
};
static_assert(sizeof(KS_VIDEO_STREAM_CONFIG_CAPS) == 128 &&
              offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MinOutputSize) == 60 &&
              offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval) == 104);

// The offsets add up without padding: 64 for the range and 16 for four ULONGs put ConfigCaps at
// 80, its 128 bytes put VideoInfoHeader at 208, and its 88 bytes end at 296.
struct KS_DATARANGE_VIDEO {
    KSDATARANGE DataRange;
    ULONG bFixedSizeSamples;
    ULONG bTemporalCompression;
    ULONG StreamDescriptionFlags;
    ULONG MemoryAllocationFlags;
    KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
    KS_VIDEOINFOHEADER VideoInfoHeader;
};
static_assert(sizeof(KS_DATARANGE_VIDEO) == 296 && offsetof(KS_DATARANGE_VIDEO, ConfigCaps) == 80 &&
              offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader) == 208);

// The size covers the fixed part only. A format with three colour masks behind the header is 152 +
// 12 = 164 bytes long, so sizeof is a lower bound for such a buffer.
struct KS_DATAFORMAT_VIDEOINFOHEADER {
    KSDATAFORMAT DataFormat;
    KS_VIDEOINFOHEADER VideoInfoHeader;
};
static_assert(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) == 152);

struct KS_ANALOGVIDEOINFO {
    KS_RECT rcSource;
    KS_RECT rcTarget;
    ULONG dwActiveWidth;
    ULONG dwActiveHeight;
    LONGLONG AvgTimePerFrame;
};

// The 64-byte range is followed by 48 bytes of analog information: two rectangles, two ULONGs and
// the frame time.
struct KS_DATARANGE_ANALOGVIDEO {
    KSDATARANGE DataRange;
    KS_ANALOGVIDEOINFO AnalogVideoInfo;
};
static_assert(sizeof(KS_DATARANGE_ANALOGVIDEO) == 112);

// Extended stream header of video frames (follows the KSSTREAM_HEADER).
struct KS_FRAME_INFO {
    ULONG ExtendedHeaderSize;  // sizeof(KS_FRAME_INFO)
    ULONG dwFrameFlags;
    LONGLONG PictureNumber;
    LONGLONG DropCount;
    // Handles are stored as 64-bit integers, so the layout does not depend on the pointer size.
    ULONGLONG hDirectDraw;
    ULONGLONG hSurfaceHandle;
    KS_RECT DirectDrawRect;
    LONG lSurfacePitch;
    ULONG Reserved1;
    ULONG Reserved2;
    ULONG Reserved3;
};
static_assert(sizeof(KS_FRAME_INFO) == 72 && offsetof(KS_FRAME_INFO, PictureNumber) == 8 &&
              offsetof(KS_FRAME_INFO, DropCount) == 16);

// ---- pin names ----

inline constexpr GUID PINNAME_VIDEO_CAPTURE = GuidFromText("FB6C4281-0353-11D1-905F-0000C0CC16BA");
// The same GUID under a second name; a comparison cannot tell the two apart.
inline constexpr GUID PINNAME_CAPTURE = PINNAME_VIDEO_CAPTURE;
inline constexpr GUID PINNAME_VIDEO_PREVIEW = GuidFromText("FB6C4282-0353-11D1-905F-0000C0CC16BA");
inline constexpr GUID PINNAME_VIDEO_ANALOGVIDEOIN =
    GuidFromText("FB6C4283-0353-11D1-905F-0000C0CC16BA");
inline constexpr GUID PINNAME_VIDEO_CC = GuidFromText("FB6C4289-0353-11D1-905F-0000C0CC16BA");

// ---- video proc amp ----

inline constexpr GUID PROPSETID_VIDCAP_VIDEOPROCAMP =
    GuidFromText("C6E13360-30AC-11D0-A18C-00A0C9118956");
enum : ULONG {
    KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS = 0,
    KSPROPERTY_VIDEOPROCAMP_CONTRAST = 1,
    KSPROPERTY_VIDEOPROCAMP_HUE = 2,
    KSPROPERTY_VIDEOPROCAMP_SATURATION = 3,
};
// These are bits: a control offering both modes reports 0x3 in Capabilities, while Flags holds the
// mode in use.
inline constexpr ULONG KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO = 0x1;
inline constexpr ULONG KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL = 0x2;

// The fields end at byte 36, but the 8-byte alignment of KSPROPERTY rounds the size to 40, which
// is what a sizeof check on a buffer demands.
struct KSPROPERTY_VIDEOPROCAMP_S {
    KSPROPERTY Property;
    LONG Value;
    ULONG Flags;
    ULONG Capabilities;
};
static_assert(sizeof(KSPROPERTY_VIDEOPROCAMP_S) == 40);

// ---- analog video decoder ----

inline constexpr GUID PROPSETID_VIDCAP_VIDEODECODER =
    GuidFromText("C6E13350-30AC-11D0-A18C-00A0C9118956");
enum : ULONG {
    KSPROPERTY_VIDEODECODER_CAPS = 0,
    KSPROPERTY_VIDEODECODER_STANDARD = 1,
    KSPROPERTY_VIDEODECODER_STATUS = 2,
};
// A bit for Capabilities, saying that the decoder can report SignalLocked in its status.
inline constexpr ULONG KS_VIDEODECODER_FLAGS_CAN_INDICATE_LOCKED = 0x4;

struct KSPROPERTY_VIDEODECODER_CAPS_S {
    KSPROPERTY Property;
    ULONG StandardsSupported;
    ULONG Capabilities;
    ULONG SettlingTime;
    ULONG HSyncPerVSync;
};
static_assert(sizeof(KSPROPERTY_VIDEODECODER_CAPS_S) == 40);

struct KSPROPERTY_VIDEODECODER_S {
    KSPROPERTY Property;
    ULONG Value;
};
static_assert(sizeof(KSPROPERTY_VIDEODECODER_S) == 32);

// Has the same 32 bytes as KSPROPERTY_VIDEODECODER_S, where 4 are padding. The length therefore
// cannot tell the two apart; only the property id can.
struct KSPROPERTY_VIDEODECODER_STATUS_S {
    KSPROPERTY Property;
    ULONG NumberOfLines;
    ULONG SignalLocked;
};
static_assert(sizeof(KSPROPERTY_VIDEODECODER_STATUS_S) == 32);

// ---- crossbar ----

inline constexpr GUID PROPSETID_VIDCAP_CROSSBAR =
    GuidFromText("6A2E0640-28E4-11D0-A18C-00A0C9118956");
enum : ULONG {
    KSPROPERTY_CROSSBAR_CAPS = 0,
    KSPROPERTY_CROSSBAR_PININFO = 1,
    KSPROPERTY_CROSSBAR_CAN_ROUTE = 2,
    KSPROPERTY_CROSSBAR_ROUTE = 3,
};

// Connector types as they appear in PinType. The values are explicit because the numbering jumps
// from 7 to 12.
enum : ULONG {
    KS_PhysConn_Video_Tuner = 1,
    KS_PhysConn_Video_Composite = 2,
    KS_PhysConn_Video_SVideo = 3,
    KS_PhysConn_Video_RGB = 4,
    KS_PhysConn_Video_YRYBY = 5,
    KS_PhysConn_Video_SerialDigital = 6,
    KS_PhysConn_Video_ParallelDigital = 7,
    KS_PhysConn_Video_VideoDecoder = 12,
};

// Pin indexes start at 0 separately for inputs and outputs, so 3 inputs are numbered 0 to 2.
struct KSPROPERTY_CROSSBAR_CAPS_S {
    KSPROPERTY Property;
    ULONG NumberOfInputs;
    ULONG NumberOfOutputs;
};
static_assert(sizeof(KSPROPERTY_CROSSBAR_CAPS_S) == 32);

// Direction and Index together name the pin asked about; the fields after them describe it. Four
// 4-byte fields after the 24-byte property put Medium at 40.
struct KSPROPERTY_CROSSBAR_PININFO_S {
    KSPROPERTY Property;
    KSPIN_DATAFLOW Direction;
    ULONG Index;
    ULONG PinType;
    ULONG RelatedPinIndex;
    KSPIN_MEDIUM Medium;
};
static_assert(sizeof(KSPROPERTY_CROSSBAR_PININFO_S) == 64 &&
              offsetof(KSPROPERTY_CROSSBAR_PININFO_S, Medium) == 40);

// One layout serves both CAN_ROUTE and ROUTE: the two indexes name the pair of pins, and CanRoute
// carries the answer to the query. 36 bytes of fields are padded to 40.
struct KSPROPERTY_CROSSBAR_ROUTE_S {
    KSPROPERTY Property;
    ULONG IndexInputPin;
    ULONG IndexOutputPin;
    ULONG CanRoute;
};
static_assert(sizeof(KSPROPERTY_CROSSBAR_ROUTE_S) == 40);

// ---- dropped frames ----

inline constexpr GUID PROPSETID_VIDCAP_DROPPEDFRAMES =
    GuidFromText("C6E13344-30AC-11D0-A18C-00A0C9118956");
enum : ULONG {
    KSPROPERTY_DROPPEDFRAMES_CURRENT = 0,
};

// The two 64-bit counters start at byte 24, already aligned. AverageFrameSize ends at 44, and
// padding brings the size to 48.
struct KSPROPERTY_DROPPEDFRAMES_CURRENT_S {
    KSPROPERTY Property;
    LONGLONG PictureNumber;
    LONGLONG DropCount;
    ULONG AverageFrameSize;
};
static_assert(sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S) == 48 &&
              offsetof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S, AverageFrameSize) == 40);
