#include "driver/core/device/device_service_work.h"

#include <cstring>

#include "driver/board/registers/device_registers.h"
#include "driver/core/device/capture_device.h"
#include "driver/core/filters/channel_filters.h"
#include "driver/core/support/software_timer_queue.h"
#include "driver/input/edid/edid_policy.h"

namespace {

// Notification bits the thread acts on.
constexpr ULONG64 kVideoSourceChanged = 0x4;
constexpr ULONG64 kAudioSourceChanged = 0x8;
constexpr ULONG64 kVideoSignalChanged = 0x20;
constexpr ULONG64 kLoopThroughEdid = 0x10000;
constexpr ULONG64 kCaptureReset = 0x20000000;
constexpr ULONG64 kAudioFormatChanged = 0x40000000;
constexpr ULONG64 kVideoFormatChanged = 0x80000000;
constexpr ULONG64 kVendorPacket = StatusNotify::InfoFrame(4);

// The front-end control block's status word, and the register whose bit 17 reports the
// receiver's second status line.
constexpr ULONG kFrontEndStatus = 44;
constexpr ULONG kFrontEndLines = 8;
constexpr ULONG kFrontEndSecondLineIdle = 1u << 17;
constexpr ULONG kFrontEndSource = 0x2;
constexpr ULONG kReceiver16Source = 0x10000;

// The thread's extra wait objects, in the order WaitObjects gives them.
enum WaitIndex : LONG {
    kEventA,
    kEventB,
    kEventC,
    kEventD,
    kTimersDue,
    kAudioRing,
    kSettingsChanged,  // only wakes the thread: each pass saves a dirty record
    kEventE,
    kEventF,
    kEventG,
    kEventH,
    kWaitObjectCount,
};

// Input events A to H (indexes of the device's input events) and the interrupt codes they give
// the input object; A is handled on its own.
struct InputEventRoute {
    LONG wait;
    ULONG event;
    ULONG code;
};
constexpr InputEventRoute kInputRoutes[] = {
    {kEventB, 1, 3}, {kEventC, 2, 1}, {kEventD, 3, 4}, {kEventE, 4, 5},
    {kEventF, 5, 6}, {kEventG, 6, 7}, {kEventH, 7, 9},
};

LONGLONG NowMilliseconds() {
    return SoftwareTimerQueue::CurrentMilliseconds();
}

// Whether a synchronization event is signalled, taking the signal.
bool Poll(PKEVENT event) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    return event != nullptr &&
           KeWaitForSingleObject(event, Executive, KernelMode, FALSE, &zero) == STATUS_SUCCESS;
}

template <typename T>
bool ArgumentHolds(const MailboxCommand& c) {
    return c.Argument != nullptr && c.Length >= sizeof(T);
}

CaptureFormat CaptureFormatOf(const VideoInputFormat& f) {
    CaptureFormat c;
    c.xOffset = f.xOffset;
    c.yOffset = f.yOffset;
    c.width = f.activeWidth;
    c.height = f.activeHeight;
    c.aspectX = f.aspectX;
    c.aspectY = f.aspectY;
    c.interlaced = f.interlaced != 0;
    c.segmented = f.segmented != 0;
    c.packedLinesPresent = f.packingLinesPresent != 0;
    c.packedLines = f.packingLines;
    c.splitPresent = f.packingSplitPresent != 0;
    c.splitLine = f.packingSplit;
    c.colourFormat = f.colourFormat;
    c.quantizationRange = f.quantization;
    c.conversionWord1 = f.conversion1;
    c.conversionWord2 = f.conversion2;
    return c;
}

}  // namespace

ULONG DeviceServiceWork::Channels() const {
    const LONG count = device_.Board().channelCount;
    return count <= 0 ? 0 : count > 8 ? 8 : static_cast<ULONG>(count);
}

