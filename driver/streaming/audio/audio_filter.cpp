/*
 * Answers the audio filter's property requests and format intersections. The constant tables
 * declare each property with its handlers, smallest request size and value range; HandleProperty
 * admits only audio requests aimed at a node, and NodeProperty carries them out. Volume and mute
 * live in the channel's settings, not in the filter, so every read and change goes through the
 * host. Format matching is left to IntersectAudioRange.
 */
#include "driver/streaming/audio/audio_filter.h"

#include <cstring>

#include "driver/streaming/audio/audio_format.h"
#include "platform/ks/media_audio.h"
#include "platform/ks/standard_sets.h"

namespace {

bool IsSet(const KSIDENTIFIER* request) {
    return (request->Flags & KSPROPERTY_TYPE_SET) != 0;
}

// Copies bytewise, so the request's buffer need not be aligned for a LONG.
LONG ReadLong(const void* data) {
    LONG value;
    std::memcpy(&value, data, sizeof(value));
    return value;
}

// Information tells the I/O manager how many bytes of the buffer hold an answer; without it the
// caller would see an empty result.
NTSTATUS ReturnLong(PIRP irp, PVOID data, LONG value) {
    std::memcpy(data, &value, sizeof(value));
    irp->IoStatus.Information = sizeof(value);
    return STATUS_SUCCESS;
}

// ---- automation ----

constexpr KSPROPERTY_STEPPING_LONG Stepping(LONG minimum, LONG maximum, ULONG step) {
    return {step, 0, {minimum, maximum}};
}
// One range for each channel. From -90 dB to +10 dB in 0x8000 steps makes 201 positions, the same
// grid as the gain table of the audio block code.
constexpr KSPROPERTY_STEPPING_LONG kVolumeSteps[kAudioVolumeChannels] = {
    Stepping(kAudioVolumeMinimum, kAudioVolumeMaximum, kAudioVolumeStep),
    Stepping(kAudioVolumeMinimum, kAudioVolumeMaximum, kAudioVolumeStep),
    Stepping(kAudioVolumeMinimum, kAudioVolumeMaximum, kAudioVolumeStep),
    Stepping(kAudioVolumeMinimum, kAudioVolumeMaximum, kAudioVolumeStep),
    Stepping(kAudioVolumeMinimum, kAudioVolumeMaximum, kAudioVolumeStep),
    Stepping(kAudioVolumeMinimum, kAudioVolumeMaximum, kAudioVolumeStep),
    Stepping(kAudioVolumeMinimum, kAudioVolumeMaximum, kAudioVolumeStep),
    Stepping(kAudioVolumeMinimum, kAudioVolumeMaximum, kAudioVolumeStep),
};
constexpr KSPROPERTY_STEPPING_LONG kMuteSteps[kAudioVolumeChannels] = {
    Stepping(0, 1, 1), Stepping(0, 1, 1), Stepping(0, 1, 1), Stepping(0, 1, 1),
    Stepping(0, 1, 1), Stepping(0, 1, 1), Stepping(0, 1, 1), Stepping(0, 1, 1),
};
// The flag marks the eight ranges as one per channel rather than eight alternatives for a single
// value, so the count must match the length of the arrays above.
constexpr KSPROPERTY_MEMBERSHEADER kEightSteppedRanges = {
    KSPROPERTY_MEMBER_STEPPEDRANGES, sizeof(KSPROPERTY_STEPPING_LONG), kAudioVolumeChannels,
    KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL};
const KSPROPERTY_MEMBERSLIST kVolumeMembers[] = {{kEightSteppedRanges, kVolumeSteps}};
const KSPROPERTY_MEMBERSLIST kMuteMembers[] = {{kEightSteppedRanges, kMuteSteps}};
const KSPROPERTY_VALUES kVolumeValues = {{KSPROPTYPESETID_General, VT_I4, 0}, 1, kVolumeMembers};
const KSPROPERTY_VALUES kMuteValues = {{KSPROPTYPESETID_General, VT_I4, 0}, 1, kMuteMembers};

// The smallest request accepted for volume and mute. NodeProperty copies a whole
// KSNODEPROPERTY_AUDIO_CHANNEL out of the request and depends on this size.
constexpr ULONG kChannelRequest = sizeof(KSNODEPROPERTY_AUDIO_CHANNEL);
// Each entry holds the get handler, the smallest request and data sizes, the set handler and the
// values. The null set handler makes the CPU resources property read only.
const KSPROPERTY_ITEM kMuteItems[] = {
    {KSPROPERTY_AUDIO_MUTE, &FilterContextProperty, kChannelRequest, sizeof(LONG),
     &FilterContextProperty, &kMuteValues},
    {KSPROPERTY_AUDIO_CPU_RESOURCES, &FilterContextProperty, sizeof(KSNODEPROPERTY), sizeof(LONG),
     nullptr, nullptr},
};
const KSPROPERTY_ITEM kVolumeItems[] = {
    {KSPROPERTY_AUDIO_VOLUMELEVEL, &FilterContextProperty, kChannelRequest, sizeof(LONG),
     &FilterContextProperty, &kVolumeValues},
    {KSPROPERTY_AUDIO_CPU_RESOURCES, &FilterContextProperty, sizeof(KSNODEPROPERTY), sizeof(LONG),
     nullptr, nullptr},
};
// The position's size is checked by the pin, which answers a short buffer as the audio
// position property does (STATUS_INVALID_PARAMETER).
const KSPROPERTY_ITEM kPositionItems[] = {
    {KSPROPERTY_AUDIO_POSITION, &PinContextProperty, sizeof(KSPROPERTY), 0, &PinContextProperty,
     nullptr},
};
const KSPROPERTY_SET kMuteSets[] = {KsPropertySet(KSPROPSETID_Audio, kMuteItems)};
const KSPROPERTY_SET kVolumeSets[] = {KsPropertySet(KSPROPSETID_Audio, kVolumeItems)};
const KSPROPERTY_SET kPositionSets[] = {KsPropertySet(KSPROPSETID_Audio, kPositionItems)};

}  // namespace

