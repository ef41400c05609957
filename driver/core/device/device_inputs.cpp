// The device as host of the board's input objects: their notifications, timer items, settings
// and buses; and building and tearing down the objects at board initialisation and shut-down.
#include <cstring>

#include "driver/board/classes/board_bus_start.h"
#include "driver/board/classes/board_classes.h"
#include "driver/core/device/capture_device.h"
#include "driver/input/sdi/receiver_microcode_standin.h"
#include "platform/kernel/interlocked.h"

static_assert(kInputObjectSlots == kChannelSlots, "one input object slot per channel slot");

// ---- InputHost ----

void CaptureDevice::Notify(ULONG channel, ULONG64 bits) {
    notifiers_.NotifyAnyLevel(channel, bits);
}

// Time code belongs to the first channel's frames, whichever input object read it.
void CaptureDevice::StoreTimeCode(ULONG, const UCHAR (&code)[4]) {
    CaptureChannel* engine = CaptureEngine(0);
    if (engine != nullptr && engine->StoreTimeCode(code))
        Notify(0, RingNotify::kTimeCodeStored);
}

USHORT CaptureDevice::ReadCaption608() {
    InputObject* input = Input(0);
    return input != nullptr ? input->ReadCaption608() : 0;
}

bool CaptureDevice::ReadCaption708(UCHAR (&packet)[kCaptionPacketMaxBytes], ULONG* length) {
    static_assert(kCaptionPacketMaxBytes == kCaption708MaxBytes);
    InputObject* input = Input(0);
    if (input != nullptr)
        return input->ReadCaption708(packet, length);
    if (length != nullptr)
        *length = 0;
    return false;
}

TimerEntry* CaptureDevice::AllocateTimer(PVOID owner) {
    return inputTimers_.IsCreated() ? inputTimers_.AllocateEntry(owner) : nullptr;
}

void CaptureDevice::FreeTimer(TimerEntry* timer) {
    inputTimers_.FreeEntry(timer);
}

void CaptureDevice::ArmTimer(TimerEntry* timer, ULONG milliseconds) {
    if (timer == nullptr)
        return;
    inputTimers_.Cancel(timer);
    inputTimers_.Schedule(SoftwareTimerQueue::CurrentMilliseconds() + milliseconds, timer);
}

void CaptureDevice::CancelTimer(TimerEntry* timer) {
    if (timer != nullptr)
        inputTimers_.Cancel(timer);
}

// The device keeps one settings record, that of its channel key; every channel of a
// multi-channel device reads it.
ULONG CaptureDevice::FrameDurationChangeThreshold(ULONG) {
    return settings_.Inspect(
        [](const SettingsValues& v) { return v.frameDurationChangeThreshold; });
}

ULONG CaptureDevice::InputSourceScanPeriod(ULONG) {
    return settings_.Inspect([](const SettingsValues& v) { return v.inputSourceScanPeriod; });
}

ULONG CaptureDevice::InputSourceScanKeepDuration(ULONG) {
    return settings_.Inspect([](const SettingsValues& v) { return v.inputSourceScanKeepDuration; });
}

InputOverrides CaptureDevice::VideoInputOverrides(ULONG) {
    return settings_.Inspect([](const SettingsValues& v) {
        return InputOverrides{static_cast<LONG>(v.videoInputAspectX),
                              static_cast<LONG>(v.videoInputAspectY),
                              static_cast<LONG>(v.videoInputColorFormat),
                              static_cast<LONG>(v.videoInputQuantizationRange)};
    });
}

LONG CaptureDevice::StoredAudioVolume(ULONG, ULONG index) {
    if (index >= kAudioVolumeChannels)
        return 0;
    return settings_.Inspect([index](const SettingsValues& v) { return v.audioVolumeDb[index]; });
}

void CaptureDevice::StoreEdid(ULONG, const UCHAR* bytes, ULONG length) {
    settings_.SetEdid(bytes, length);
}

void CaptureDevice::StoreHdcpEnable(ULONG, bool enable) {
    settings_.Update([enable](SettingsValues& v) { v.enableHdcp = enable; });
}

ULONG CaptureDevice::StoredEdid(ULONG, UCHAR* bytes, ULONG capacity) {
    if (bytes == nullptr)
        return 0;
    return settings_.Inspect([bytes, capacity](const SettingsValues& v) {
        const ULONG length = v.edidLength < capacity ? v.edidLength : capacity;
        std::memcpy(bytes, v.edid, length);
        return length;
    });
}

bool CaptureDevice::StoredHdcpEnable(ULONG) {
    return settings_.Inspect([](const SettingsValues& v) { return v.enableHdcp; });
}

void CaptureDevice::StoreSamplingPhase(ULONG, ULONG phase) {
    settings_.Update([phase](SettingsValues& v) { v.samplingPhase = phase; });
}

AnalogInputSettings CaptureDevice::AnalogSettings(ULONG) {
    return settings_.Inspect([](const SettingsValues& v) {
        AnalogInputSettings a;
        a.syncSliceLevel = v.videoSyncSliceLevel;
        a.hpSyncMeter = v.enableHpSyncMeter;
        a.vadThreshold = v.vadThreshold;
        a.autoHAlign = v.autoHAlign;
        a.samplingPhase = v.samplingPhase;
        a.autoSamplingPhase = v.autoSamplingPhaseAdjust;
        return a;
    });
}

namespace {

// Copies records [first, first + capacity) of a list; returns the list's length.
template <typename Record>
ULONG CopyRecords(const RecordList<Record>& list, ULONG first, Record* out, ULONG capacity) {
    const ULONG count = list.Count();
    for (ULONG i = 0; out != nullptr && i < capacity && first < count && i < count - first; ++i)
        std::memcpy(&out[i], &list[first + i], sizeof(Record));
    return count;
}

}  // namespace

ULONG CaptureDevice::CopyCustomTimings(ULONG, ULONG first, CustomTiming* out, ULONG capacity) {
    return CopyRecords(settings_.CustomTimings(), first, out, capacity);
}

ULONG CaptureDevice::CopyCustomResolutions(ULONG, ULONG first, CustomResolution* out,
                                           ULONG capacity) {
    return CopyRecords(settings_.CustomResolutions(), first, out, capacity);
}

RegisterAccess* CaptureDevice::Registers() {
    return window_ != nullptr ? this : nullptr;
}

SerialBus16* CaptureDevice::SdiSerialBus() {
    return window_ != nullptr && board_.hasSdiSerialBus ? &serial_ : nullptr;
}

I2cAccess* CaptureDevice::I2c() {
    return window_ != nullptr && board_.hasI2cBus ? &i2c_ : nullptr;
}

// ---- building and tearing down ----

NTSTATUS CaptureDevice::LoadReceiverMicrocode() {
    return StartReceiverProcessor(board_, serial_, StandInReceiverMicrocode());
}

NTSTATUS CaptureDevice::CreateInputObjects() {
    const NTSTATUS status = ::CreateInputObjects(board_, this, inputObjects_);
    if (!NT_SUCCESS(status))
        return status;
    for (LONG c = 0; c < board_.channelCount; ++c) {
        if (c >= LONG(kInputObjectSlots) || inputObjects_[c] == nullptr)
            return STATUS_INSUFFICIENT_RESOURCES;
    }
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&interruptInput_),
                               inputObjects_[0]);
    return STATUS_SUCCESS;
}

void CaptureDevice::DestroyInputObjects() {
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&interruptInput_), nullptr);
    ::DestroyInputObjects(inputObjects_);
}
