#include "driver/board/flash/spi_flash.h"

#include "platform/kernel/interlocked.h"

namespace {

// Reads move this much in one transaction, so that an abort is seen between them.
constexpr ULONG kReadChunkBytes = 0x1000;
constexpr ULONG kChipSelectBit = 1u << 0;

}  // namespace

bool FlashSizeOfCapacity(UCHAR capacity, ULONG* size) {
    if (capacity >= 21 && capacity <= 25) {
        *size = 1u << capacity;
        return true;
    }
    *size = kFlashFallbackSize;
    return false;
}

void SpiFlash::Attach(RegisterAccess* access, ULONG imageLimit) {
    access_ = access;
    block_ = RegisterBlock(access, BlockBase::kFlash);
    imageLimit_ = imageLimit;
    const ULONG capability = block_.Read(FlashRegister::kCapability);
    // A board that reads all ones has dropped off the bus; its port would not answer either.
    wide_ = capability > kWideDataPortCapability && capability != 0xFFFFFFFFu;
}

void SpiFlash::Detach() {
    access_ = nullptr;
    block_ = RegisterBlock();
    wide_ = false;
    QnAtomicStore(&aborted_, LONG(0));
}

void SpiFlash::Abort() {
    QnAtomicStore(&aborted_, LONG(1));
}

bool SpiFlash::Aborted() const {
    return QnAtomicLoad(&aborted_) != 0;
}

void SpiFlash::Select() {
    block_.Write(FlashRegister::kChipSelect,
                 block_.Read(FlashRegister::kChipSelect) & ~kChipSelectBit);
}

void SpiFlash::Deselect() {
    block_.Write(FlashRegister::kChipSelect,
                 block_.Read(FlashRegister::kChipSelect) | kChipSelectBit);
}

void SpiFlash::SendByte(UCHAR value) {
    block_.Write(FlashRegister::kByteData, value);
}

void SpiFlash::SendCommand(UCHAR command, ULONG address) {
    const UCHAR a23 = static_cast<UCHAR>(address >> 16);
    const UCHAR a15 = static_cast<UCHAR>(address >> 8);
    const UCHAR a7 = static_cast<UCHAR>(address);
    if (wide_) {
        block_.Write(FlashRegister::kWordData,
                     ULONG{command} | ULONG{a23} << 8 | ULONG{a15} << 16 | ULONG{a7} << 24);
        return;
    }
    SendByte(command);
    SendByte(a23);
    SendByte(a15);
    SendByte(a7);
}

void SpiFlash::SendData(const UCHAR* data, ULONG count) {
    ULONG i = 0;
    if (wide_) {
        for (; count - i >= 4; i += 4) {
            block_.Write(FlashRegister::kWordData, ULONG{data[i]} | ULONG{data[i + 1]} << 8 |
                                                       ULONG{data[i + 2]} << 16 |
                                                       ULONG{data[i + 3]} << 24);
        }
    }
    for (; i < count; ++i)
        SendByte(data[i]);
}

void SpiFlash::ReceiveData(UCHAR* data, ULONG count) {
    ULONG i = 0;
    if (wide_) {
        for (; count - i >= 4; i += 4) {
            const ULONG word = block_.Read(FlashRegister::kWordData);
            for (ULONG b = 0; b < 4; ++b)
                data[i + b] = static_cast<UCHAR>(word >> (8 * b));
        }
    }
    for (; i < count; ++i)
        data[i] = block_.Read8(FlashRegister::kByteData);
}

void SpiFlash::SimpleCommand(UCHAR command) {
    Select();
    SendByte(command);
    Deselect();
}

NTSTATUS SpiFlash::WaitReady() {
    for (ULONG waited = 0;; ++waited) {
        Select();
        SendByte(FlashCommand::kReadStatus);
        const UCHAR status = block_.Read8(FlashRegister::kByteData);
        Deselect();
        if ((status & kFlashStatusBusy) == 0)
            return STATUS_SUCCESS;
        if (waited == kReadyPollMilliseconds)
            return STATUS_IO_DEVICE_ERROR;
        access_->SleepMilliseconds(1);
    }
}

