// I/O request packets: allocation, passing down a device stack, completion.
#include <atomic>
#include <mutex>
#include <unordered_set>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/host/io_stats.h"
#include "platform/kernel/io.h"
#include "platform/kernel/irql.h"

namespace {

constexpr SHORT kIoTypeIrp = 6;

// The IRP is the first member, so an IRP pointer is also a pointer to its record.
struct IrpRecord {
    IRP irp;
    bool synchronous;  // built by IoBuildSynchronousFsdRequest: freed by its completion
    // Set once by IoCompleteRequest and not cleared again, so an IRP from IoAllocateIrp can be
    // completed a single time before it must be freed.
    bool completed;
};

// The lock guards the set alone. The fields of an IRP are read and written without it, so whoever
// currently holds the IRP must be the one changing them.
struct IrpTable {
    std::mutex lock;
    std::unordered_set<IRP*> live;
};

// The table is created on first use and not destroyed, so IRP calls made while static objects are
// being torn down still find it.
IrpTable& Irps() {
    static auto* table = new IrpTable;
    return *table;
}

// Returns null when stackSize is outside 1..kMaxIrpStack. The record is value-initialized, so
// UserIosb and UserEvent start out null, which IoCompleteRequest reads as nobody to tell.
IrpRecord* NewIrp(CHAR stackSize, bool synchronous) {
    if (stackSize < 1 || stackSize > kMaxIrpStack)
        return nullptr;
    auto* record = new IrpRecord{};
    record->synchronous = synchronous;
    IRP& irp = record->irp;
    irp.Type = kIoTypeIrp;
    irp.Size = sizeof(IRP);
    irp.StackCount = stackSize;
    // Starts one above the top location, meaning no driver owns the IRP yet. With a stackSize of 2
    // it is 3; IoCallDriver moves it to 2, then 1, and stops the system on a third call.
    irp.CurrentLocation = static_cast<CHAR>(stackSize + 1);
    IrpTable& t = Irps();
    std::lock_guard lock(t.lock);
    t.live.insert(&irp);
    return record;
}

// The record of a live IRP; stops the system for anything else.
IrpRecord& LiveRecord(PIRP irp, const char* what) {
    IrpTable& t = Irps();
    std::lock_guard lock(t.lock);
    // The pointer is only looked up, not dereferenced, until it is known to be in the set, so a
    // stale IRP is reported without touching freed memory.
    if (irp == nullptr || t.live.count(irp) == 0) {
        plat::BugCheck(PLATFORM_MISUSE, what, reinterpret_cast<ULONG_PTR>(irp));
    }
    return *reinterpret_cast<IrpRecord*>(irp);
}

// Takes the IRP out of the set before freeing it, so the set does not hold a pointer to freed
// memory. The reference and the IRP inside it are dead on return.
void DeleteIrp(IrpRecord& record) {
    {
        IrpTable& t = Irps();
        std::lock_guard lock(t.lock);
        t.live.erase(&record.irp);
    }
    delete &record;
}

}  // namespace

namespace plat::io {
// Counts IRPs allocated and not yet freed, including completed ones that still wait for IoFreeIrp.
size_t LiveIrps() {
    IrpTable& t = Irps();
    std::lock_guard lock(t.lock);
    return t.live.size();
}
}  // namespace plat::io

PIRP IoAllocateIrp(CHAR stackSize, BOOLEAN chargeQuota) {
    UNREFERENCED_PARAMETER(chargeQuota);
    IrpRecord* record = NewIrp(stackSize, false);
    return record != nullptr ? &record->irp : nullptr;
}

void IoFreeIrp(PIRP irp) {
    DeleteIrp(LiveRecord(irp, "IoFreeIrp of an IRP that is not live"));
}

