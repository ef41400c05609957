/*
 * Holds the EDID a digital port presents and the InfoFrames it has received. EDIDs from a caller,
 * the settings or a loop-through sink end in PresentEdid, with edid_ and edidLength_ holding what
 * was last presented. InfoFrame bytes, their valid mask and the 3D vendor copy change together
 * under the status lock, and Notify is called after that lock is released. The loop-through
 * helpers read the caller's state under the same lock.
 */
#include "driver/input/hdmi/digital_receiver.h"

#include <algorithm>
#include <cstring>

DigitalReceiverObject::DigitalReceiverObject(InputSourceCode initialVideo, UCHAR inputMode,
                                             EdidKeeping keeping)
    : ReceiverObject(initialVideo, inputMode), keeping_(keeping) {}

void DigitalReceiverObject::SetEDID(const UCHAR* bytes, ULONG length) {
    // A longer EDID is cut, not refused: of 384 bytes the first 256 go on.
    length = std::min(length, kMaxEdidBytes);
    // Null bytes pass only with length 0, which is the request for the settings' EDID.
    if (length != 0 && bytes == nullptr)
        return;
    if (keeping_ == EdidKeeping::kSettings && Host() != nullptr) {
        // A length of 0 restores the model's default EDID in the settings. Storing the EDID the
        // settings already hold would only mark them for saving. What the port presents is what
        // the settings then hold, and it is always presented again.
        if (!StoredEdidEquals(bytes, length))
            Host()->StoreEdid(Channel(), bytes, length);
        // Read back instead of copied from `bytes`, so that edid_ matches the settings also after
        // a restore or a store that changed nothing.
        edidLength_ = Host()->StoredEdid(Channel(), edid_, kMaxEdidBytes);
        PresentEdid(edid_, edidLength_);
        return;
    }
    if (length == 0) {
        // Held in the receiver only: no bytes mean the settings' EDID.
        UCHAR stored[kMaxEdidBytes];
        // Without a host the length is 0 and `stored` stays unfilled; Present does not read the
        // bytes then.
        const ULONG storedLength =
            Host() != nullptr ? Host()->StoredEdid(Channel(), stored, kMaxEdidBytes) : 0;
        Present(stored, storedLength);
        return;
    }
    Present(bytes, length);
}

void DigitalReceiverObject::PresentSinkEdid(const UCHAR* bytes, ULONG length) {
    if (bytes == nullptr || length == 0)
        return;
    Present(bytes, std::min(length, kMaxEdidBytes));
}

void DigitalReceiverObject::Present(const UCHAR* bytes, ULONG length) {
    // The length is compared first, so memcmp sees only bytes both sides hold. A new object has
    // length 0, so presenting nothing on it does nothing.
    if (length == edidLength_ && (length == 0 || std::memcmp(edid_, bytes, length) == 0))
        return;
    if (length != 0)
        std::memcpy(edid_, bytes, length);
    // The member copy is what gets presented, as the caller's bytes may be a stack buffer, as in
    // SetEDID.
    edidLength_ = length;
    PresentEdid(length != 0 ? edid_ : nullptr, length);
}

void DigitalReceiverObject::SetHDCPEnable(bool enable) {
    if (Host() != nullptr)
        Host()->StoreHdcpEnable(Channel(), enable);
    ApplyHdcp(enable);
}

bool DigitalReceiverObject::StoredEdidEquals(const UCHAR* bytes, ULONG length) {
    // False for a length of 0 makes SetEDID pass the restore request on to StoreEdid. The caller
    // has checked that there is a host.
    if (length == 0 || bytes == nullptr)
        return false;
    UCHAR stored[kMaxEdidBytes];
    return Host()->StoredEdid(Channel(), stored, kMaxEdidBytes) == length &&
           std::memcmp(stored, bytes, length) == 0;
}

ULONG DigitalReceiverObject::GetInfoFrameMask() {
    SpinLockGuard guard(StatusLock());
    return infoFrameMask_;
}

bool DigitalReceiverObject::GetInfoFrame(ULONG kind, UCHAR (&packet)[kInfoFrameBytes]) {
    // Checked before `kind` is used as a shift count and an array index.
    if (kind >= StatusNotify::kInfoFrameSlots)
        return false;
    SpinLockGuard guard(StatusLock());
    if ((infoFrameMask_ & (1u << kind)) == 0)
        return false;
    std::memcpy(packet, infoFrames_[kind], kInfoFrameBytes);
    return true;
}

