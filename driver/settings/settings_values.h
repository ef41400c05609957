// The values of one channel's settings record: what an administrator may preset in the registry
// and what the user changes through properties. Plain data; ChannelSettings guards it. The
// defaults and limits of each value are in the catalogue (settings_catalogue.cpp).
#pragma once

#include "driver/input/edid/default_edids.h"
#include "driver/input/status/input_status.h"  // kAudioVolumeChannels
#include "platform/kernel/types.h"
#include "shared/stream_settings.h"

// "MaxOutWidth" / "MaxOutHeight" when the output size is not capped.
inline constexpr LONG kNoOutputLimit = -1;
// Filter name templates hold at most 63 characters and their terminator.
inline constexpr ULONG kFilterNameCharacters = 64;
inline constexpr ULONG kEdidCapacity = kDefaultEdidBytes;

// Index of a stream's presets.
enum SettingsStream : ULONG { kCaptureStream = 0, kPreviewStream = 1, kSettingsStreams = 2 };

struct StreamPreset {
    VideoProcessingSettings processing;
    OsdSettings osd;
};

struct SettingsValues {
    ULONG fanDuty = {};  // percent; 0 follows the temperature table
    bool enablePreview = {};
    ULONG timestampOffsetVideo = {};  // milliseconds
    ULONG timestampOffsetAudio = {};
    bool channelDisabled = {};
    WCHAR videoFilterName[kFilterNameCharacters] = {};
    WCHAR audioFilterName[kFilterNameCharacters] = {};
    WCHAR xbarFilterName[kFilterNameCharacters] = {};
    bool initSwitchEeprom = {};  // read only
    bool dimensionList = {};
    LONG maxOutWidth = {};
    LONG maxOutHeight = {};
    bool topFieldFirst = {};
    bool enableXBar = {};
    bool enableHdcp = {};  // read only: a change lasts until the device restarts
    bool enableGpuTilingDetection = {};
    ULONG lowLatencyStripeHeight = {};
    ULONG edidMode = {};
    bool enableHpSyncMeter = {};
    ULONG frameDurationChangeThreshold = {};  // 100 ns units
    ULONG videoSyncSliceLevel = {};
    bool inputSourceScan = {};
    ULONG inputSourceScanPeriod = {};        // milliseconds
    ULONG inputSourceScanKeepDuration = {};  // milliseconds
    bool avInputSourceLink = {};
    ULONG videoInputSource = {};
    ULONG audioInputSource = {};
    ULONG vadThreshold = {};
    bool audioMute[kAudioVolumeChannels] = {};
    LONG audioVolumeDb[kAudioVolumeChannels] = {};  // dB in 16.16 fixed point
    LONG audioSampleRateAdjustment = {};
    ULONG videoInputAspectX = {};  // 0: as detected
    ULONG videoInputAspectY = {};
    ULONG videoInputColorFormat = {};
    ULONG videoInputQuantizationRange = {};
    bool autoHAlign = {};
    ULONG samplingPhase = {};
    bool autoSamplingPhaseAdjust = {};
    bool persistAmpSettings = {};
    LONG hue = {};
    LONG contrast = {};
    LONG brightness = {};
    LONG saturation = {};
    bool safeMode = {};  // read only
    ULONG timestampMode = {};

    StreamPreset presets[kSettingsStreams] = {};

    LONG defaultEdidIndex = {};  // 0..3, from the board model
    UCHAR edid[kEdidCapacity] = {};
    ULONG edidLength = {};
};
