/*
 * Builds, frees and narrows the descriptor that tells KS which pins and formats a video filter
 * has. BuildVideoFilterDescriptor makes the data ranges first, because the capture and preview
 * pins take their count and list from them, then appends the chosen pins and points the filter at
 * the result. The descriptor holds pointers into itself, so it must stay at one address from
 * building until FreeVideoFilterDescriptor.
 */
#include "driver/streaming/video/video_filter_descriptor.h"

#include "driver/core/support/ks_context.h"
#include "driver/streaming/video/caption_pin.h"
#include "driver/streaming/video/video_pin.h"

namespace {

const GUID kVideoFilterCategories[] = {KSCATEGORY_VIDEO, KSCATEGORY_CAPTURE};

// Only the starting framing: when a capture or preview pin opens, VideoPinContext::Initialize sets
// one that matches its picture size.
const KSALLOCATOR_FRAMING_EX kVideoFraming = KsSimpleFramingEx(
    KSMEMORY_TYPE_KERNEL_NONPAGED,
    KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY | KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY, 5, 0, 8192,
    8192);

const KSPIN_DISPATCH kAnalogVideoInDispatch = {nullptr, nullptr, &AnalogVideoInProcess, nullptr,
                                               nullptr};

const KS_DATARANGE_ANALOGVIDEO kAnalogVideoRange = {
    {sizeof(KS_DATARANGE_ANALOGVIDEO), 0, 0, 0, KSDATAFORMAT_TYPE_ANALOGVIDEO,
     KSDATAFORMAT_SUBTYPE_NONE, KSDATAFORMAT_SPECIFIER_ANALOGVIDEO},
    {}};
const PKSDATARANGE kAnalogVideoRanges[] = {const_cast<PKSDATARANGE>(&kAnalogVideoRange.DataRange)};

KSPIN_DESCRIPTOR_EX VideoStreamPin(const GUID* name, const VideoRangeSet& ranges) {
    KSPIN_DESCRIPTOR_EX pin{};
    pin.Dispatch = &kVideoPinDispatch;
    pin.AutomationTable = &kVideoPinAutomation;
    pin.PinDescriptor.DataRangesCount = ranges.rangeCount;
    pin.PinDescriptor.DataRanges = ranges.list;
    pin.PinDescriptor.DataFlow = KSPIN_DATAFLOW_OUT;
    pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_BOTH;
    pin.PinDescriptor.Category = name;
    pin.PinDescriptor.Name = name;
    // The arrival of a buffer must not start processing by itself. The mappings are what
    // DeliverFrame hands to the transfer; without them Fillable turns a buffer down.
    pin.Flags = KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING | KSPIN_FLAG_GENERATE_MAPPINGS |
                KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
    // One instance at most, since each of the two pin names has just one stream slot in the
    // filter.
    pin.InstancesPossible = 1;
    pin.InstancesNecessary = 0;
    pin.AllocatorFraming = &kVideoFraming;
    pin.IntersectHandler = &FilterContextIntersect;
    return pin;
}

KSPIN_DESCRIPTOR_EX AnalogVideoInPin(const KSPIN_MEDIUM* medium) {
    KSPIN_DESCRIPTOR_EX pin{};
    pin.Dispatch = &kAnalogVideoInDispatch;
    pin.PinDescriptor.MediumsCount = 1;
    pin.PinDescriptor.Mediums = medium;
    pin.PinDescriptor.DataRangesCount = 1;
    pin.PinDescriptor.DataRanges = kAnalogVideoRanges;
    pin.PinDescriptor.DataFlow = KSPIN_DATAFLOW_IN;
    pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_BOTH;
    pin.PinDescriptor.Category = &PINNAME_VIDEO_ANALOGVIDEOIN;
    pin.PinDescriptor.Name = &PINNAME_VIDEO_ANALOGVIDEOIN;
    pin.Flags = KSPIN_FLAG_USE_STANDARD_TRANSPORT;
    pin.InstancesPossible = 1;
    pin.InstancesNecessary = 1;
    return pin;
}

}  // namespace

NTSTATUS BuildVideoFilterDescriptor(const VideoFilterOptions& options, VideoFilterDescriptor* d) {
    NTSTATUS status = BuildVideoRanges(options.ranges, &d->ranges);
    if (!NT_SUCCESS(status))
        return status;
    d->maxOutputWidth = options.ranges.maxOutputWidth;
    d->maxOutputHeight = options.ranges.maxOutputHeight;
    d->pixelAlignment = options.ranges.pixelAlignment;
    d->medium = {kAnalogVideoMediumSet, options.mediumId, 0};

    // Pins are numbered without gaps, so a number depends on the options: with a caption pin but
    // no preview, capture is 0 and caption is 1, while previewPin stays kNoPin. With all four, the
    // analog input is 3, the last entry of the array.
    ULONG count = 0;
    d->capturePin = count;
    d->pins[count++] = VideoStreamPin(&PINNAME_VIDEO_CAPTURE, d->ranges);
    if (options.preview) {
        d->previewPin = count;
        d->pins[count++] = VideoStreamPin(&PINNAME_VIDEO_PREVIEW, d->ranges);
    }
    if (options.closedCaption) {
        d->captionPin = count;
        d->pins[count++] = CaptionPinDescriptor();
    }
    if (options.analogVideoIn) {
        d->analogVideoInPin = count;
        d->pins[count++] = AnalogVideoInPin(&d->medium);
    }

    KSFILTER_DESCRIPTOR& f = d->filter;
    f.Dispatch = options.dispatch;
    f.AutomationTable = options.automation;
    f.Version = KSFILTER_DESCRIPTOR_VERSION;
    f.Flags = 0;
    f.ReferenceGuid = &KSNAME_Filter;
    f.PinDescriptorsCount = count;
    f.PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
    f.PinDescriptors = d->pins;
    f.CategoriesCount = 2;
    f.Categories = kVideoFilterCategories;
    return STATUS_SUCCESS;
}

void FreeVideoFilterDescriptor(VideoFilterDescriptor* d) {
    // Freed before the reset, which would otherwise lose the pointers to the ranges.
    FreeVideoRanges(&d->ranges);
    *d = VideoFilterDescriptor{};
}

void LimitToFirstSize(VideoFilterDescriptor* d, bool firstSizeOnly) {
    // Only the count changes; the list stays as built. This relies on the list beginning with one
    // range per format, so that its first formatCount entries cover the formats in their first
    // size.
    const ULONG count = firstSizeOnly ? d->ranges.formatCount : d->ranges.rangeCount;
    for (ULONG pin : {d->capturePin, d->previewPin}) {
        // The preview pin is optional, and kNoPin would index far outside the array.
        if (pin != kNoPin)
            d->pins[pin].PinDescriptor.DataRangesCount = count;
    }
}
