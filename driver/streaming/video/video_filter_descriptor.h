// The run-time descriptor of a channel's video capture filter: its pins (capture, then the
// optional preview, closed-caption and analog-video-in pins), the medium that ties the
// analog-video-in pin to the crossbar, and the data ranges of the capture and preview pins.
#pragma once

#include "driver/streaming/video/video_ranges.h"
#include "platform/ks/ks.h"

inline constexpr ULONG kNoPin = 0xFFFFFFFF;
inline constexpr ULONG kVideoFilterPinSlots = 4;

// The medium set shared by the crossbar's output and the analog-video-in pin.
inline constexpr GUID kAnalogVideoMediumSet = GuidFromText("98F7602F-F0B0-4802-A9D2-14C65E283273");

struct VideoFilterOptions {
    const KSFILTER_DISPATCH* dispatch = nullptr;
    const KSAUTOMATION_TABLE* automation = nullptr;
    bool preview = false;
    bool closedCaption = false;
    bool analogVideoIn = false;  // the channel has a crossbar
    ULONG mediumId = 0;          // the device instance number
    VideoRangeParams ranges;
};

struct VideoFilterDescriptor {
    LONG maxOutputWidth = 0;
    LONG maxOutputHeight = 0;
    ULONG pixelAlignment = 1;
    KSFILTER_DESCRIPTOR filter{};
    KSPIN_DESCRIPTOR_EX pins[kVideoFilterPinSlots]{};
    KSPIN_MEDIUM medium{};
    VideoRangeSet ranges;
    ULONG capturePin = kNoPin;
    ULONG previewPin = kNoPin;
    ULONG captionPin = kNoPin;
    ULONG analogVideoInPin = kNoPin;
};

// Fills `descriptor` (which must be empty); on failure it is left empty.
NTSTATUS BuildVideoFilterDescriptor(const VideoFilterOptions& options,
                                    VideoFilterDescriptor* descriptor);
void FreeVideoFilterDescriptor(VideoFilterDescriptor* descriptor);
// Offers only the first frame size on the capture and preview pins (one range per format), or
// every range again.
void LimitToFirstSize(VideoFilterDescriptor* descriptor, bool firstSizeOnly);
