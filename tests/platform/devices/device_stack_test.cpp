// Device objects, device stacks and IRPs passing down them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/kernel/host/io_stats.h"
#include "platform/kernel/kernel.h"
#include "tests/support/kernel_fixture.h"

namespace {

// Builds stacks of device objects by hand and sends requests into them, checking who sees a
// request, in what order, and what the sender gets back. The dispatch routines log their device in
// a shared record and then either hand the IRP to the device stored in their extension or complete
// it. That stored pointer is written when a device is attached, so attaching must come before
// sending. Taking a stack apart runs the other way: a device is detached from the one below before
// it is deleted.
struct Stack {
    std::vector<PDEVICE_OBJECT> visited;
};
// Dispatch routines are plain functions with no way to reach the fixture, so the record is passed
// through this pointer. It is valid only between SetUp and TearDown.
Stack* g_stack = nullptr;

// Upper drivers: pass every request to the device below, reusing their stack location or
// copying it to the next one.
NTSTATUS SkipDown(PDEVICE_OBJECT device, PIRP irp) {
    g_stack->visited.push_back(device);
    auto* lower = *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension);
    // Steps back one location so that the advance inside IoCallDriver lands on the same one, and
    // the lower device reads the caller's parameters unchanged.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(lower, irp);
}

NTSTATUS CopyDown(PDEVICE_OBJECT device, PIRP irp) {
    g_stack->visited.push_back(device);
    auto* lower = *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension);
    // Uses up a further stack location, so the IRP needs one for this device and one for the
    // device below; the copy carries the minor code down.
    IoCopyCurrentIrpStackLocationToNext(irp);
    return IoCallDriver(lower, irp);
}

// A bottom driver: completes with the minor code as its Information.
NTSTATUS CompleteAtBottom(PDEVICE_OBJECT device, PIRP irp) {
    g_stack->visited.push_back(device);
    irp->IoStatus.Status = STATUS_SUCCESS;
    // Read before completion, because completing may free the IRP, after which its stack location
    // is gone.
    irp->IoStatus.Information = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

class DeviceStackTest : public qn::test::KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        g_stack = &stack_;
        // Only IRP_MJ_PNP is routed, so the requests passed through these drivers must carry that
        // major code.
        upperDriver_.MajorFunction[IRP_MJ_PNP] = SkipDown;
        copyDriver_.MajorFunction[IRP_MJ_PNP] = CopyDown;
        lowerDriver_.MajorFunction[IRP_MJ_PNP] = CompleteAtBottom;
    }
    void TearDown() override {
        g_stack = nullptr;
        KernelTest::TearDown();
    }

    // The default extension has room for exactly the one pointer that Attach stores; a device with
    // a smaller extension must not be attached with it.
    PDEVICE_OBJECT Create(DRIVER_OBJECT& driver, ULONG extension = sizeof(PDEVICE_OBJECT)) {
        PDEVICE_OBJECT device = nullptr;
        EXPECT_EQ(
            IoCreateDevice(&driver, extension, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device),
            STATUS_SUCCESS);
        return device;
    }
    // Attaches `upper` above `target` and remembers the device it landed on.
    void Attach(PDEVICE_OBJECT upper, PDEVICE_OBJECT target) {
        PDEVICE_OBJECT lower = IoAttachDeviceToDeviceStack(upper, target);
        ASSERT_NE(lower, nullptr);
        *static_cast<PDEVICE_OBJECT*>(upper->DeviceExtension) = lower;
    }

    Stack stack_;
    DRIVER_OBJECT upperDriver_{};
    DRIVER_OBJECT copyDriver_{};
    DRIVER_OBJECT lowerDriver_{};
};

TEST_F(DeviceStackTest, CreatedDevicesAreZeroedAndListedNewestFirst) {
    PDEVICE_OBJECT first = Create(lowerDriver_, 333);
    // A size of 0 must give a null extension pointer, not an empty block.
    PDEVICE_OBJECT second = Create(lowerDriver_, 0);
    const auto* extension = static_cast<const uint8_t*>(first->DeviceExtension);
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(std::count(extension, extension + 333, 0), 333);
    EXPECT_EQ(second->DeviceExtension, nullptr);
    EXPECT_EQ(first->StackSize, 1);
    EXPECT_TRUE(first->Flags & DO_DEVICE_INITIALIZING);
    EXPECT_EQ(first->DriverObject, &lowerDriver_);

    EXPECT_EQ(lowerDriver_.DeviceObject, second);
    EXPECT_EQ(second->NextDevice, first);
    EXPECT_EQ(first->NextDevice, nullptr);
    // Deleting the head of the list must move the driver's pointer on to the older device.
    IoDeleteDevice(second);
    EXPECT_EQ(lowerDriver_.DeviceObject, first);
    IoDeleteDevice(first);
    EXPECT_EQ(lowerDriver_.DeviceObject, nullptr);
}