void DeviceServiceWork::OnStart() {
    InputObject* handler = device_.Input(0);
    if (handler != nullptr) {
        const SettingsValues v = device_.Settings().Values();
        handler->SetInputScan(v.inputSourceScan);
        handler->SetAVInputLink(v.avInputSourceLink);
        if (!v.inputSourceScan)
            handler->SelectVideoInput(v.videoInputSource);
        if (!v.avInputSourceLink)
            handler->SelectAudioInput(v.audioInputSource);
    }
    const LONGLONG now = NowMilliseconds();
    for (ULONG c = 0; c < Channels(); ++c) {
        lastStatus_[c] = VideoSignalStatus{};
        if (InputObject* input = device_.Input(c))
            input->GetVideoSignalStatus(&lastStatus_[c]);
        lastPoll_[c] = now;
    }
    ApplyEdid();
}

ULONG DeviceServiceWork::WaitObjects(PVOID* objects, ULONG capacity) {
    if (capacity < kWaitObjectCount)
        return 0;
    for (ULONG i = 0; i < 4; ++i)
        objects[kEventA + i] = device_.InputEvent(i);
    objects[kTimersDue] = &device_.workDueEvent_;
    objects[kAudioRing] = device_.AudioRingEvent();
    objects[kSettingsChanged] = device_.Settings().SettingsChangedEvent();
    for (ULONG i = 0; i < 4; ++i)
        objects[kEventE + i] = device_.InputEvent(4 + i);
    return kWaitObjectCount;
}

