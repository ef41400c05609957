#include "driver/core/device/capture_channel_set.h"

#include "driver/board/registers/register_blocks.h"
#include "platform/kernel/interlocked.h"

namespace {
constexpr ULONG kMaximumStores = 8;
}  // namespace

NTSTATUS CaptureChannelSet::Initialize(RegisterAccess* registers, ULONG channels,
                                       ULONG pixelAlignment) {
    Reset();
    if (registers == nullptr || channels > kCaptureChannelCount)
        return STATUS_INVALID_PARAMETER;
    const RegisterBlock global(registers, BlockBase::kGlobal);
    ULONG64 stores = global.Read(GlobalRegister::kFrameStoresPerChannel);
    if (stores > kMaximumStores)
        stores = kMaximumStores;
    const ULONG64 storeBytes = global.Read(GlobalRegister::kFrameStoreBytes);
    const bool halfCopies =
        (global.Read(GlobalRegister::kReadiness) & kReadinessPackedFrameLayout) == 0;
    if (stores == 0 || storeBytes == 0)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    const ULONG64 full = stores * channels * storeBytes;
    const ULONG64 end = halfCopies ? full + stores * channels * (storeBytes / 4) : full;
    if (end > 0xFFFFFFFFull)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    for (ULONG c = 0; c < channels; ++c) {
        RingStoreSet sets[kRingStoreSets] = {};
        sets[0] = {static_cast<ULONG>(c * stores * storeBytes), static_cast<ULONG>(storeBytes)};
        if (halfCopies)
            sets[1] = {static_cast<ULONG>(full + c * stores * (storeBytes / 4)),
                       static_cast<ULONG>(storeBytes / 4)};
        const NTSTATUS status =
            channels_[c].Initialize(registers, c, pixelAlignment, static_cast<ULONG>(stores), sets);
        if (!NT_SUCCESS(status))
            return status;
    }
    InterlockedExchange(&ready_, static_cast<LONG>(channels));
    return STATUS_SUCCESS;
}

void CaptureChannelSet::Reset() {
    InterlockedExchange(&ready_, 0);
}

ULONG CaptureChannelSet::Count() const {
    return static_cast<ULONG>(QnAtomicLoad(&ready_));
}

CaptureChannel* CaptureChannelSet::Channel(ULONG channel) {
    return channel < Count() ? &channels_[channel] : nullptr;
}

ULONG64 CaptureChannelSet::ResetCapture(ULONG channel) {
    CaptureChannel* c = Channel(channel);
    if (c != nullptr)
        c->StopCapture();
    return 0;
}

ULONG64 CaptureChannelSet::HandleFrameEvents(ULONG channel, ULONG status) {
    CaptureChannel* c = Channel(channel);
    return c != nullptr ? c->HandleChannelEvents(status) : 0;
}