const KSAUTOMATION_TABLE kAudioMuteNodeAutomation = KsPropertyTable(kMuteSets);
const KSAUTOMATION_TABLE kAudioVolumeNodeAutomation = KsPropertyTable(kVolumeSets);
const KSAUTOMATION_TABLE kAudioPinAutomation = KsPropertyTable(kPositionSets);

// NodeProperty uses the host without a test of its own and relies on this refusal.
NTSTATUS AudioFilterContext::Initialize(PIRP) {
    return host_ != nullptr ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS AudioFilterContext::Intersect(PIRP, PKSP_PIN, PKSDATARANGE callerRange,
                                       PKSDATARANGE ownRange, ULONG bufferSize, PVOID data,
                                       PULONG dataSize) {
    // The cast below reads fields beyond the plain KSDATARANGE, so the pin's own range must be
    // large enough to hold them.
    if (ownRange == nullptr || ownRange->FormatSize < sizeof(KSDATARANGE_AUDIO))
        return STATUS_NO_MATCH;
    return IntersectAudioRange(callerRange, reinterpret_cast<const KSDATARANGE_AUDIO*>(ownRange),
                               bufferSize, data, dataSize);
}

NTSTATUS AudioFilterContext::HandleProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    if (request == nullptr || request->Set != KSPROPSETID_Audio ||
        (request->Flags & KSPROPERTY_TYPE_TOPOLOGY) == 0) {
        return STATUS_INVALID_PARAMETER;
    }
    return NodeProperty(irp, request, data);
}

NTSTATUS AudioFilterContext::NodeProperty(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    if (data == nullptr)
        return STATUS_INVALID_PARAMETER;
    const ULONG node = KsGetNodeIdFromIrp(irp);
    // Answered before the node number is looked at, so the mute and volume nodes share this
    // branch.
    if (request->Id == KSPROPERTY_AUDIO_CPU_RESOURCES) {
        if (IsSet(request))
            return STATUS_INVALID_PARAMETER;
        return ReturnLong(irp, data, 0);
    }
    const bool volume = request->Id == KSPROPERTY_AUDIO_VOLUMELEVEL;
    if (!volume && request->Id != KSPROPERTY_AUDIO_MUTE)
        return STATUS_NOT_IMPLEMENTED;
    // Each property belongs to one node: asking the mute node for a volume fails here.
    if (node != (volume ? kAudioVolumeNode : kAudioMuteNode))
        return STATUS_INVALID_PARAMETER;

    // The runtime checked that the request holds a whole channel request.
    KSNODEPROPERTY_AUDIO_CHANNEL channelRequest;
    std::memcpy(&channelRequest, request, sizeof(channelRequest));
    const LONG channel = channelRequest.Channel;
    // The channel number in the request is signed, so both ends need a test; -1 and 8 are equally
    // unknown.
    const bool known = channel >= 0 && channel < LONG{kAudioVolumeChannels};
    ChannelSettings& settings = host_->Settings();

    // Reading an unknown channel succeeds with 0, which means 0 dB or not muted, whereas setting
    // one fails further down.
    if (!IsSet(request)) {
        if (!known)
            return ReturnLong(irp, data, 0);
        const ULONG c = static_cast<ULONG>(channel);
        // The value is copied out inside the call, so no reference to the settings is used after
        // Inspect returns.
        const LONG value = settings.Inspect([volume, c](const SettingsValues& v) {
            return volume ? v.audioVolumeDb[c] : LONG{v.audioMute[c]};
        });
        return ReturnLong(irp, data, value);
    }

    // A set changes only a channel the filter has; any other is refused rather than ignored.
    if (!known)
        return STATUS_INVALID_PARAMETER;
    const ULONG c = static_cast<ULONG>(channel);
    LONG value = ReadLong(data);
    if (volume) {
        // Out-of-range volumes are limited, not refused: +12 dB (0xC0000) becomes 0xA0000. Values
        // between two steps are kept as given; AudioGainIndex rounds them when the gain is chosen.
        value = value < kAudioVolumeMinimum   ? kAudioVolumeMinimum
                : value > kAudioVolumeMaximum ? kAudioVolumeMaximum
                                              : value;
        // A channel may have no input object; the volume is stored all the same. The input and the
        // settings get the same limited value.
        if (InputObject* input = host_->ChannelInput(channel_))
            input->SetAudioVolume(c, value);
        settings.Update([c, value](SettingsValues& v) { v.audioVolumeDb[c] = value; });
    } else {
        // Any nonzero value mutes, and a later read returns 1 for it.
        settings.Update([c, value](SettingsValues& v) { v.audioMute[c] = value != 0; });
    }
    // A set hands no data back.
    irp->IoStatus.Information = 0;
    return STATUS_SUCCESS;
}