NTSTATUS DeviceServiceWork::RunCommand(MailboxCommand& c) {
    InputObject* handler = device_.Input(0);
    if (handler == nullptr)
        return STATUS_INVALID_DEVICE_REQUEST;
    ChannelSettings& settings = device_.Settings();
    const ULONG value = static_cast<ULONG>(c.Value);
    switch (c.Code) {
        case kCommandSetInputScan:
            settings.Update([&](SettingsValues& v) { v.inputSourceScan = value != 0; });
            handler->SetInputScan(value != 0);
            return STATUS_SUCCESS;
        case kCommandGetInputScanning:
            if (!ArgumentHolds<UCHAR>(c))
                return STATUS_INVALID_PARAMETER;
            *static_cast<UCHAR*>(c.Argument) = handler->Scanning() ? 1 : 0;
            return STATUS_SUCCESS;
        case kCommandSetAvInputLink:
            settings.Update([&](SettingsValues& v) { v.avInputSourceLink = value != 0; });
            handler->SetAVInputLink(value != 0);
            return STATUS_SUCCESS;
        case kCommandSelectVideoInput:
            settings.Update([&](SettingsValues& v) { v.videoInputSource = value; });
            handler->SelectVideoInput(value);
            return STATUS_SUCCESS;
        case kCommandGetVideoInput:
            if (!ArgumentHolds<ULONG>(c))
                return STATUS_INVALID_PARAMETER;
            *static_cast<ULONG*>(c.Argument) = handler->GetVideoInput();
            return STATUS_SUCCESS;
        case kCommandSelectAudioInput:
            settings.Update([&](SettingsValues& v) { v.audioInputSource = value; });
            handler->SelectAudioInput(value);
            return STATUS_SUCCESS;
        case kCommandGetAudioInput:
            if (!ArgumentHolds<ULONG>(c))
                return STATUS_INVALID_PARAMETER;
            *static_cast<ULONG*>(c.Argument) = handler->GetAudioInput();
            return STATUS_SUCCESS;
        case kCommandSetEdid: {
            if (c.Length > 0xFFFFFFFFull || (c.Argument == nullptr && c.Length != 0))
                return STATUS_INVALID_PARAMETER;
            const NTSTATUS status = settings.SetEdid(static_cast<const UCHAR*>(c.Argument),
                                                     static_cast<ULONG>(c.Length));
            if (!NT_SUCCESS(status))
                return status;
            ApplyEdid();
            return STATUS_SUCCESS;
        }
        case kCommandSetHdcpEnable: {
            const bool enable = (c.Value & 0xFF) != 0;
            settings.Update([&](SettingsValues& v) { v.enableHdcp = enable; });
            handler->SetHDCPEnable(enable);
            return STATUS_SUCCESS;
        }
        case kCommandSetAutoHAlign: {
            if (!ArgumentHolds<UCHAR>(c))
                return STATUS_INVALID_PARAMETER;
            const bool on = *static_cast<const UCHAR*>(c.Argument) != 0;
            settings.Update([&](SettingsValues& v) { v.autoHAlign = on; });
            handler->UpdateStatus();
            return STATUS_SUCCESS;
        }
        case kCommandSetSamplingPhase: {
            if (!ArgumentHolds<UCHAR>(c))
                return STATUS_INVALID_PARAMETER;
            const UCHAR phase = *static_cast<const UCHAR*>(c.Argument);
            if (phase == 255)
                handler->StartAutoSamplingPhase();
            else if (!settings.Inspect(
                         [](const SettingsValues& v) { return v.autoSamplingPhaseAdjust; }))
                handler->SetSamplingPhase(phase);
            return STATUS_SUCCESS;
        }
        case kCommandSelectTiming: {
            if (!ArgumentHolds<TimingRecord>(c))
                return STATUS_INVALID_PARAMETER;
            TimingRecord timing;
            memcpy(&timing, c.Argument, sizeof timing);
            return handler->SelectTiming(timing) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
        }
        case kCommandApplyCustomTiming: {
            if (!ArgumentHolds<CustomTiming>(c))
                return STATUS_INVALID_PARAMETER;
            CustomTiming custom;
            memcpy(&custom, c.Argument, sizeof custom);
            return handler->SetCustomTiming(custom) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
        }
        case kCommandGetTimingCandidates: {
            const ULONG64 capacity = c.Argument != nullptr ? c.Length / sizeof(TimingRecord) : 0;
            const ULONG count = handler->GetTimingCandidates(
                static_cast<TimingRecord*>(c.Argument),
                capacity > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(capacity));
            c.Length = count;
            return STATUS_SUCCESS;
        }
        case kCommandSetCustomTimings:
            if (c.Length > 0xFFFFFFFFull || (c.Argument == nullptr && c.Length != 0))
                return STATUS_INVALID_PARAMETER;
            settings.MarkDirty();
            return settings.SetCustomTimings(c.Argument, static_cast<ULONG>(c.Length));
        case kCommandSetCustomResolutions: {
            if (c.Length > 0xFFFFFFFFull || (c.Argument == nullptr && c.Length != 0))
                return STATUS_INVALID_PARAMETER;
            settings.MarkDirty();
            const NTSTATUS status =
                settings.SetCustomResolutions(c.Argument, static_cast<ULONG>(c.Length));
            if (NT_SUCCESS(status)) {
                const TimingRecord redetect{};
                handler->SelectTiming(redetect);
            }
            return status;
        }
        default:
            return STATUS_INVALID_DEVICE_REQUEST;
    }
}

void DeviceServiceWork::OnEvents(LONG woken) {
    const auto signalled = [woken](LONG index, PKEVENT event) {
        return woken == index || Poll(event);
    };
    InputObject* handler = device_.Input(0);
    if (signalled(kEventA, device_.InputEvent(0))) {
        const RegisterBlock frontEnd(&device_, BlockBase::kFrontEnd);
        const ULONG status = frontEnd.Read(kFrontEndStatus);
        frontEnd.Write(kFrontEndStatus, status);
        device_.WriteRegister(BlockBase::kInterrupts + InterruptRegister::kSourceEnable,
                              kFrontEndSource);
        if (handler != nullptr) {
            if ((status & (1u << 0)) != 0)
                handler->OnInputInterrupt(0);
            if ((status & (1u << 19)) != 0)
                handler->OnInputInterrupt(8);
            if ((frontEnd.Read(kFrontEndLines) & kFrontEndSecondLineIdle) == 0)
                handler->OnInputInterrupt(2);
        }
    }
    for (const InputEventRoute& route : kInputRoutes) {
        if (!signalled(route.wait, device_.InputEvent(route.event)))
            continue;
        if (handler != nullptr)
            handler->OnInputInterrupt(route.code);
        if (route.wait == kEventE)
            device_.WriteRegister(BlockBase::kInterrupts + InterruptRegister::kSourceEnable,
                                  kReceiver16Source);
    }
    if (signalled(kTimersDue, &device_.workDueEvent_))
        RunDueTimers();
    // The board stopped audio capture: the engine runs again while it has users.
    if (signalled(kAudioRing, device_.AudioRingEvent()))
        device_.RestartCaptureEngine();
    (void)woken;
}