// Returns null on a missing device, event or status block, or a major function out of range. The
// event and status block are kept by pointer and must outlive the request. IoCompleteRequest
// deletes this IRP, so the caller must not pass it to IoFreeIrp after completion.
PIRP IoBuildSynchronousFsdRequest(ULONG majorFunction, PDEVICE_OBJECT deviceObject, PVOID buffer,
                                  ULONG length, PLARGE_INTEGER startingOffset, PKEVENT event,
                                  PIO_STATUS_BLOCK ioStatusBlock) {
    UNREFERENCED_PARAMETER(buffer);
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "IoBuildSynchronousFsdRequest");
    if (deviceObject == nullptr || event == nullptr || ioStatusBlock == nullptr ||
        majorFunction > IRP_MJ_MAXIMUM_FUNCTION) {
        return nullptr;
    }
    IrpRecord* record = NewIrp(deviceObject->StackSize, true);
    if (record == nullptr)
        return nullptr;
    IRP& irp = record->irp;
    irp.UserEvent = event;
    irp.UserIosb = ioStatusBlock;
    // The request goes into the next location, because IoCallDriver steps down by one and makes
    // that the current location of the device called.
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(&irp);
    next->MajorFunction = static_cast<UCHAR>(majorFunction);
    // Writes store their length and offset through Parameters.Read too. With a null
    // startingOffset, ByteOffset is left as it was.
    if (majorFunction == IRP_MJ_READ || majorFunction == IRP_MJ_WRITE) {
        next->Parameters.Read.Length = length;
        if (startingOffset != nullptr)
            next->Parameters.Read.ByteOffset = *startingOffset;
    }
    return &irp;
}

// Must run before IoCallDriver, which moves the current location. The copied DeviceObject does not
// matter, since IoCallDriver overwrites it with the device being called.
void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    *next = *IoGetCurrentIrpStackLocation(irp);
    // The flags in Control belong to the current level and must not carry over to the next one.
    next->Control = 0;
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) {
    if (deviceObject == nullptr || deviceObject->DriverObject == nullptr) {
        plat::BugCheck(PLATFORM_MISUSE, "IoCallDriver without a device object");
    }
    LiveRecord(irp, "IoCallDriver with an IRP that is not live");
    // Locations are numbered from 1, so at 1 there is nothing below to hand to another driver.
    if (irp->CurrentLocation <= 1) {
        plat::BugCheck(NO_MORE_IRP_STACK_LOCATIONS, "IRP passed below its last stack location",
                       reinterpret_cast<ULONG_PTR>(irp));
    }
    --irp->CurrentLocation;
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    stack->DeviceObject = deviceObject;
    // MajorFunction comes from the caller's stack location, so it is checked before it indexes the
    // dispatch table; an out-of-range value is handled like a missing routine.
    PDRIVER_DISPATCH dispatch =
        stack->MajorFunction <= IRP_MJ_MAXIMUM_FUNCTION
            ? deviceObject->DriverObject->MajorFunction[stack->MajorFunction]
            : nullptr;
    if (dispatch == nullptr) {
        irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        // The constant is returned rather than irp->IoStatus.Status, because completing a
        // synchronous IRP has already deleted it.
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // The dispatch routine may complete the IRP and so free it; nothing here may touch irp
    // afterwards.
    return dispatch(deviceObject, irp);
}

void IoCompleteRequest(PIRP irp, CHAR priorityBoost) {
    UNREFERENCED_PARAMETER(priorityBoost);
    IrpRecord& record = LiveRecord(irp, "IoCompleteRequest of an IRP that is not live");
    if (record.completed) {
        plat::BugCheck(MULTIPLE_IRP_COMPLETE_REQUESTS, "IRP completed twice",
                       reinterpret_cast<ULONG_PTR>(irp));
    }
    // The completing driver must have set a final status first, because this value is copied to
    // the requester as the outcome.
    if (irp->IoStatus.Status == STATUS_PENDING) {
        plat::BugCheck(PLATFORM_MISUSE, "IRP completed with STATUS_PENDING");
    }
    record.completed = true;
    // The status block is written before the event is set, so a thread woken by the event reads
    // the final result. That thread may then release both, so neither may be touched after
    // KeSetEvent.
    if (irp->UserIosb != nullptr)
        *irp->UserIosb = irp->IoStatus;
    if (irp->UserEvent != nullptr)
        KeSetEvent(irp->UserEvent, 0, FALSE);
    // Other IRPs stay live until their owner calls IoFreeIrp.
    if (record.synchronous)
        DeleteIrp(record);
}
