/*
 * Runs an HDMI receiver from interrupts and three timers: it offers an EDID to the source, brings
 * the link up and rechecks it, and reads the EDID of a sink on the loop-through output. A new EDID
 * or HDCP setting goes out through a timed sequence that ends with hot-plug raised again.
 * Measuring takes in packets first, then the signal, then switches the loop-through output to
 * match. The loop-through state changes under the status lock, and its notifications go out after
 * the lock is released. Null timer pointers mean the object is not started.
 */
#include "driver/board/classes/board_class_hdmi4k.h"

#include <cstring>

#include "driver/board/blocks/front_end_block.h"
#include "driver/input/hdmi/loop_through_sink.h"

namespace {

constexpr ULONG kPresentMilliseconds = 50;
constexpr ULONG kLoopThroughEvent = 8;

}  // namespace

NTSTATUS RegisterHdmiInput::StartReceiver() {
    InputHost* host = Host();
    if (host == nullptr)
        return STATUS_SUCCESS;
    presentTimer_ = host->AllocateTimer(this);
    recheckTimer_ = host->AllocateTimer(this);
    sinkTimer_ = host->AllocateTimer(this);
    // The timers are taken all or none. FreeTimer skips the null ones and leaves every pointer
    // null, so the other methods still see an object that is not started.
    if (presentTimer_ == nullptr || recheckTimer_ == nullptr || sinkTimer_ == nullptr) {
        FreeTimer(presentTimer_);
        FreeTimer(recheckTimer_);
        FreeTimer(sinkTimer_);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    receiver_.Attach(host->Registers(), config_.blocks, config_.packetSlots);
    hdcpOffered_ = host->StoredHdcpEnable(Channel());
    edidLength_ = host->StoredEdid(Channel(), edid_, sizeof(edid_));
    receiver_.Start(edid_, edidLength_, hdcpOffered_);
    // A source already sending: its clock event came before the driver listened.
    BringUpLink();
    // A fresh object records no sink, so one that is already plugged in counts as a change here
    // and its EDID is read.
    FollowLoopThrough(false);
    return STATUS_SUCCESS;
}

// The reference lets this null the member itself, so a repeated call does nothing and the "not
// started" checks hold. The timer is cancelled before it is freed.
void RegisterHdmiInput::FreeTimer(TimerEntry*& timer) {
    if (timer == nullptr)
        return;
    Host()->CancelTimer(timer);
    Host()->FreeTimer(timer);
    timer = nullptr;
}

void RegisterHdmiInput::StopReceiver() {
    FreeTimer(presentTimer_);
    FreeTimer(recheckTimer_);
    FreeTimer(sinkTimer_);
    presentation_ = Presentation::kIdle;
    receiver_.Stop();
}

// The bytes are copied because the timer writes them to the receiver later, when the caller's
// buffer may be gone. Longer input is cut to kMaxEdidBytes.
void RegisterHdmiInput::PresentEdid(const UCHAR* bytes, ULONG length) {
    length = length < kMaxEdidBytes ? length : kMaxEdidBytes;
    if (bytes == nullptr || length == 0) {
        // The settings' default EDID.
        length = Host() != nullptr ? Host()->StoredEdid(Channel(), edid_, sizeof(edid_)) : 0;
    } else {
        std::memcpy(edid_, bytes, length);
    }
    edidLength_ = length;
    BeginPresentation();
}

void RegisterHdmiInput::ApplyHdcp(bool enable) {
    // The setting reaches the receiver only through WriteEdid, so the whole hot-plug sequence has
    // to run again.
    hdcpOffered_ = enable;
    BeginPresentation();
}

// Hot-plug drops at 0 ms, the EDID is written at about 50 ms and hot-plug rises at about 100 ms,
// so the source sees an unplug and reads the EDID afresh. A call in mid-sequence goes back to the
// first state, so the latest edid_ and hdcpOffered_ are written.
void RegisterHdmiInput::BeginPresentation() {
    if (presentTimer_ == nullptr)
        return;  // not started
    receiver_.DropHotPlug();
    presentation_ = Presentation::kHotPlugDropped;
    Host()->ArmTimer(presentTimer_, kPresentMilliseconds);
}

// Without a clock no recheck is armed; the next clock event calls this again.
void RegisterHdmiInput::BringUpLink() {
    if (recheckTimer_ == nullptr)
        return;
    // With a clock, the link is checked again later: one that did not come up is tried again.
    if (receiver_.BringUpLink() != RegisterHdmiReceiver::LinkResult::kNoClock)
        Host()->ArmTimer(recheckTimer_, kBoardHdmiRecheckMilliseconds);
}

void RegisterHdmiInput::AckInterrupt(ULONG eventType) {
    receiver_.AcknowledgeEvent(eventType);
}

void RegisterHdmiInput::OnInputInterrupt(ULONG eventType) {
    if (presentTimer_ == nullptr)
        return;  // not started
    switch (eventType) {
        case kBoardHdmiClockEvent:
            BringUpLink();
            UpdateStatus();
            break;
        case kBoardHdmiClockLoss:
        case kBoardHdmiClockLossAlt:
            receiver_.AcknowledgeEvent(eventType);
            receiver_.ResetPhy();
            UpdateStatus();
            break;
        case kLoopThroughEvent:
            FollowLoopThrough(false);
            break;
        default:
            break;
    }
}

bool RegisterHdmiInput::OnInputTimer(TimerEntry* timer) {
    // Freed timer members are null too, so a null argument would otherwise match one of them.
    if (timer == nullptr)
        return false;
    if (timer == presentTimer_) {
        if (presentation_ == Presentation::kHotPlugDropped) {
            receiver_.WriteEdid(edid_, edidLength_, hdcpOffered_);
            presentation_ = Presentation::kEdidWritten;
            Host()->ArmTimer(presentTimer_, kPresentMilliseconds);
        } else if (presentation_ == Presentation::kEdidWritten) {
            receiver_.RaiseHotPlug();
            presentation_ = Presentation::kIdle;
        }
        return true;
    }
    if (timer == recheckTimer_) {
        // A clock without a locked PLL: the bring-up is tried again.
        if (!receiver_.LinkUp() || !receiver_.PllLocked())
            BringUpLink();
        return true;
    }
    if (timer == sinkTimer_) {
        FollowLoopThrough(true);
        return true;
    }
    return DigitalReceiverObject::OnInputTimer(timer);
}

void RegisterHdmiInput::TakePackets() {
    static_assert(kBoardHdmiPacketSlots == StatusNotify::kInfoFrameSlots);
    // Slots with nothing stored are zeroed, so ReadPackets gets defined bytes for every slot.
    UCHAR stored[kBoardHdmiPacketSlots][kInfoFrameBytes];
    for (ULONG slot = 0; slot < kBoardHdmiPacketSlots; ++slot) {
        if (!GetInfoFrame(slot, stored[slot]))
            std::memset(stored[slot], 0, kInfoFrameBytes);
    }
    RegisterHdmiReceiver::PacketRead packets;
    receiver_.ReadPackets(stored, GetInfoFrameMask(), packets);
    const ULONG previous = GetInfoFrameMask();
    // Reports slots that changed and slots that were valid but no longer are. With previous 0b011,
    // valid 0b110 and changed 0b100, the result is 0b100 | 0b001 = 0b101.
    const ULONG report = packets.changed | (previous & ~packets.valid);
    // The second test catches a slot that became valid without being marked as changed; the new
    // mask must still be committed.
    if (report != 0 || previous != packets.valid)
        CommitInfoFrames(packets.packets, packets.changed, packets.valid, report);
}

void RegisterHdmiInput::MeasureSignal(InputStatusSet& records) {
    // Comes first so that the stored frames read below include this pass's packets.
    TakePackets();
    StoredFrames frames;
    ReadStoredFrames(frames);
    RegisterHdmiReceiver::Limits limits{};
    limits.maxWidth = MaxInputWidth();
    limits.maxHeight = MaxInputHeight();
    limits.reportHdcp = config_.reportHdcp;
    limits.aviValid = frames.aviValid;
    std::memcpy(limits.avi, frames.avi, sizeof(limits.avi));
    limits.audioInfoValid = frames.audioValid;
    std::memcpy(limits.audioInfo, frames.audio, sizeof(limits.audioInfo));
    limits.vendor = frames.vendor;
    receiver_.Measure(records, limits);
    FollowLoopThroughOutput();
}

void RegisterHdmiInput::FollowLoopThrough(bool retry) {
    InputHost* host = Host();
    if (host == nullptr || sinkTimer_ == nullptr)
        return;
    const FrontEndBlock frontEnd(host->Registers());
    const ULONG status = frontEnd.Status();
    // An all-ones status would have the hot-plug bit set as well, so it is ruled out and counts as
    // no sink.
    const bool connected =
        status != 0xFFFFFFFFu && (status & kFrontEndStatusLoopThroughHotPlug) != 0;
    bool changed;
    bool hadEdid;
    {
        // The old state is compared and replaced under one lock. hadEdid is sampled before the
        // length is cleared, so the loss of an EDID is announced only if there was one.
        SpinLockGuard guard(StatusLock());
        changed = loopThrough_.connected != connected;
        hadEdid = loopThrough_.edidLength != 0;
        loopThrough_.connected = connected;
        if (!connected)
            loopThrough_.edidLength = 0;
    }
    if (changed)
        Notify(StatusNotify::kLoopThroughHotPlug);
    if (!connected) {
        host->CancelTimer(sinkTimer_);
        receiver_.EnableLoopThrough(false);
        if (hadEdid)
            Notify(StatusNotify::kLoopThroughEdid);
        return;
    }
    // A sink that was already known is read again only when the retry timer asks for it.
    if (!changed && !retry)
        return;
    UCHAR edid[kMaxEdidBytes];
    ULONG length = 0;
    // The EDID is read into a local buffer without the lock, and published only when complete. A
    // failed read is repeated by timer until one succeeds or the sink goes away.
    if (!ReadSinkEdid(host->I2c(), edid, &length)) {
        host->ArmTimer(sinkTimer_, kSinkEdidRetryMilliseconds);
        return;
    }
    {
        SpinLockGuard guard(StatusLock());
        std::memcpy(loopThrough_.edid, edid, length);
        loopThrough_.edidLength = length;
    }
    Notify(StatusNotify::kLoopThroughEdid);
}

void RegisterHdmiInput::FollowLoopThroughOutput() {
    const bool sink = IsLoopThroughConnected();
    // Both ends are needed: a sink to drive and a link to pass on. This is evaluated on each
    // measurement, so a lost link turns the output off at the next pass.
    const bool enable = sink && receiver_.LinkUp();
    receiver_.EnableLoopThrough(enable);
    if (enable && Host() != nullptr)
        MirrorScdc(Host()->I2c(), receiver_.HighRatio(), receiver_.Scrambling());
}