void DeviceServiceWork::RunDueTimers() {
    while (TimerEntry* entry = device_.InputTimers().PopDue()) {
        // The entry belongs to one of the input objects; the others ignore it.
        for (ULONG c = 0; c < kChannelSlots; ++c) {
            InputObject* input = device_.Input(c);
            if (input != nullptr && input->OnInputTimer(entry))
                break;
        }
    }
}

void DeviceServiceWork::OnNotifications(ULONG channel, ULONG64 bits) {
    if (channel >= Channels())
        return;
    InputObject* input = device_.Input(channel);
    if (input == nullptr)
        return;
    if ((bits & kVideoSourceChanged) != 0) {
        const ULONG source = input->GetVideoInput();
        device_.Settings().Update([&](SettingsValues& v) { v.videoInputSource = source; });
    }
    if ((bits & kAudioSourceChanged) != 0) {
        const ULONG source = input->GetAudioInput();
        device_.Settings().Update([&](SettingsValues& v) { v.audioInputSource = source; });
    }
    if ((bits & kVideoSignalChanged) != 0)
        OnSignalChanged(channel);
    if ((bits & (kVideoFormatChanged | kCaptureReset)) != 0)
        ReconfigureCapture(channel);
    // The audio engine is configured from the first channel's audio format.
    if ((bits & kAudioFormatChanged) != 0 && channel == 0)
        device_.FollowAudioInputFormat();
    if ((bits & kLoopThroughEdid) != 0)
        ApplyEdid();
    if ((bits & kVendorPacket) != 0)
        HandOverVendorPacket(channel);
}

// A vendor-specific InfoFrame of one of two known identifiers carries four bytes for the frame
// being captured.
void DeviceServiceWork::HandOverVendorPacket(ULONG channel) {
    UCHAR packet[kInfoFrameBytes] = {};
    if (!device_.Input(channel)->GetInfoFrame(4, packet))
        return;
    ULONG first = 0;
    if (packet[4] == 0x85 && packet[5] == 0x00 && packet[6] == 0x00)
        first = 9;
    else if (packet[4] == 0x46 && packet[5] == 0x00 && packet[6] == 0x08)
        first = 11;
    CaptureChannel* engine = device_.CaptureEngine(channel);
    if (first == 0 || engine == nullptr)
        return;
    const UCHAR bytes[4] = {packet[first], packet[first + 1], packet[first + 2], packet[first + 3]};
    const ULONG64 raised = engine->StoreFrameMetadata(bytes);
    if (raised != 0)
        device_.Notifiers().NotifyAnyLevel(channel, raised);
}

void DeviceServiceWork::OnSignalChanged(ULONG channel) {
    InputObject* input = device_.Input(channel);
    VideoSignalStatus& status = lastStatus_[channel];
    input->GetVideoSignalStatus(&status);
    const LONG state = status.state;
    input->OnSignalPresence(state != kSignalNone);
    if (state != kSignalLocked)
        return;
    // The filter's first-size ranges follow the locked input's picture.
    InputPicture picture;
    picture.width = status.activeWidth;
    picture.height = status.activeHeight;
    const LONG ax = status.effectiveAspectX != 0 ? status.effectiveAspectX : status.aspectX;
    const LONG ay = status.effectiveAspectY != 0 ? status.effectiveAspectY : status.aspectY;
    picture.aspectX = ax > 0 ? static_cast<ULONG>(ax) : 0;
    picture.aspectY = ay > 0 ? static_cast<ULONG>(ay) : 0;
    picture.frameDuration = status.frameDuration;
    FollowChannelInput(device_.Publisher(), device_.ChannelFilters(), channel, picture);
}

