// Every item of the control protocol's property sets: its access, the minimum property and data
// sizes that the automation tables declare, the sets that list it and who may send it. The
// driver's automation tables are built from this table and the tests check them against it.
#pragma once

#include <array>

#include "platform/kernel/types.h"
#include "platform/ks/guid.h"
#include "shared/control/property_sets.h"

namespace control {

enum CaptureSet : ULONG {
    kSetDevice = 0,
    kSetBus = 1,
    kSetHdmi = 2,
    kSetTiming = 3,
    kSetOsd = 4,
    kSetVideo = 5,
};
inline constexpr ULONG kCaptureSetCount = 6;

constexpr ULONG SetBit(CaptureSet set) {
    return 1u << set;
}

inline constexpr const GUID* kCaptureSetGuids[kCaptureSetCount] = {
    &PROPSETID_CAPTURE_DEVICE, &PROPSETID_CAPTURE_BUS, &PROPSETID_CAPTURE_HDMI,
    &PROPSETID_CAPTURE_TIMING, &PROPSETID_CAPTURE_OSD, &PROPSETID_CAPTURE_VIDEO,
};

// The set a GUID names, or false when it is none of the six.
constexpr bool FindCaptureSet(const GUID& guid, CaptureSet& set) {
    for (ULONG i = 0; i < kCaptureSetCount; ++i) {
        if (*kCaptureSetGuids[i] == guid) {
            set = static_cast<CaptureSet>(i);
            return true;
        }
    }
    return false;
}

// Access bits of an item, and of the part of it that only an administrator may use.
inline constexpr UCHAR kAccessGet = 1;
inline constexpr UCHAR kAccessSet = 2;
inline constexpr UCHAR kAccessGetSet = kAccessGet | kAccessSet;

struct CatalogueItem {
    ULONG id;
    UCHAR access;       // kAccess* the item supports
    UCHAR adminAccess;  // kAccess* refused to anyone but an administrator
    ULONG minProperty;  // bytes of the property buffer, header included
    ULONG minData;      // in the device set; see MinimumData for the subsets
    ULONG sets;         // SetBit of every set that lists the item
};

namespace detail {
inline constexpr ULONG kD = SetBit(kSetDevice);
inline constexpr ULONG kDB = kD | SetBit(kSetBus);
inline constexpr ULONG kDH = kD | SetBit(kSetHdmi);
inline constexpr ULONG kDT = kD | SetBit(kSetTiming);
inline constexpr ULONG kDV = kD | SetBit(kSetVideo);
inline constexpr ULONG kDOV = kDV | SetBit(kSetOsd);
inline constexpr UCHAR G = kAccessGet;
inline constexpr UCHAR S = kAccessSet;
inline constexpr UCHAR GS = kAccessGetSet;
inline constexpr UCHAR N = 0;
}  // namespace detail

// In automation-table order: by id, except that 73 and 74 follow 24; 75, 76 and 0x20000000
// follow 72; the diagnostic items 0x40000004 to 0x40000007 come last.
inline constexpr CatalogueItem kCatalogue[] = {
    // clang-format off
    //  id                                              access  admin  property data  sets
    {KSPROPERTY_CAPTURE_DEVICE_INFO,                    detail::G,  detail::N,  24, 224,  detail::kD},
    {KSPROPERTY_CAPTURE_PCIE_INFO,                      detail::G,  detail::N,  24, 1,    detail::kDB},
    {KSPROPERTY_CAPTURE_DIMENSION_LIMITS,               detail::G,  detail::N,  24, 12,   detail::kD},
    {KSPROPERTY_CAPTURE_RESERVED_3,                     detail::G,  detail::N,  24, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_DEVICE_INSTANCE_ID,             detail::G,  detail::N,  24, 0,    detail::kD},
    {KSPROPERTY_CAPTURE_FLASH_INFO,                     detail::G,  detail::N,  24, 16,   detail::kD},
    {KSPROPERTY_CAPTURE_FLASH_ERASE,                    detail::S,  detail::S,  24, 8,    detail::kD},
    {KSPROPERTY_CAPTURE_FLASH_DATA,                     detail::GS, detail::GS, 28, 1,    detail::kD},
    {KSPROPERTY_CAPTURE_BOARD_CONTROL,                  detail::S,  detail::S,  24, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_STOP_CONTROL_VALUE,             detail::S,  detail::S,  24, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_DEVICE_CLOCK,                   detail::GS, detail::S,  24, 8,    detail::kD},
    {KSPROPERTY_CAPTURE_CLOCK_ALARM,                    detail::S,  detail::S,  24, 8,    detail::kD},
    {KSPROPERTY_CAPTURE_TIMER_CREATE,                   detail::G,  detail::N,  32, 8,    detail::kD},
    {KSPROPERTY_CAPTURE_TIMER_DELETE,                   detail::S,  detail::N,  24, 8,    detail::kD},
    {KSPROPERTY_CAPTURE_TIMER_SCHEDULE,                 detail::S,  detail::N,  24, 16,   detail::kD},
    {KSPROPERTY_CAPTURE_NOTIFY_REGISTER,                detail::G,  detail::N,  40, 8,    detail::kD},
    {KSPROPERTY_CAPTURE_NOTIFY_UNREGISTER,              detail::S,  detail::N,  24, 8,    detail::kD},
    {KSPROPERTY_CAPTURE_NOTIFY_STATUS,                  detail::G,  detail::N,  32, 8,    detail::kD},
    {KSPROPERTY_CAPTURE_NOTIFY_MASK,                    detail::S,  detail::N,  32, 8,    detail::kD},
    {KSPROPERTY_CAPTURE_FRAME_RING_STATUS,              detail::G,  detail::N,  24, 13,   detail::kD},
    {KSPROPERTY_CAPTURE_FRAME_SLOT_INFO,                detail::G,  detail::N,  28, 64,   detail::kD},
    {KSPROPERTY_CAPTURE_DIRECT_VIDEO_OPEN,              detail::S,  detail::N,  24, 8,    detail::kD},
    {KSPROPERTY_CAPTURE_DIRECT_VIDEO_REQUEST,           detail::S,  detail::N,  24, 185,  detail::kD},
    {KSPROPERTY_CAPTURE_DIRECT_VIDEO_RESULT,            detail::G,  detail::N,  24, 26,   detail::kD},
    {KSPROPERTY_CAPTURE_DIRECT_VIDEO_CLOSE,             detail::S,  detail::N,  24, 0,    detail::kD},
    {KSPROPERTY_CAPTURE_USER_BUFFER_PIN,                detail::S,  detail::N,  24, 12,   detail::kD},
    {KSPROPERTY_CAPTURE_USER_BUFFER_UNPIN,              detail::S,  detail::N,  24, 8,    detail::kD},
    {KSPROPERTY_CAPTURE_DIRECT_AUDIO_OPEN,              detail::S,  detail::N,  24, 0,    detail::kD},
    {KSPROPERTY_CAPTURE_DIRECT_AUDIO_FRAME,             detail::G,  detail::N,  24, 6168, detail::kD},
    {KSPROPERTY_CAPTURE_DIRECT_AUDIO_CLOSE,             detail::S,  detail::N,  24, 0,    detail::kD},
    {KSPROPERTY_CAPTURE_VIDEO_INPUT_COUNT,              detail::G,  detail::N,  24, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_VIDEO_INPUTS,                   detail::G,  detail::N,  24, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_AUDIO_INPUT_COUNT,              detail::G,  detail::N,  24, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_AUDIO_INPUTS,                   detail::G,  detail::N,  24, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_INPUT_SOURCE_SCAN,              detail::GS, detail::N,  24, 1,    detail::kD},
    {KSPROPERTY_CAPTURE_INPUT_SOURCE_SCANNING,          detail::G,  detail::N,  24, 1,    detail::kD},
    {KSPROPERTY_CAPTURE_AV_INPUT_SOURCE_LINK,           detail::GS, detail::N,  24, 1,    detail::kD},
    {KSPROPERTY_CAPTURE_VIDEO_INPUT_SOURCE,             detail::GS, detail::N,  24, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_AUDIO_INPUT_SOURCE,             detail::GS, detail::N,  24, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_EDID,                           detail::GS, detail::N,  24, 0,    detail::kDH},
    {KSPROPERTY_CAPTURE_INPUT_SPECIFIC_STATUS,          detail::G,  detail::N,  24, 61,   detail::kD},
    {KSPROPERTY_CAPTURE_VIDEO_SIGNAL_STATUS,            detail::G,  detail::N,  24, 58,   detail::kD},
    {KSPROPERTY_CAPTURE_AUDIO_SIGNAL_STATUS,            detail::G,  detail::N,  24, 33,   detail::kD},
    {KSPROPERTY_CAPTURE_INFOFRAME_MASK,                 detail::G,  detail::N,  24, 4,    detail::kDH},
    {KSPROPERTY_CAPTURE_INFOFRAME,                      detail::G,  detail::N,  28, 31,   detail::kDH},
    {KSPROPERTY_CAPTURE_VIDEO_INPUT_ASPECT,             detail::GS, detail::N,  24, 8,    detail::kD},
    {KSPROPERTY_CAPTURE_VIDEO_INPUT_COLOR_FORMAT,       detail::GS, detail::N,  24, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_VIDEO_INPUT_QUANTIZATION,       detail::GS, detail::N,  24, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_CAPTURE_STREAM_STATUS,          detail::G,  detail::N,  24, 37,   detail::kDV},
    {KSPROPERTY_CAPTURE_CAPTURE_PROCESSING_PRESET,      detail::GS, detail::N,  24, 49,   detail::kDV},
    {KSPROPERTY_CAPTURE_CAPTURE_PROCESSING,             detail::GS, detail::N,  24, 49,   detail::kDV},
    {KSPROPERTY_CAPTURE_CAPTURE_OSD_PRESET,             detail::GS, detail::N,  24, 521,  detail::kDOV},
    {KSPROPERTY_CAPTURE_CAPTURE_OSD,                    detail::GS, detail::N,  24, 521,  detail::kDOV},
    {KSPROPERTY_CAPTURE_CAPTURE_OVERLAY,                detail::GS, detail::N,  24, 76,   detail::kDOV},
    {KSPROPERTY_CAPTURE_PREVIEW_STREAM_STATUS,          detail::G,  detail::N,  24, 37,   detail::kDV},
    {KSPROPERTY_CAPTURE_PREVIEW_PROCESSING_PRESET,      detail::GS, detail::N,  24, 49,   detail::kDV},
    {KSPROPERTY_CAPTURE_PREVIEW_PROCESSING,             detail::GS, detail::N,  24, 49,   detail::kDV},
    {KSPROPERTY_CAPTURE_PREVIEW_OSD_PRESET,             detail::GS, detail::N,  24, 521,  detail::kDV},
    {KSPROPERTY_CAPTURE_PREVIEW_OSD,                    detail::GS, detail::N,  24, 521,  detail::kDV},
    {KSPROPERTY_CAPTURE_PREVIEW_OVERLAY,                detail::GS, detail::N,  24, 76,   detail::kDV},
    {KSPROPERTY_CAPTURE_CORE_TEMPERATURE,               detail::G,  detail::N,  24, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_OVERLAY_IMAGE_CREATE,           detail::G,  detail::N,  28, 8,    detail::kD},
    {KSPROPERTY_CAPTURE_OVERLAY_IMAGE_ADDREF,           detail::G,  detail::N,  32, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_OVERLAY_IMAGE_RELEASE,          detail::G,  detail::N,  32, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_OVERLAY_IMAGE_UPLOAD,           detail::S,  detail::N,  24, 52,   detail::kD},
    {KSPROPERTY_CAPTURE_AUTO_H_ALIGN,                   detail::GS, detail::N,  24, 1,    detail::kDT},
    {KSPROPERTY_CAPTURE_SAMPLING_PHASE,                 detail::GS, detail::N,  24, 1,    detail::kDT},
    {KSPROPERTY_CAPTURE_AUTO_SAMPLING_PHASE_ADJUST,     detail::GS, detail::N,  24, 1,    detail::kDT},
    {KSPROPERTY_CAPTURE_SELECT_TIMING,                  detail::S,  detail::N,  24, 28,   detail::kDT},
    {KSPROPERTY_CAPTURE_PREFERRED_TIMINGS,              detail::G,  detail::N,  24, 28,   detail::kDT},
    {KSPROPERTY_CAPTURE_APPLY_CUSTOM_TIMING,            detail::S,  detail::N,  24, 27,   detail::kDT},
    {KSPROPERTY_CAPTURE_CUSTOM_TIMING_COUNT,            detail::G,  detail::N,  24, 4,    detail::kDT},
    {KSPROPERTY_CAPTURE_CUSTOM_TIMINGS,                 detail::GS, detail::N,  24, 0,    detail::kDT},
    {KSPROPERTY_CAPTURE_CUSTOM_RESOLUTION_COUNT,        detail::G,  detail::N,  24, 4,    detail::kDT},
    {KSPROPERTY_CAPTURE_CUSTOM_RESOLUTIONS,             detail::GS, detail::N,  24, 0,    detail::kDT},
    {KSPROPERTY_CAPTURE_AUX_COMMAND,                    detail::S,  detail::S,  24, 5,    detail::kD},
    {KSPROPERTY_CAPTURE_AUX_MESSAGE,                    detail::G,  detail::G,  24, 260,  detail::kD},
    {KSPROPERTY_CAPTURE_HDCP_ENABLE,                    detail::GS, detail::N,  24, 1,    detail::kD},
    {KSPROPERTY_CAPTURE_EEPROM_READ,                    detail::G,  detail::G,  28, 1,    detail::kD},
    {KSPROPERTY_CAPTURE_I2C_ACCESS,                     detail::GS, detail::GS, 30, 1,    detail::kD},
    {KSPROPERTY_CAPTURE_REGISTER,                       detail::GS, detail::GS, 28, 4,    detail::kD},
    {KSPROPERTY_CAPTURE_AUX_REGISTER,                   detail::GS, detail::GS, 30, 2,    detail::kD},
    // clang-format on
};
inline constexpr ULONG kCatalogueSize = sizeof(kCatalogue) / sizeof(kCatalogue[0]);

// A subset that declares a larger minimum data size than the device set for one of its items.
struct SetMinimum {
    CaptureSet set;
    ULONG id;
    ULONG minData;
};
inline constexpr SetMinimum kSetMinimums[] = {
    {kSetBus, KSPROPERTY_CAPTURE_PCIE_INFO, 17},
    {kSetHdmi, KSPROPERTY_CAPTURE_EDID, 1},
    {kSetTiming, KSPROPERTY_CAPTURE_PREFERRED_TIMINGS, 224},
};

constexpr const CatalogueItem* FindCatalogueItem(ULONG id) {
    for (const CatalogueItem& item : kCatalogue) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

constexpr bool SetListsItem(CaptureSet set, const CatalogueItem& item) {
    return (item.sets & SetBit(set)) != 0;
}

// The minimum data size the automation table of `set` declares for `item`.
constexpr ULONG MinimumData(CaptureSet set, const CatalogueItem& item) {
    for (const SetMinimum& m : kSetMinimums) {
        if (m.set == set && m.id == item.id)
            return m.minData;
    }
    return item.minData;
}

constexpr ULONG ItemCount(CaptureSet set) {
    ULONG count = 0;
    for (const CatalogueItem& item : kCatalogue)
        count += SetListsItem(set, item) ? 1 : 0;
    return count;
}

// Which sets a channel's filter carries. Every video filter carries the device, bus, OSD and
// video sets; boards with HDMI or DVI inputs add the HDMI set, boards with analog RGB or
// component inputs add the HDMI and the timing sets. An audio filter carries the device and bus
// sets, and the HDMI set on the same boards as the video filter. The crossbar carries none.
enum class ControlFilter { kVideo, kAudio, kCrossbar };
enum class BoardSets { kBase, kWithHdmi, kWithHdmiAndTiming };

constexpr ULONG CarriedSets(ControlFilter filter, BoardSets board) {
    ULONG sets = 0;
    switch (filter) {
        case ControlFilter::kVideo:
            sets = SetBit(kSetDevice) | SetBit(kSetBus) | SetBit(kSetOsd) | SetBit(kSetVideo);
            break;
        case ControlFilter::kAudio:
            sets = SetBit(kSetDevice) | SetBit(kSetBus);
            break;
        case ControlFilter::kCrossbar:
            return 0;
    }
    if (board != BoardSets::kBase)
        sets |= SetBit(kSetHdmi);
    if (board == BoardSets::kWithHdmiAndTiming && filter == ControlFilter::kVideo)
        sets |= SetBit(kSetTiming);
    return sets;
}

}  // namespace control
