// Download of the receiver processor's microcode over the 16-bit serial bus. Every command goes
// to the processor in a selection of its own; between selections the processor is given a
// microsecond.
#include "driver/board/bus/serial_bus16.h"

namespace {
constexpr USHORT kWriteRegister = 0x2000;
constexpr USHORT kReadMemory = 0xB000;
constexpr USHORT kStartAddressRegister = 0x0D;
constexpr USHORT kRunRegister = 0x02;
// Values the processor's interface registers 0x59 and 0x51 take during the load and after it.
constexpr USHORT kInterfaceA = 0x59, kInterfaceB = 0x51;
constexpr USHORT kLoadingA = 0x501, kLoadingB = 0x301;
constexpr USHORT kRunningA = 0x500, kRunningB = 0x300;
// A read-back of program memory that ends the download.
constexpr USHORT kCheckAddress = 0x7381;
}  // namespace

void SerialBus16::SendTriple(USHORT a, USHORT b, USHORT c) const {
    Select(kReceiverProcessorChip);
    Shift(a);
    Shift(b);
    Shift(c);
    Deselect(kReceiverProcessorChip);
    block_.Access()->WaitMicroseconds(1);
}

NTSTATUS SerialBus16::DownloadMicrocode(const ReceiverMicrocode& image) {
    if (image.words == nullptr || image.count != kReceiverMicrocodeWords ||
        image.words[0] != kMicrocodeLoadCommand || image.words[1] != kMicrocodeStartAddress) {
        return STATUS_INVALID_IMAGE_FORMAT;
    }
    if (!block_.Present())
        return STATUS_NO_SUCH_DEVICE;
    KMutexGuard guard(mutex_);
    RegisterAccess& access = *block_.Access();

    SendTriple(kWriteRegister, kInterfaceA, kLoadingA);
    SendTriple(kWriteRegister, kInterfaceB, kLoadingB);

    Select(kReceiverProcessorChip);
    for (ULONG i = 0; i < image.count; ++i)
        Shift(image.words[i]);
    Deselect(kReceiverProcessorChip);
    access.WaitMicroseconds(1);

    // Start the program where it was loaded: a 1-then-0 pulse of the run register.
    SendTriple(kWriteRegister, kStartAddressRegister, kMicrocodeStartAddress);
    SendTriple(kWriteRegister, kRunRegister, 1);
    SendTriple(kWriteRegister, kRunRegister, 0);
    SendTriple(kWriteRegister, kInterfaceA, kRunningA);
    SendTriple(kWriteRegister, kInterfaceB, kRunningB);

    Select(kReceiverProcessorChip);
    Shift(kReadMemory);
    Shift(kCheckAddress);
    access.WaitMicroseconds(1);
    block_.Read(SerialBusRegister::kData);
    block_.Read(SerialBusRegister::kData);
    Deselect(kReceiverProcessorChip);
    access.WaitMicroseconds(1);
    return STATUS_SUCCESS;
}