void DeviceServiceWork::ReconfigureCapture(ULONG channel) {
    CaptureChannel* engine = device_.CaptureEngine(channel);
    InputObject* input = device_.Input(channel);
    if (engine == nullptr || input == nullptr)
        return;
    engine->StopCapture();
    VideoInputFormat format{};
    input->GetVideoInputFormat(&format);
    if (channel == 0) {
        SetCaptureInputMode(device_, format.inputMode);
    } else {
        device_.WriteRegister(ChannelRegister(channel, kCaptureEnginesControl), 0);
        device_.WriteRegister(ChannelRegister(channel, kCaptureEnginesControl), format.inputMode);
    }
    if (format.valid == 0)
        return;
    device_.SleepMilliseconds(kReconfigureSettleMilliseconds);
    const SettingsValues v = device_.Settings().Values();
    ULONG stripe = v.lowLatencyStripeHeight;
    if (format.interlaced != 0)
        stripe /= 2;
    // A format the engine cannot take leaves it stopped; frames then show the fill.
    engine->ConfigureCapture(CaptureFormatOf(format), v.topFieldFirst, stripe,
                             engine->CurrentRingIndex());
}

void DeviceServiceWork::PollInputs() {
    const LONGLONG now = NowMilliseconds();
    for (ULONG c = 0; c < Channels(); ++c) {
        InputObject* input = device_.Input(c);
        if (input == nullptr)
            continue;
        const LONGLONG interval = lastStatus_[c].state == kSignalLocked ? kLockedPollMilliseconds
                                                                        : kUnlockedPollMilliseconds;
        if (now - lastPoll_[c] >= interval) {
            input->UpdateStatus();
            lastPoll_[c] = now;
        }
    }
}

void DeviceServiceWork::OnPass() {
    ChannelSettings& settings = device_.Settings();
    // A failed save keeps the record marked: the next pass tries again.
    if (settings.SettingsDirty() && device_.settingsKeys_.channel != nullptr)
        settings.Save(device_.settingsKeys_.channel);
    PollInputs();
    device_.UpdateFanWhenDue(NowMilliseconds());
    device_.AgeChannelActivity();
}

void DeviceServiceWork::OnExit() {
    for (ULONG c = 0; c < Channels(); ++c) {
        if (CaptureChannel* engine = device_.CaptureEngine(c))
            engine->StopCapture();
    }
    // The engine stops with the thread; its users' count is kept for the next start.
    device_.PauseAudioCapture();
}

void DeviceServiceWork::ApplyEdid() {
    InputObject* handler = device_.Input(0);
    if (handler == nullptr)
        return;
    const SettingsValues v = device_.Settings().Values();
    const ULONG stored = v.edidLength <= kEdidCapacity ? v.edidLength : kEdidCapacity;
    UCHAR sink[kEdidCapacity] = {};
    ULONG length = 0;
    if ((v.edidMode & kEdidModeStored) != 0 ||
        !handler->GetLoopThroughEdid(sink, sizeof sink, &length) || length > sizeof sink)
        length = 0;
    EdidPresentation presentation{};
    ApplyEdidPolicy(v.edidMode, sink, length, &presentation);
    switch (presentation.choice) {
        case EdidChoice::kStored:
            handler->SetEDID(v.edid, stored);
            break;
        case EdidChoice::kSink:
            handler->PresentSinkEdid(presentation.bytes, presentation.length);
            break;
        case EdidChoice::kKeepCurrent:
            break;
    }
}
