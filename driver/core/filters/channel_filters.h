// The filters a device publishes for each capture channel: a video capture filter, an audio
// capture filter and, when the channel has several video inputs and the crossbar is enabled, an
// analog-video crossbar. Their factories and device interfaces ("Video", "Audio", "Crossbar",
// numbered from 1 on the six-channel function) live from a successful start to the next stop.
#pragma once

#include "driver/board/models/board_info.h"
#include "driver/core/service/channel_notifier.h"
#include "driver/settings/channel_settings.h"
#include "driver/streaming/video/video_filter_descriptor.h"
#include "platform/ks/ks.h"

class ControlHost;
class InputObject;
class StreamingHost;
class AudioHost;

// What publishing a device's filters needs of the device: its kernel-streaming object, the board,
// the channel settings, its instance number (the mediums' id) and the hosts its video and audio
// capture filters reach it through.
struct FilterPublisher {
    KSDEVICE* ks;
    const BoardInfo& board;
    ChannelSettings& settings;
    ULONG instance;
    StreamingHost* streaming;
    ControlHost* control;
    AudioHost* audio;
};

// The hosts of the channels' filters: the context of their factories. The crossbar reaches the
// device through the control host and names it by its instance number.
struct ChannelFilterHosts {
    StreamingHost* streaming = nullptr;
    ControlHost* control = nullptr;
    ULONG instance = 0;
    AudioHost* audio = nullptr;
};

struct AudioFilterDescriptor {
    KSFILTER_DESCRIPTOR filter{};
    KSPIN_DESCRIPTOR_EX pins[2]{};
    GUID bridgeName{};
};

// Everything the device holds for its channels' filters.
struct ChannelFilterSet {
    ChannelFilterHosts hosts;
    VideoFilterDescriptor video[kChannelSlots];
    AudioFilterDescriptor audio[kChannelSlots];
    KSFILTERFACTORY* videoFactory[kChannelSlots] = {};
    KSFILTERFACTORY* audioFactory[kChannelSlots] = {};
    KSFILTERFACTORY* crossbarFactory[kChannelSlots] = {};
};

// What channel 0's inputs ask of the filters.
struct ChannelFilterNeeds {
    bool crossbar = false;       // two or more video inputs and EnableXBar
    bool closedCaption = false;  // an input that can carry captions (SDI, composite, S-Video)
};
// `input` may be null (no input object): then neither is wanted.
ChannelFilterNeeds FilterNeedsOf(InputObject* input, bool enableCrossbar);

// Builds the descriptors and factories of every channel; on failure frees what was made. The
// set is allocated into `*set`.
NTSTATUS CreateChannelFilters(const FilterPublisher& device, InputObject* channel0Input,
                              ChannelFilterSet** set);
// Writes the friendly names of channel `channel`'s interfaces of one category.
NTSTATUS RegisterInterfaceNames(const FilterPublisher& device, ULONG channel, const GUID& category);
// Frees every factory's create items and the descriptors' data ranges; tolerates a partial set.
void FreeChannelFilters(const FilterPublisher& device, ChannelFilterSet** set);

// Rewrites the first-size data ranges of a channel's video filter to the input's picture, under
// the device lock (called when the channel's input locks).
void FollowChannelInput(const FilterPublisher& device, ChannelFilterSet* set, ULONG channel,
                        const InputPicture& input);