NTSTATUS SpiFlash::ReadIdentification(UCHAR id[3]) {
    if (id == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (access_ == nullptr)
        return STATUS_DEVICE_NOT_READY;
    Select();
    SendByte(FlashCommand::kReadIdentification);
    for (ULONG i = 0; i < 3; ++i)
        id[i] = block_.Read8(FlashRegister::kByteData);
    Deselect();
    return STATUS_SUCCESS;
}

bool SpiFlash::GetInfo(FlashGeometry* geometry) {
    *geometry = FlashGeometry{};
    UCHAR id[3] = {};
    if (!NT_SUCCESS(ReadIdentification(id)))
        return false;
    const bool known = FlashSizeOfCapacity(id[2], &geometry->flashSize);
    geometry->usableSize = geometry->flashSize < imageLimit_ ? geometry->flashSize : imageLimit_;
    geometry->informationBase = geometry->usableSize >= kFlashInformationBytes
                                    ? geometry->usableSize - kFlashInformationBytes
                                    : 0;
    return known;
}

NTSTATUS SpiFlash::Usable(ULONG offset, const void* buffer, ULONG count) const {
    if ((buffer == nullptr && count != 0) || ULONG64{offset} + count > 0x100000000ull)
        return STATUS_INVALID_PARAMETER;
    if (access_ == nullptr)
        return STATUS_DEVICE_NOT_READY;
    return Aborted() ? STATUS_CANCELLED : STATUS_SUCCESS;
}

NTSTATUS SpiFlash::Read(ULONG offset, UCHAR* buffer, ULONG count) {
    NTSTATUS status = Usable(offset, buffer, count);
    for (ULONG done = 0; NT_SUCCESS(status) && done < count;) {
        const ULONG piece = count - done < kReadChunkBytes ? count - done : kReadChunkBytes;
        Select();
        SendCommand(FlashCommand::kRead, offset + done);
        ReceiveData(buffer + done, piece);
        Deselect();
        done += piece;
        if (done < count && Aborted())
            status = STATUS_CANCELLED;
    }
    return status;
}

NTSTATUS SpiFlash::ProgramPiece(ULONG offset, const UCHAR* data, ULONG count) {
    bool erased = true;
    for (ULONG i = 0; i < count && erased; ++i)
        erased = data[i] == 0xFF;
    if (erased)
        return STATUS_SUCCESS;
    SimpleCommand(FlashCommand::kWriteEnable);
    Select();
    SendCommand(FlashCommand::kPageProgram, offset);
    SendData(data, count);
    Deselect();
    return WaitReady();
}

NTSTATUS SpiFlash::Program(ULONG offset, const UCHAR* data, ULONG count) {
    NTSTATUS status = Usable(offset, data, count);
    for (ULONG done = 0; NT_SUCCESS(status) && done < count;) {
        if (Aborted())
            return STATUS_CANCELLED;
        const ULONG piece = ProgramPieceBytes(offset + done, count - done);
        status = ProgramPiece(offset + done, data + done, piece);
        done += piece;
    }
    return status;
}

NTSTATUS SpiFlash::EraseUnit(const EraseStep& step) {
    SimpleCommand(FlashCommand::kWriteEnable);
    Select();
    SendCommand(step.block ? FlashCommand::kBlockErase : FlashCommand::kSectorErase, step.address);
    Deselect();
    return WaitReady();
}

NTSTATUS SpiFlash::Erase(ULONG offset, ULONG length) {
    NTSTATUS status = Usable(offset, this, length);
    ErasePlan plan(offset, length);
    EraseStep step{};
    while (NT_SUCCESS(status) && plan.Next(&step)) {
        if (Aborted())
            return STATUS_CANCELLED;
        status = EraseUnit(step);
    }
    return status;
}