TEST_F(DeviceStackTest, RequestSentToTheTopPassesDownEveryDevice) {
    PDEVICE_OBJECT bottom = Create(lowerDriver_);
    PDEVICE_OBJECT middle = Create(copyDriver_);
    PDEVICE_OBJECT top = Create(upperDriver_);
    Attach(middle, bottom);
    Attach(top, bottom);  // lands on the middle device, the top of the stack
    EXPECT_EQ(*static_cast<PDEVICE_OBJECT*>(top->DeviceExtension), middle);
    // Each attachment makes the stack size one more than that of the device below: 1, 2, 3.
    EXPECT_EQ(top->StackSize, 3);

    // Finds the top from any device in the stack and takes a reference, which is released after
    // the call.
    PDEVICE_OBJECT target = IoGetAttachedDeviceReference(bottom);
    EXPECT_EQ(target, top);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    // Starts with a status the request must overwrite.
    IO_STATUS_BLOCK iosb{STATUS_NOT_SUPPORTED, 0};
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, target, nullptr, 0, nullptr, &event, &iosb);
    ASSERT_NE(irp, nullptr);
    // The next location becomes the top device's current one once the IRP is sent.
    IoGetNextIrpStackLocation(irp)->MinorFunction = 0x42;
    EXPECT_EQ(IoCallDriver(target, irp), STATUS_SUCCESS);
    ObDereferenceObject(target);

    // The completion reached the caller's block and event, and freed the IRP (the fixture checks).
    EXPECT_EQ(iosb.Status, STATUS_SUCCESS);
    EXPECT_EQ(iosb.Information, 0x42u);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    EXPECT_EQ(stack_.visited, (std::vector<PDEVICE_OBJECT>{top, middle, bottom}));

    // IoDetachDevice takes the lower device and frees whatever is attached above it, so this line
    // releases top and the stack comes apart from the top down.
    IoDetachDevice(middle);
    IoDeleteDevice(top);
    IoDetachDevice(bottom);
    IoDeleteDevice(middle);
    IoDeleteDevice(bottom);
}

TEST_F(DeviceStackTest, ReferenceKeepsADeletedDeviceUntilReleased) {
    const size_t before = plat::io::LiveDeviceObjects();
    PDEVICE_OBJECT device = Create(lowerDriver_);
    PDEVICE_OBJECT reference = IoGetAttachedDeviceReference(device);
    // Two references are now held besides the device's own existence. Deletion unlinks it from the
    // driver at once, yet the object stays live until both are dropped.
    ObReferenceObject(reference);
    IoDeleteDevice(device);
    EXPECT_EQ(lowerDriver_.DeviceObject, nullptr);
    EXPECT_EQ(plat::io::LiveDeviceObjects(), before + 1);
    ObDereferenceObject(reference);
    EXPECT_EQ(plat::io::LiveDeviceObjects(), before + 1);
    ObDereferenceObject(reference);
    EXPECT_EQ(plat::io::LiveDeviceObjects(), before);
}

TEST_F(DeviceStackTest, MissingDispatchRoutineFailsTheRequest) {
    DRIVER_OBJECT empty{};
    PDEVICE_OBJECT device = Create(empty);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    // Success and 7 are the opposite of what is expected, so the checks below prove that the
    // failed request was still completed into this block.
    IO_STATUS_BLOCK iosb{STATUS_SUCCESS, 7};
    PIRP irp =
        IoBuildSynchronousFsdRequest(IRP_MJ_READ, device, nullptr, 16, nullptr, &event, &iosb);
    ASSERT_NE(irp, nullptr);
    EXPECT_EQ(IoCallDriver(device, irp), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(iosb.Status, STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(iosb.Information, 0u);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    IoDeleteDevice(device);
}

TEST_F(DeviceStackTest, AllocatedIrpStaysWithItsOwnerAfterCompletion) {
    PDEVICE_OBJECT device = Create(lowerDriver_);
    PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
    ASSERT_NE(irp, nullptr);
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = 9;
    EXPECT_EQ(IoCallDriver(device, irp), STATUS_SUCCESS);
    EXPECT_EQ(irp->IoStatus.Information, 9u);  // still readable: the owner frees it
    IoFreeIrp(irp);
    // Zero locations and one more than the maximum are both refused with null.
    EXPECT_EQ(IoAllocateIrp(0, FALSE), nullptr);
    EXPECT_EQ(IoAllocateIrp(kMaxIrpStack + 1, FALSE), nullptr);
    IoDeleteDevice(device);
}

using DeviceStackDeathTest = DeviceStackTest;

TEST_F(DeviceStackDeathTest, MisuseStopsTheSystem) {
    // Each death block runs in a child process, so the objects it leaves behind do not reach the
    // parent, and its message must match the given text.
    EXPECT_DEATH(
        {
            PDEVICE_OBJECT lower = Create(lowerDriver_);
            PDEVICE_OBJECT upper = Create(upperDriver_);
            Attach(upper, lower);
            IoDeleteDevice(upper);
        },
        "detach it first");
    // An IRP from IoAllocateIrp outlives its first completion, so the second call still finds it.
    EXPECT_DEATH(
        {
            PIRP irp = IoAllocateIrp(1, FALSE);
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            IoCompleteRequest(irp, IO_NO_INCREMENT);
        },
        "completed twice");
    EXPECT_DEATH(
        {
            PDEVICE_OBJECT device = Create(lowerDriver_);
            PIRP irp = IoAllocateIrp(1, FALSE);
            IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_PNP;
            IoCallDriver(device, irp);
            IoCallDriver(device, irp);  // no stack location left
        },
        "below its last stack location");
}

}  // namespace
