// The channels' capture engines and their control words: set up at board initialisation, and
// the activity bits that transfers waiting for lines keep set and the service thread ages.
#include "driver/board/registers/device_registers.h"
#include "driver/core/device/capture_device.h"
#include "platform/kernel/time.h"

namespace {
constexpr ULONG kActivityBits = 0x50;
constexpr ULONG kActivityMarker = 0x10;
constexpr ULONGLONG kActivityLifetime = 1000 * 10000ull;  // 1000 ms in 100 ns units
}  // namespace

NTSTATUS CaptureDevice::InitializeCaptureEngines() {
    const ULONG channels = board_.channelCount > 0 ? static_cast<ULONG>(board_.channelCount) : 0;
    const NTSTATUS status = captureChannels_.Initialize(
        this, channels < kChannelSlots ? channels : kChannelSlots, board_.pixelAlignment);
    if (!NT_SUCCESS(status))
        return status;
    KIRQL irql;
    KeAcquireSpinLock(&activityLock_, &irql);
    for (ULONG c = 0; c < captureChannels_.Count(); ++c)
        WriteRegister(ChannelRegister(c, kChannelControl), channelControl_[c]);
    KeReleaseSpinLock(&activityLock_, irql);
    return STATUS_SUCCESS;
}

CaptureChannel* CaptureDevice::CaptureEngine(ULONG channel) {
    return captureChannels_.Channel(channel);
}

void CaptureDevice::NoteChannelActivity(ULONG channel) {
    if (channel >= kChannelSlots)
        return;
    KIRQL irql;
    KeAcquireSpinLock(&activityLock_, &irql);
    activitySetAt_[channel] = KeQueryInterruptTime();
    if ((channelControl_[channel] & kActivityMarker) == 0) {
        channelControl_[channel] |= kActivityBits;
        WriteRegister(ChannelRegister(channel, kChannelControl), channelControl_[channel]);
    }
    KeReleaseSpinLock(&activityLock_, irql);
}

void CaptureDevice::AgeChannelActivity() {
    const ULONGLONG now = KeQueryInterruptTime();
    KIRQL irql;
    KeAcquireSpinLock(&activityLock_, &irql);
    for (ULONG c = 0; c < captureChannels_.Count(); ++c) {
        if ((channelControl_[c] & kActivityMarker) != 0 &&
            now - activitySetAt_[c] >= kActivityLifetime) {
            channelControl_[c] &= ~kActivityBits;
            WriteRegister(ChannelRegister(c, kChannelControl), channelControl_[c]);
        }
    }
    KeReleaseSpinLock(&activityLock_, irql);
}

ULONG CaptureDevice::ChannelControlWord(ULONG channel) {
    if (channel >= kChannelSlots)
        return 0;
    KIRQL irql;
    KeAcquireSpinLock(&activityLock_, &irql);
    const ULONG word = channelControl_[channel];
    KeReleaseSpinLock(&activityLock_, irql);
    return word;
}
