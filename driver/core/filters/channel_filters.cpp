#include "driver/core/filters/channel_filters.h"

#include <new>

#include "driver/control/control_filters.h"
#include "driver/control/filter_automation.h"
#include "driver/core/support/ks_context.h"
#include "driver/core/support/wide_text.h"
#include "driver/settings/filter_names.h"
#include "driver/streaming/audio/audio_filter.h"
#include "driver/streaming/crossbar/crossbar_filter.h"
#include "platform/kernel/registry.h"
#include "platform/ks/media_audio.h"
#include "platform/ks/media_video.h"

namespace {

// ---- per-channel dispatch: each slot's Create carries its channel index ----

const ChannelFilterHosts* HostsOf(KSFILTER* filter) {
    KSFILTERFACTORY* factory = filter != nullptr ? KsFilterGetParentFilterFactory(filter) : nullptr;
    return factory != nullptr ? static_cast<const ChannelFilterHosts*>(factory->Context) : nullptr;
}

template <ULONG Channel>
NTSTATUS CreateVideoFilterOf(KSFILTER* filter, PIRP irp) {
    const ChannelFilterHosts* hosts = HostsOf(filter);
    if (hosts == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    return CreateControlledVideoFilter(filter, irp, Channel, hosts->streaming, hosts->control);
}

template <ULONG Channel>
NTSTATUS CreateAudioFilterOf(KSFILTER* filter, PIRP irp) {
    const ChannelFilterHosts* hosts = HostsOf(filter);
    if (hosts == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    return CreateAudioControlFilter(filter, irp, Channel, hosts->audio, hosts->control);
}

const KSFILTER_DISPATCH kVideoFilterDispatch[kChannelSlots] = {
    {&CreateVideoFilterOf<0>, nullptr}, {&CreateVideoFilterOf<1>, nullptr},
    {&CreateVideoFilterOf<2>, nullptr}, {&CreateVideoFilterOf<3>, nullptr},
    {&CreateVideoFilterOf<4>, nullptr}, {&CreateVideoFilterOf<5>, nullptr},
    {&CreateVideoFilterOf<6>, nullptr}, {&CreateVideoFilterOf<7>, nullptr},
};

const KSFILTER_DISPATCH kAudioFilterDispatch[kChannelSlots] = {
    {&CreateAudioFilterOf<0>, nullptr}, {&CreateAudioFilterOf<1>, nullptr},
    {&CreateAudioFilterOf<2>, nullptr}, {&CreateAudioFilterOf<3>, nullptr},
    {&CreateAudioFilterOf<4>, nullptr}, {&CreateAudioFilterOf<5>, nullptr},
    {&CreateAudioFilterOf<6>, nullptr}, {&CreateAudioFilterOf<7>, nullptr},
};

// ---- audio filter ----

const GUID kAudioFilterCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
const GUID kMuteNodeName = GuidFromText("185FEDEC-9905-11D1-95A9-00C04FB925D3");
const GUID kVolumeNodeName = GuidFromText("185FEDEB-9905-11D1-95A9-00C04FB925D3");
// The bridge pin's name; on the six-channel function its first field ends in the slot + 1.
constexpr GUID kBridgePinName = GuidFromText("1CD70300-066D-457F-8C2D-0F6FC7F79CC3");

const KSNODE_DESCRIPTOR kAudioNodes[] = {
    {&kAudioMuteNodeAutomation, &KSNODETYPE_MUTE, &kMuteNodeName},
    {&kAudioVolumeNodeAutomation, &KSNODETYPE_VOLUME, &kVolumeNodeName},
};
const KSTOPOLOGY_CONNECTION kAudioConnections[] = {
    {KSFILTER_NODE, 1, 0, 1},
    {0, 0, 1, 1},
    {1, 0, KSFILTER_NODE, 0},
};

const KSDATARANGE_AUDIO kAudioRanges[] = {
    {{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
      KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
     8,
     16,
     16,
     48000,
     48000},
    {{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
      KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
     8,
     16,
     16,
     32000,
     192000},
};
const PKSDATARANGE kAudioRangeList[] = {const_cast<PKSDATARANGE>(&kAudioRanges[0].DataRange),
                                        const_cast<PKSDATARANGE>(&kAudioRanges[1].DataRange)};
const KSDATARANGE kBridgeRange = {
    sizeof(KSDATARANGE),        0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG,
    KSDATAFORMAT_SPECIFIER_NONE};
const PKSDATARANGE kBridgeRangeList[] = {const_cast<PKSDATARANGE>(&kBridgeRange)};

const KSALLOCATOR_FRAMING_EX kAudioFraming = KsSimpleFramingEx(
    KSMEMORY_TYPE_KERNEL_NONPAGED, KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY, 25, 0, 8192, 8192);

void BuildAudioFilterDescriptor(AudioFilterDescriptor* d, ULONG slot, bool multiChannel,
                                ULONG boardClass) {
    KSPIN_DESCRIPTOR_EX& capture = d->pins[0];
    capture.Dispatch = &kAudioPinDispatch;
    capture.AutomationTable = &kAudioPinAutomation;
    capture.PinDescriptor.DataRangesCount = 2;
    capture.PinDescriptor.DataRanges = kAudioRangeList;
    capture.PinDescriptor.DataFlow = KSPIN_DATAFLOW_OUT;
    capture.PinDescriptor.Communication = KSPIN_COMMUNICATION_SINK;
    capture.PinDescriptor.Category = &PINNAME_CAPTURE;
    capture.PinDescriptor.Name = &PINNAME_CAPTURE;
    capture.Flags = KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
    capture.InstancesPossible = 1;
    capture.InstancesNecessary = 1;
    capture.AllocatorFraming = &kAudioFraming;
    capture.IntersectHandler = &FilterContextIntersect;

    d->bridgeName = kBridgePinName;
    if (multiChannel)
        d->bridgeName.Data1 += slot + 1;
    KSPIN_DESCRIPTOR_EX& bridge = d->pins[1];
    bridge.PinDescriptor.DataRangesCount = 1;
    bridge.PinDescriptor.DataRanges = kBridgeRangeList;
    bridge.PinDescriptor.DataFlow = KSPIN_DATAFLOW_IN;
    bridge.PinDescriptor.Communication = KSPIN_COMMUNICATION_NONE;
    bridge.PinDescriptor.Category = &KSNODETYPE_LINE_CONNECTOR;
    bridge.PinDescriptor.Name = &d->bridgeName;
    bridge.Flags = KSPIN_FLAG_FIXED_FORMAT | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
    bridge.InstancesPossible = 1;
    bridge.InstancesNecessary = 0;

    KSFILTER_DESCRIPTOR& f = d->filter;
    f.Dispatch = &kAudioFilterDispatch[slot];
    f.AutomationTable = AudioAutomationTable(boardClass);
    f.Version = KSFILTER_DESCRIPTOR_VERSION;
    f.ReferenceGuid = &KSNAME_Filter;
    f.PinDescriptorsCount = 2;
    f.PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
    f.PinDescriptors = d->pins;
    f.CategoriesCount = 2;
    f.Categories = kAudioFilterCategories;
    f.NodeDescriptorsCount = 2;
    f.NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
    f.NodeDescriptors = kAudioNodes;
    f.ConnectionsCount = 3;
    f.Connections = kAudioConnections;
}

// ---- crossbar ----

// One dispatch for every channel's crossbar: its factory's context names the device.
NTSTATUS CreateCrossbarFilterOf(KSFILTER* filter, PIRP irp) {
    const ChannelFilterHosts* hosts = HostsOf(filter);
    if (hosts == nullptr)
        return STATUS_INVALID_DEVICE_STATE;
    return CreateCrossbarFilter(filter, irp, hosts->control, hosts->instance);
}
const KSFILTER_DISPATCH kCrossbarDispatch = {&CreateCrossbarFilterOf, nullptr};

const KSPIN_MEDIUM kCrossbarInputMedium = {kCrossbarInputMediumSet, 0, 0};
const KSPIN_MEDIUM kCrossbarOutputMedium = {kAnalogVideoMediumSet, 0, 0};
const GUID kCrossbarCategories[] = {KSCATEGORY_CROSSBAR};

constexpr KSPIN_DESCRIPTOR_EX CrossbarPin(KSPIN_DATAFLOW flow, const KSPIN_MEDIUM* medium) {
    KSPIN_DESCRIPTOR_EX pin{};
    pin.PinDescriptor.MediumsCount = 1;
    pin.PinDescriptor.Mediums = medium;
    pin.PinDescriptor.DataFlow = flow;
    pin.PinDescriptor.Communication = KSPIN_COMMUNICATION_BOTH;
    pin.Flags =
        KSPIN_FLAG_DO_NOT_USE_STANDARD_TRANSPORT | KSPIN_FLAG_FRAMES_NOT_REQUIRED_FOR_PROCESSING;
    pin.InstancesPossible = 1;
    return pin;
}
const KSPIN_DESCRIPTOR_EX kCrossbarPins[] = {
    CrossbarPin(KSPIN_DATAFLOW_IN, &kCrossbarInputMedium),
    CrossbarPin(KSPIN_DATAFLOW_IN, &kCrossbarInputMedium),
    CrossbarPin(KSPIN_DATAFLOW_OUT, &kCrossbarOutputMedium),
};
const KSFILTER_DESCRIPTOR kCrossbarDescriptor = {
    &kCrossbarDispatch,
    CrossbarAutomationTable(),
    KSFILTER_DESCRIPTOR_VERSION,
    0,
    &KSNAME_Filter,
    3,
    sizeof(KSPIN_DESCRIPTOR_EX),
    kCrossbarPins,
    1,
    kCrossbarCategories,
    0,
    sizeof(KSNODE_DESCRIPTOR),
    nullptr,
    0,
    nullptr,
    nullptr,
};

// ---- helpers ----

KSDEVICE_HEADER DeviceHeaderOf(KSDEVICE* ks) {
    return *static_cast<KSDEVICE_HEADER*>(ks->FunctionalDeviceObject->DeviceExtension);
}

// "Video" or "Video<n>" into `buffer`.
void ReferenceString(PCWSTR base, bool numbered, ULONG number, WCHAR (&buffer)[32]) {
    ULONG i = 0;
    for (; base[i] != 0 && i < 24; ++i)
        buffer[i] = base[i];
    if (numbered) {
        WCHAR digits[12];
        ULONG n = 0;
        do {
            digits[n++] = static_cast<WCHAR>(u'0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (n > 0)
            buffer[i++] = digits[--n];
    }
    buffer[i] = 0;
}

NTSTATUS WriteFriendlyName(PCWSTR link, PCWSTR name) {
    UNICODE_STRING linkString;
    NTSTATUS status = InitCountedString(&linkString, link);
    if (!NT_SUCCESS(status))
        return status;
    HANDLE key = nullptr;
    status = IoOpenDeviceInterfaceRegistryKey(&linkString, 0x2001F, &key);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, u"FriendlyName");
    const SIZE_T characters = WideLength(name, kFilterNameCharacters);
    status = ZwSetValueKey(key, &valueName, 0, REG_SZ, const_cast<PWSTR>(name),
                           static_cast<ULONG>((characters + 1) * sizeof(WCHAR)));
    ZwClose(key);
    return status;
}

}  // namespace

NTSTATUS CreateChannelFilters(const FilterPublisher& device, InputObject* channel0Input,
                              ChannelFilterSet** result) {
    struct Options {
        bool crossbar, preview, allSizes;
        LONG maxOutWidth, maxOutHeight;
    };
    const Options options = device.settings.Inspect([](const SettingsValues& v) {
        return Options{v.enableXBar, v.enablePreview, v.dimensionList, v.maxOutWidth,
                       v.maxOutHeight};
    });
    const BoardInfo& board = device.board;
    const ChannelFilterNeeds needs = FilterNeedsOf(channel0Input, options.crossbar);
    LONG maxWidth = board.maxOutputWidth;
    LONG maxHeight = board.maxOutputHeight;
    if (options.maxOutWidth > 0 && options.maxOutWidth < maxWidth)
        maxWidth = options.maxOutWidth;
    if (options.maxOutHeight > 0 && options.maxOutHeight < maxHeight)
        maxHeight = options.maxOutHeight;
    if (board.channelCount < 1)
        return STATUS_SUCCESS;
    const ULONG channels =
        board.channelCount > LONG{kChannelSlots} ? kChannelSlots : ULONG(board.channelCount);

    auto* set = new (NonPagedPoolNx, kDriverPoolTag) ChannelFilterSet;
    if (set == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    *result = set;
    set->hosts = {device.streaming, device.control, device.instance, device.audio};

    KSDEVICE* ks = device.ks;
    const bool numbered = board.multiChannelDevice;
    NTSTATUS status = STATUS_SUCCESS;
    for (ULONG c = 0; c < channels && NT_SUCCESS(status); ++c) {
        VideoFilterOptions video;
        video.dispatch = &kVideoFilterDispatch[c];
        video.automation = VideoAutomationTable(board.boardClass);
        video.preview = options.preview;
        video.closedCaption = needs.closedCaption;
        video.analogVideoIn = needs.crossbar;
        video.mediumId = device.instance;
        video.ranges = {maxWidth, maxHeight, board.pixelAlignment, board.firmwareVersion,
                        options.allSizes};
        status = BuildVideoFilterDescriptor(video, &set->video[c]);
        if (!NT_SUCCESS(status))
            break;
        BuildAudioFilterDescriptor(&set->audio[c], c, numbered, board.boardClass);

        WCHAR reference[32];
        KsAcquireDevice(ks);
        ReferenceString(u"Audio", numbered, c + 1, reference);
        status = KsCreateFilterFactory(ks->FunctionalDeviceObject, &set->audio[c].filter, reference,
                                       nullptr, 0, nullptr, nullptr, &set->audioFactory[c]);
        // The capture filters reach the device through their factories.
        if (NT_SUCCESS(status))
            set->audioFactory[c]->Context = &set->hosts;
        if (NT_SUCCESS(status)) {
            ReferenceString(u"Video", numbered, c + 1, reference);
            status =
                KsCreateFilterFactory(ks->FunctionalDeviceObject, &set->video[c].filter, reference,
                                      nullptr, 0, nullptr, nullptr, &set->videoFactory[c]);
            if (NT_SUCCESS(status))
                set->videoFactory[c]->Context = &set->hosts;
        }
        if (NT_SUCCESS(status)) {
            // Applications reading the cached data see one size per format; a live pin
            // offers every size.
            LimitToFirstSize(&set->video[c], true);
            status = KsFilterFactoryUpdateCacheData(set->videoFactory[c], &set->video[c].filter);
            LimitToFirstSize(&set->video[c], false);
        }
        if (NT_SUCCESS(status) && needs.crossbar) {
            ReferenceString(u"Crossbar", numbered, c + 1, reference);
            status = KsCreateFilterFactory(ks->FunctionalDeviceObject, &kCrossbarDescriptor,
                                           reference, nullptr, KSCREATE_ITEM_FREEONSTOP, nullptr,
                                           nullptr, &set->crossbarFactory[c]);
            if (NT_SUCCESS(status)) {
                set->crossbarFactory[c]->Context = &set->hosts;
                status = KsFilterFactoryUpdateCacheData(set->crossbarFactory[c], nullptr);
            }
            if (NT_SUCCESS(status)) {
                const BOOLEAN directions[3] = {FALSE, FALSE, TRUE};
                const KSPIN_MEDIUM mediums[3] = {
                    {kCrossbarInputMediumSet, device.instance, 0},
                    {kCrossbarInputMediumSet, device.instance, 0},
                    {kAnalogVideoMediumSet, device.instance, 0},
                };
                status =
                    KsRegisterFilterWithNoKSPins(ks->PhysicalDeviceObject, &KSCATEGORY_CROSSBAR, 3,
                                                 directions, mediums, nullptr);
            }
        }
        KsReleaseDevice(ks);
        if (NT_SUCCESS(status)) {
            // The filters work under system-given names when naming fails.
            for (const GUID* category :
                 {&KSCATEGORY_CAPTURE, &KSCATEGORY_VIDEO, &KSCATEGORY_AUDIO, &KSCATEGORY_CROSSBAR})
                RegisterInterfaceNames(device, c, *category);
        }
    }
    if (!NT_SUCCESS(status))
        FreeChannelFilters(device, result);
    return status;
}

NTSTATUS RegisterInterfaceNames(const FilterPublisher& device, ULONG channel,
                                const GUID& category) {
    KSDEVICE* ks = device.ks;
    PWSTR links = nullptr;
    if (!NT_SUCCESS(IoGetDeviceInterfaces(&category, ks->PhysicalDeviceObject,
                                          DEVICE_INTERFACE_INCLUDE_NONACTIVE, &links)) ||
        links == nullptr) {
        return STATUS_SUCCESS;
    }
    if (links[0] == 0) {
        ExFreePool(links);
        return STATUS_SUCCESS;
    }
    const BoardInfo& board = device.board;
    const bool numbered = board.multiChannelDevice;
    struct Kind {
        PCWSTR base;
        PCWSTR link = nullptr;
        WCHAR nameTemplate[kFilterNameCharacters] = {};
    };
    Kind kinds[3] = {{u"\\Video"}, {u"\\Audio"}, {u"\\Crossbar"}};
    device.settings.Inspect([&kinds](const SettingsValues& v) {
        for (ULONG i = 0; i < kFilterNameCharacters; ++i) {
            kinds[0].nameTemplate[i] = v.videoFilterName[i];
            kinds[1].nameTemplate[i] = v.audioFilterName[i];
            kinds[2].nameTemplate[i] = v.xbarFilterName[i];
        }
        return 0;
    });
    for (Kind& kind : kinds) {
        kind.nameTemplate[kFilterNameCharacters - 1] = 0;
        WCHAR pattern[32];
        ReferenceString(kind.base, numbered, channel + 1, pattern);
        for (PCWSTR link = links; *link != 0; link += WideLength(link, kMaxCountedCharacters) + 1) {
            if (FindInsensitive(link, pattern) >= 0) {
                kind.link = link;
                break;
            }
        }
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (kinds[0].link == nullptr && kinds[1].link == nullptr && kinds[2].link == nullptr) {
        status = STATUS_UNSUCCESSFUL;
    } else {
        const ULONG channelNumber = numbered ? channel + 1 : board.channelIndex;
        for (const Kind& kind : kinds) {
            if (kind.link == nullptr)
                continue;
            WCHAR name[kFilterNameCharacters];
            status = ExpandFilterName(kind.nameTemplate, board.boardIndex, channelNumber,
                                      board.modelNameWide, name, kFilterNameCharacters);
            if (NT_SUCCESS(status))
                status = WriteFriendlyName(kind.link, name);
            if (!NT_SUCCESS(status))
                break;
        }
    }
    ExFreePool(links);
    return status;
}

void FreeChannelFilters(const FilterPublisher& device, ChannelFilterSet** result) {
    ChannelFilterSet* set = *result;
    if (set == nullptr)
        return;
    KSDEVICE* ks = device.ks;
    const KSDEVICE_HEADER header = DeviceHeaderOf(ks);
    for (ULONG c = 0; c < kChannelSlots; ++c) {
        // The crossbar goes too: after a failed start nothing else would free it.
        for (KSFILTERFACTORY** factory :
             {&set->videoFactory[c], &set->audioFactory[c], &set->crossbarFactory[c]}) {
            if (*factory != nullptr) {
                KsFreeObjectCreateItemsByContext(header, *factory);
                *factory = nullptr;
            }
        }
        FreeVideoFilterDescriptor(&set->video[c]);
    }
    PoolDelete(set, kDriverPoolTag);
    *result = nullptr;
}

void FollowChannelInput(const FilterPublisher& device, ChannelFilterSet* set, ULONG channel,
                        const InputPicture& input) {
    if (set == nullptr || channel >= kChannelSlots)
        return;
    VideoFilterDescriptor& video = set->video[channel];
    KsAcquireDevice(device.ks);
    FollowInputPicture(&video.ranges, video.maxOutputWidth, video.maxOutputHeight, input);
    KsReleaseDevice(device.ks);
}
