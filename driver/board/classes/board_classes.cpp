/*
 * Turns a board's class number into the input objects that serve it, and tears them down again.
 * CreateInputObjects validates the board, builds one object, or one per channel for class 17, and
 * then applies the stored volumes. An object enters its slot only once it is initialised, and
 * slots are not cleared on entry, so the caller must pass them in as null. After a failure,
 * DestroyInputObjects releases whatever was already built.
 */
#include "driver/board/classes/board_classes.h"

#include "driver/board/classes/board_class_analog.h"
#include "driver/board/classes/board_class_combined.h"
#include "driver/board/classes/board_class_cvbs.h"
#include "driver/board/classes/board_class_hdmi.h"
#include "driver/board/classes/board_class_hdmi4k.h"
#include "driver/board/classes/board_class_sdi.h"
#include "driver/core/support/pool_tags.h"
#include "platform/kernel/pool.h"

namespace {

// Allocates an object of class T and initialises it; on failure nothing is left.
template <class T, class Init>
NTSTATUS Build(InputObject*& slot, T* object, Init initialize) {
    if (object == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status = initialize(*object);
    if (!NT_SUCCESS(status)) {
        // Destroyed without Close, because initialisation did not complete. The slot is left
        // untouched, so later clean-up does not meet this object.
        object->Destroy(1);
        return status;
    }
    slot = object;
    return STATUS_SUCCESS;
}

template <class T, class... Args>
T* New(Args... args) {
    // Non-paged, because the objects are used with spin locks held, when a page fault cannot be
    // serviced.
    return new (NonPagedPoolNx, kDriverPoolTag) T(args...);
}

// A single-receiver object of channel 0 initialised without further arguments.
template <class T>
NTSTATUS BuildPlain(InputObject*& slot, LONG width, LONG height, InputHost* host) {
    // Capturing by reference works because Build runs the lambda before it returns; it must not be
    // kept for later.
    return Build(slot, New<T>(), [&](T& o) { return o.Initialize(host, nullptr, width, height); });
}

// A combined object.
template <class T, class... Args>
NTSTATUS BuildCombined(InputObject*& slot, LONG width, LONG height, InputHost* host, Args... args) {
    return Build(slot, New<T>(args...), [&](T& o) { return o.Initialize(host, width, height); });
}

// Picks the single object for classes 0 to 16. Class 17 would end in the default case, but
// CreateInputObjects builds its channels itself.
NTSTATUS BuildSlotZero(const BoardInfo& board, InputHost* host, InputObject*& slot) {
    const LONG w = board.maxInputWidth;
    const LONG h = board.maxInputHeight;
    const ULONG revision = board.hardwareRevision;
    switch (board.boardClass) {
        case 0:
            return BuildPlain<GenericInput>(slot, w, h, host);
        case 1:
            return BuildCombined<SdiAnalogComboInput>(slot, w, h, host, board.hasSdiSerialBus);
        case 2:
            return BuildCombined<DviComboInput>(slot, w, h, host);
        case 3:
            return BuildCombined<HdmiComboInput>(slot, w, h, host);
        case 4:
            return BuildPlain<DualDviInput>(slot, w, h, host);
        case 5:
            return BuildPlain<SdiLegacyInput>(slot, w, h, host);
        case 6:
            return Build(slot, New<HdmiInput>(), [&](HdmiInput& o) {
                return o.Initialize(host, nullptr, w, h, board.pixelAlignment == 2);
            });
        case 7:
            return BuildPlain<AnalogInput>(slot, w, h, host);
        case 8:
            return BuildPlain<SdiInput>(slot, w, h, host);
        case 9:
            // The second argument is true for revision 1.0 only; 1.1 (0x10001) gives false.
            return Build(slot, New<Hdmi4kPlusInput>(false, revision == 0x10000),
                         [&](Hdmi4kPlusInput& o) { return o.Initialize(host, nullptr, w, h); });
        case 10:
            // The major revision sits in the upper 16 bits, so this range takes in every 1.x
            // board: 0x10003 passes, 0x20000 does not.
            return BuildCombined<SdiHdmi4kPlusComboInput>(
                slot, w, h, host, revision >= 0x10000 && revision <= 0x1FFFF);
        case 11:
            return BuildPlain<Dvi4kInput>(slot, w, h, host);
        case 12:
            return BuildCombined<SdiHdmiComboInput>(slot, w, h, host);
        case 13:
            return BuildPlain<Sdi4kPlusInput>(slot, w, h, host);
        case 14:
            return BuildPlain<DualHdmi4kPlusInput>(slot, w, h, host);
        case 15:
            return BuildCombined<DualSdiHdmiComboInput>(slot, w, h, host);
        case 16:
            return BuildPlain<DisplayPortInput>(slot, w, h, host);
        default:
            return STATUS_INVALID_PARAMETER;
    }
}

}  // namespace

NTSTATUS CreateInputObjects(const BoardInfo& board, InputHost* host,
                            InputObject* (&slots)[kInputObjectSlots]) {
    if (host == nullptr || board.boardClass >= kBoardClassCount)
        return STATUS_INVALID_PARAMETER;
    const bool composite = board.boardClass == 17;
    const LONG channels = composite ? board.channelCount : 1;
    // The count is signed board data, so zero and negative values are refused here. The upper
    // bound matches the limit that CvbsInput::Initialize puts on its channel number.
    if (channels < 1 || channels > static_cast<LONG>(kCompositeChannels))
        return STATUS_INVALID_PARAMETER;

    if (composite) {
        for (LONG j = 0; j < channels; ++j) {
            const NTSTATUS status = Build(slots[j], New<CvbsInput>(), [&](CvbsInput& o) {
                return o.Initialize(host, nullptr, board.maxInputWidth, board.maxInputHeight,
                                    static_cast<ULONG>(j));
            });
            // Earlier channels stay in their slots: if channel 2 fails, slots 0 and 1 still hold
            // live objects for the caller to release.
            if (!NT_SUCCESS(status))
                return status;
        }
    } else {
        const NTSTATUS status = BuildSlotZero(board, host, slots[0]);
        if (!NT_SUCCESS(status))
            return status;
    }

    // Runs only after every build has succeeded, so slots 0 to channels - 1 are all non-null.
    for (LONG j = 0; j < channels; ++j) {
        for (ULONG k = 0; k < kAudioVolumeChannels; ++k)
            slots[j]->SetAudioVolume(k, host->StoredAudioVolume(static_cast<ULONG>(j), k));
    }
    return STATUS_SUCCESS;
}

// Null slots are skipped, so this works on a partly filled array. Close comes before Destroy
// because it needs the object still whole, and nulling the slot makes a second call harmless.
void DestroyInputObjects(InputObject* (&slots)[kInputObjectSlots]) {
    for (InputObject*& slot : slots) {
        if (slot == nullptr)
            continue;
        slot->Close();
        slot->Destroy(1);
        slot = nullptr;
    }
}

ULONG PropertyTableVariant(ULONG boardClass) {
    switch (boardClass) {
        case 0:
        case 5:
        case 8:
        case 13:
        case 16:
        case 17:
            return 0;
        case 1:
        case 2:
        case 4:
        case 7:
            return 1;
        default:
            // Takes classes 3, 6, 9 to 12, 14 and 15, and also any unknown number: 18 yields 2
            // rather than an error.
            return 2;
    }
}
