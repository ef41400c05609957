// The driver's own records that travel as property payloads agree byte for byte with the
// protocol's wire records: same size (or the leading bytes the payload carries) and the same
// offsets. Nothing to call; including the header is the check.
#pragma once

#include <cstddef>

#include "driver/input/analog/custom_timing.h"
#include "driver/input/status/input_status.h"
#include "driver/input/timing/custom_resolution.h"
#include "driver/input/timing/timing_record.h"
#include "shared/control/status_records.h"
#include "shared/control/timing_records.h"

static_assert(sizeof(control::InputSpecificStatus) <= sizeof(InputSpecificStatus));
static_assert(offsetof(control::InputSpecificStatus, inputType) ==
              offsetof(InputSpecificStatus, inputType));
static_assert(offsetof(control::InputSpecificStatus, raw) == offsetof(InputSpecificStatus, raw));
static_assert(offsetof(control::InputSpecificStatus, hdmi.timing) ==
              offsetof(InputSpecificStatus, hdmi.timing));
static_assert(offsetof(control::InputSpecificStatus, sdi.payloadPresent) ==
              offsetof(InputSpecificStatus, sdi.payloadPresent));
static_assert(offsetof(control::InputSpecificStatus, analog.triLevel) ==
              offsetof(InputSpecificStatus, analog.triLevel));
static_assert(offsetof(control::InputSpecificStatus, analog.applied) ==
              offsetof(InputSpecificStatus, analog.applied));
static_assert(offsetof(control::InputSpecificStatus, analog.aspectX) ==
              offsetof(InputSpecificStatus, analog.geometry));
static_assert(offsetof(control::InputSpecificStatus, analog.hAlignment) ==
              offsetof(InputSpecificStatus, analog.hAlignment));
static_assert(offsetof(control::InputSpecificStatus, tv.fieldRate50) ==
              offsetof(InputSpecificStatus, tv.fieldRate50));

static_assert(sizeof(control::VideoSignalStatus) == offsetof(VideoSignalStatus, inputMode));
static_assert(offsetof(control::VideoSignalStatus, interlaced) ==
              offsetof(VideoSignalStatus, interlaced));
static_assert(offsetof(control::VideoSignalStatus, frameDuration) ==
              offsetof(VideoSignalStatus, frameDuration));
static_assert(offsetof(control::VideoSignalStatus, segmented) ==
              offsetof(VideoSignalStatus, segmented));
static_assert(offsetof(control::VideoSignalStatus, frameLayout3d) ==
              offsetof(VideoSignalStatus, frameLayout3d));
static_assert(offsetof(control::VideoSignalStatus, saturation) ==
              offsetof(VideoSignalStatus, saturation));

static_assert(sizeof(control::AudioSignalStatus) == offsetof(AudioSignalStatus, localClock));
static_assert(offsetof(control::AudioSignalStatus, sampleRate) ==
              offsetof(AudioSignalStatus, sampleRate));
static_assert(offsetof(control::AudioSignalStatus, channelStatus) ==
              offsetof(AudioSignalStatus, channelStatus));

static_assert(sizeof(control::CustomTiming) == sizeof(CustomTiming));
static_assert(offsetof(control::CustomTiming, frameDuration) ==
              offsetof(CustomTiming, signal.frameDuration));
static_assert(offsetof(control::CustomTiming, totalLines) ==
              offsetof(CustomTiming, signal.totalLines));
static_assert(offsetof(control::CustomTiming, aspectX) == offsetof(CustomTiming, aspectX));
static_assert(offsetof(control::CustomTiming, width) == offsetof(CustomTiming, width));
static_assert(offsetof(control::CustomTiming, clampPosition) ==
              offsetof(CustomTiming, horizontalAlignment));

static_assert(sizeof(control::CustomResolution) == sizeof(CustomResolution));
static_assert(offsetof(control::CustomResolution, height) == offsetof(CustomResolution, height));
