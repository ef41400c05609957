// Start step: the function's resources. The register window, the wait for the board to answer,
// its identity, the device DPC, the interrupt connection and the poll timer.
#include "driver/board/models/board_models.h"
#include "driver/board/registers/device_registers.h"
#include "driver/core/device/capture_device.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/ustring.h"

namespace {

const CM_PARTIAL_RESOURCE_DESCRIPTOR* FirstOfType(PCM_RESOURCE_LIST list, UCHAR type) {
    if (list == nullptr || list->Count != 1)
        return nullptr;
    const CM_PARTIAL_RESOURCE_LIST& partial = list->List[0].PartialResourceList;
    for (ULONG i = 0; i < partial.Count; ++i) {
        if (partial.PartialDescriptors[i].Type == type)
            return &partial.PartialDescriptors[i];
    }
    return nullptr;
}

using ConnectExRoutine = NTSTATUS (*)(PIO_CONNECT_INTERRUPT_PARAMETERS);
using DisconnectExRoutine = void (*)(PIO_DISCONNECT_INTERRUPT_PARAMETERS);

PVOID SystemRoutine(PCWSTR name) {
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name);
    return MmGetSystemRoutineAddress(&text);
}

// Firmware that signals interrupts by message. Board 0x108 uses messages with two earlier
// versions as well, and there the device also runs the interrupt path from its poll timer.
bool WantsMessages(const BoardInfo& board, bool* pollAnyway) {
    const bool early = board.firmwareVersion == 0x10011 || board.firmwareVersion == 0x10012;
    *pollAnyway = early && board.boardId == 0x108;
    return board.firmwareVersion > 0x10012 || *pollAnyway;
}

}  // namespace

NTSTATUS CaptureDevice::AcquireResources(PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw) {
    if (translated == nullptr || translated->Count != 1)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    const CM_PARTIAL_RESOURCE_DESCRIPTOR* interrupt =
        FirstOfType(translated, CmResourceTypeInterrupt);
    const CM_PARTIAL_RESOURCE_DESCRIPTOR* memory = FirstOfType(translated, CmResourceTypeMemory);
    if (interrupt == nullptr || memory == nullptr)
        return STATUS_DEVICE_CONFIGURATION_ERROR;

    NTSTATUS status = MapRegisters(*memory);
    if (!NT_SUCCESS(status))
        return status;
    status = WaitForBoard();
    if (NT_SUCCESS(status))
        status = IdentifyBoard(RegisterBlock(this, BlockBase::kGlobal), &board_);
    if (NT_SUCCESS(status)) {
        KeInitializeDpc(&ks_->FunctionalDeviceObject->Dpc, &DeviceDpc, this);
        status = ConnectInterrupt(*interrupt, FirstOfType(raw, CmResourceTypeInterrupt));
    }
    if (!NT_SUCCESS(status)) {
        UnmapRegisters();
        return status;
    }
    KeInitializeTimer(&pollTimer_);
    KeInitializeDpc(&pollDpc_, &PollTimerDpc, this);
    pollTimerInitialized_ = true;
    return STATUS_SUCCESS;
}