void DigitalReceiverObject::StoreInfoFrame(ULONG slot, const UCHAR (&packet)[kInfoFrameBytes]) {
    if (slot >= StatusNotify::kInfoFrameSlots)
        return;
    {
        // The inner scope releases the lock before Notify. The 3D copy is not touched here.
        SpinLockGuard guard(StatusLock());
        std::memcpy(infoFrames_[slot], packet, kInfoFrameBytes);
        infoFrameMask_ |= 1u << slot;
    }
    Notify(StatusNotify::InfoFrame(slot));
}

void DigitalReceiverObject::CommitInfoFrames(const UCHAR (*packets)[kInfoFrameBytes], ULONG read,
                                             ULONG valid, ULONG report) {
    constexpr ULONG kSlots = (1u << StatusNotify::kInfoFrameSlots) - 1;
    {
        SpinLockGuard guard(StatusLock());
        for (ULONG slot = 0; slot < StatusNotify::kInfoFrameSlots; ++slot) {
            // A slot outside `read` keeps its earlier bytes.
            if ((read & (1u << slot)) != 0)
                std::memcpy(infoFrames_[slot], packets[slot], kInfoFrameBytes);
        }
        // The mask is replaced, not added to: a slot missing from `valid` becomes invalid although
        // its bytes stay.
        infoFrameMask_ = valid & kSlots;
        constexpr ULONG kVendorSlot = 4;
        // Done under the same lock, so that ReadStoredFrames cannot see a new mask with an old 3D
        // copy.
        UpdateVendor3dCopy(vendor_, (infoFrameMask_ & (1u << kVendorSlot)) != 0,
                           infoFrames_[kVendorSlot]);
    }
    // InfoFrame bits sit in the upper half of the notification word: slot 4 becomes bit 36.
    // Widening comes before the shift, which would overflow 32 bits.
    if ((report & kSlots) != 0)
        Notify(ULONG64{report & kSlots} << 32);
}

void DigitalReceiverObject::ClearInfoFrames() {
    SpinLockGuard guard(StatusLock());
    // The packet bytes stay, but with the mask at 0 GetInfoFrame refuses them.
    infoFrameMask_ = 0;
    vendor_ = {};
}

Vendor3dCopy DigitalReceiverObject::VendorCopy() {
    SpinLockGuard guard(StatusLock());
    return vendor_;
}

void DigitalReceiverObject::ReadStoredFrames(StoredFrames& out) {
    // One hold of the lock gives a consistent set. The bytes are copied even when their flag is
    // false, so callers must test the flag.
    SpinLockGuard guard(StatusLock());
    out.aviValid = (infoFrameMask_ & 1u) != 0;
    out.audioValid = (infoFrameMask_ & 2u) != 0;
    std::memcpy(out.avi, infoFrames_[0], kInfoFrameBytes);
    std::memcpy(out.audio, infoFrames_[1], kInfoFrameBytes);
    out.vendor = vendor_;
}

bool DigitalReceiverObject::CopyLoopThroughEdid(const LoopThroughState& state, UCHAR* bytes,
                                                ULONG capacity, ULONG* length) {
    if (length == nullptr)
        return false;
    *length = 0;
    SpinLockGuard guard(StatusLock());
    // An EDID that does not fit is not cut: 256 bytes into a capacity of 128 gives false and a
    // length of 0.
    if (state.edidLength == 0 || bytes == nullptr || capacity < state.edidLength)
        return false;
    std::memcpy(bytes, state.edid, state.edidLength);
    *length = state.edidLength;
    return true;
}

bool DigitalReceiverObject::LoopThroughConnected(const LoopThroughState& state) {
    SpinLockGuard guard(StatusLock());
    return state.connected;
}

I2cHdmiReceiver::Limits DigitalReceiverObject::I2cReceiverLimits(bool hdcpEnabled) {
    StoredFrames frames;
    ReadStoredFrames(frames);
    I2cHdmiReceiver::Limits limits{};
    limits.maxWidth = MaxInputWidth();
    limits.maxHeight = MaxInputHeight();
    limits.hdcpEnabled = hdcpEnabled;
    limits.aviValid = frames.aviValid;
    std::memcpy(limits.avi, frames.avi, sizeof(limits.avi));
    limits.audioInfoValid = frames.audioValid;
    std::memcpy(limits.audioInfo, frames.audio, sizeof(limits.audioInfo));
    limits.vendor = frames.vendor;
    return limits;
}

void DigitalReceiverObject::ServeI2cReceiverInterrupt(I2cHdmiReceiver& receiver) {
    if (receiver.TakeStatusInterrupt())
        UpdateStatus();
    I2cHdmiReceiver::PacketRead packets;
    receiver.ReadPackets(GetInfoFrameMask(), packets);
    // With nothing to report, the stored packets and the valid mask stay as they are.
    if (packets.report != 0)
        CommitInfoFrames(packets.packets, packets.read, packets.valid, packets.report);
}