NTSTATUS CaptureDevice::MapRegisters(const CM_PARTIAL_RESOURCE_DESCRIPTOR& memory) {
    if (memory.u.Memory.Length < 4)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    PVOID window = MmMapIoSpace(memory.u.Memory.Start, memory.u.Memory.Length, MmNonCached);
    if (window == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    windowLength_ = memory.u.Memory.Length;
    window_ = window;
    clockQueue_.Attach(this);
    i2c_.Attach(this);
    serial_.Attach(this);
    return STATUS_SUCCESS;
}

void CaptureDevice::UnmapRegisters() {
    if (window_ == nullptr)
        return;
    clockQueue_.Attach(nullptr);
    i2c_.Attach(nullptr);
    serial_.Attach(nullptr);
    PVOID window = window_;
    window_ = nullptr;
    MmUnmapIoSpace(window, windowLength_);
    windowLength_ = 0;
}

NTSTATUS CaptureDevice::WaitForBoard() {
    const RegisterBlock global(this, BlockBase::kGlobal);
    for (ULONG read = 0; read < kBoardAnswerReads; ++read) {
        if (global.Read(GlobalRegister::kRevision) != 0xFFFFFFFFu)
            return STATUS_SUCCESS;
        SleepMilliseconds(1);
    }
    return STATUS_INTERNAL_ERROR;
}

NTSTATUS CaptureDevice::ConnectInterrupt(const CM_PARTIAL_RESOURCE_DESCRIPTOR& translated,
                                         const CM_PARTIAL_RESOURCE_DESCRIPTOR* raw) {
    PDEVICE_OBJECT pdo = ks_->PhysicalDeviceObject;
    auto connectEx = reinterpret_cast<ConnectExRoutine>(SystemRoutine(u"IoConnectInterruptEx"));
    if (connectEx == nullptr) {
        // Systems without the extended call: a line-based connection from the descriptor.
        const NTSTATUS status = IoConnectInterrupt(
            &interruptObject_, &ServiceRoutine, this, &interruptLock_,
            translated.u.Interrupt.Vector, static_cast<KIRQL>(translated.u.Interrupt.Level),
            static_cast<KIRQL>(translated.u.Interrupt.Level),
            (translated.Flags & CM_RESOURCE_INTERRUPT_LATCHED) != 0 ? Latched : LevelSensitive,
            translated.ShareDisposition == CmResourceShareShared, translated.u.Interrupt.Affinity,
            FALSE);
        if (!NT_SUCCESS(status)) {
            interruptObject_ = nullptr;
            return status;
        }
        connectedWithEx_ = false;
        QnAtomicStore(&interruptMode_, static_cast<LONG>(InterruptMode::Legacy));
        return STATUS_SUCCESS;
    }

    bool pollAnyway = false;
    IO_CONNECT_INTERRUPT_PARAMETERS p{};
    if (WantsMessages(board_, &pollAnyway)) {
        p.Version = CONNECT_MESSAGE_BASED;
        p.MessageBased.PhysicalDeviceObject = pdo;
        p.MessageBased.ConnectionContext.InterruptMessageTable = &messageTable_;
        p.MessageBased.MessageServiceRoutine = &MessageServiceRoutine;
        p.MessageBased.ServiceContext = this;
        p.MessageBased.SpinLock = &interruptLock_;
        p.MessageBased.FallBackServiceRoutine = &ServiceRoutine;
        QnAtomicStore(&polling_, pollAnyway ? LONG(1) : LONG(0));
    } else {
        p.Version = CONNECT_LINE_BASED;
        p.LineBased.PhysicalDeviceObject = pdo;
        p.LineBased.InterruptObject = &interruptObject_;
        p.LineBased.ServiceRoutine = &ServiceRoutine;
        p.LineBased.ServiceContext = this;
        p.LineBased.SpinLock = &interruptLock_;
    }
    NTSTATUS status = connectEx(&p);
    if (!NT_SUCCESS(status) && p.Version == CONNECT_FULLY_SPECIFIED) {
        // Only a fully specified connection is offered: build it from the raw descriptor.
        const CM_PARTIAL_RESOURCE_DESCRIPTOR& d = raw != nullptr ? *raw : translated;
        messageTable_ = nullptr;
        IO_CONNECT_INTERRUPT_PARAMETERS f{};
        f.Version = CONNECT_FULLY_SPECIFIED;
        f.FullySpecified.PhysicalDeviceObject = pdo;
        f.FullySpecified.InterruptObject = &interruptObject_;
        f.FullySpecified.ServiceRoutine = &ServiceRoutine;
        f.FullySpecified.ServiceContext = this;
        f.FullySpecified.SpinLock = &interruptLock_;
        f.FullySpecified.SynchronizeIrql = static_cast<KIRQL>(d.u.Interrupt.Level);
        f.FullySpecified.FloatingSave = FALSE;
        f.FullySpecified.ShareVector = d.ShareDisposition == CmResourceShareShared;
        f.FullySpecified.Vector = d.u.Interrupt.Vector;
        f.FullySpecified.Irql = static_cast<KIRQL>(d.u.Interrupt.Level);
        f.FullySpecified.InterruptMode =
            (d.Flags & CM_RESOURCE_INTERRUPT_LATCHED) != 0 ? Latched : LevelSensitive;
        f.FullySpecified.ProcessorEnableMask = d.u.Interrupt.Affinity;
        p = f;
        status = connectEx(&p);
    }
    if (!NT_SUCCESS(status)) {
        interruptObject_ = nullptr;
        messageTable_ = nullptr;
        return status;
    }
    if (p.Version == CONNECT_LINE_BASED && messageTable_ != nullptr) {
        // A message-based request that fell back to the line stored the interrupt object in the
        // connection context.
        interruptObject_ = reinterpret_cast<PKINTERRUPT>(messageTable_);
        messageTable_ = nullptr;
    }
    connectedWithEx_ = true;
    connectVersion_ = p.Version;
    InterruptMode mode = InterruptMode::LineBased;
    if (p.Version == CONNECT_MESSAGE_BASED)
        mode = InterruptMode::MessageBased;
    else if (p.Version == CONNECT_FULLY_SPECIFIED)
        mode = InterruptMode::FullySpecified;
    QnAtomicStore(&interruptMode_, static_cast<LONG>(mode));
    return STATUS_SUCCESS;
}

void CaptureDevice::DisconnectInterrupt() {
    if (interruptObject_ == nullptr && messageTable_ == nullptr)
        return;
    auto disconnectEx =
        reinterpret_cast<DisconnectExRoutine>(SystemRoutine(u"IoDisconnectInterruptEx"));
    if (connectedWithEx_ && disconnectEx != nullptr) {
        IO_DISCONNECT_INTERRUPT_PARAMETERS p{};
        p.Version = connectVersion_;
        if (connectVersion_ == CONNECT_MESSAGE_BASED)
            p.ConnectionContext.InterruptMessageTable = messageTable_;
        else
            p.ConnectionContext.InterruptObject = interruptObject_;
        disconnectEx(&p);
    } else if (interruptObject_ != nullptr) {
        IoDisconnectInterrupt(interruptObject_);
    }
    interruptObject_ = nullptr;
    messageTable_ = nullptr;
    QnAtomicStore(&interruptMode_, static_cast<LONG>(InterruptMode::None));
}

PKINTERRUPT CaptureDevice::SynchronizingInterrupt() const {
    if (messageTable_ != nullptr && messageTable_->MessageCount > 0)
        return messageTable_->MessageInfo[0].InterruptObject;
    return interruptObject_;
}
