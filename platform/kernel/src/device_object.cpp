// Device objects: creation, deletion, device stacks and device properties.
#include "platform/kernel/src/device_object.h"

#include <atomic>
#include <cstring>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/host/io_stats.h"
#include "platform/kernel/irql.h"

namespace plat::detail {
namespace {

// Counts records, not undeleted devices: a deleted device that is still referenced stays in the
// count until its record is destroyed.
std::atomic<size_t> g_liveDevices{0};
constexpr ULONG kMaxExtensionBytes = 16u << 20;

}  // namespace

// The extension is allocated in units of max_align_t, so it is aligned for any ordinary type, and
// it starts zeroed. With 32-byte units, 40 bytes need (40 + 31) / 32 = 2 units. For size 0 the
// DeviceExtension pointer stays null.
DeviceRecord::DeviceRecord(size_t extensionBytes) : KernelObject(ObjectKind::Device) {
    if (extensionBytes > 0) {
        const size_t units =
            (extensionBytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
        extension_ = std::make_unique<std::max_align_t[]>(units);
        std::memset(static_cast<void*>(extension_.get()), 0, units * sizeof(std::max_align_t));
        device.DeviceExtension = extension_.get();
    }
    g_liveDevices.fetch_add(1, std::memory_order_relaxed);
}

DeviceRecord::~DeviceRecord() {
    g_liveDevices.fetch_sub(1, std::memory_order_relaxed);
}

// The check of the kind is what makes the cast valid, as other kinds of kernel object have bodies
// too.
DeviceRecord* RecordOf(PDEVICE_OBJECT device) {
    if (device == nullptr)
        return nullptr;
    KernelObject* object = ObjectOfBody(device);
    if (object == nullptr || object->Kind() != ObjectKind::Device)
        return nullptr;
    return static_cast<DeviceRecord*>(object);
}

std::mutex& DeviceTopologyLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

namespace {

// Can return a reference because BugCheck does not come back when the record is missing.
DeviceRecord& CheckedRecord(PDEVICE_OBJECT device, const char* what) {
    DeviceRecord* record = RecordOf(device);
    if (record == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, what, reinterpret_cast<ULONG_PTR>(device));
    return *record;
}

// The caller must hold the topology lock, or the chain could change during the walk.
PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT device) {
    while (device->AttachedDevice != nullptr)
        device = device->AttachedDevice;
    return device;
}

}  // namespace
}  // namespace plat::detail

namespace plat::io {
size_t LiveDeviceObjects() {
    return plat::detail::g_liveDevices.load(std::memory_order_relaxed);
}
}  // namespace plat::io

using plat::detail::CheckedRecord;
using plat::detail::DeviceRecord;
using plat::detail::DeviceTopologyLock;

// The device name and the exclusive flag are accepted but have no effect. The result pointer is
// cleared before the size check, so the caller sees null if the extension is too large; exactly 16
// MiB is still allowed.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize,
                        PUNICODE_STRING deviceName, ULONG deviceType, ULONG characteristics,
                        BOOLEAN exclusive, PDEVICE_OBJECT* deviceObject) {
    UNREFERENCED_PARAMETER(deviceName);
    UNREFERENCED_PARAMETER(exclusive);
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "IoCreateDevice");
    if (driverObject == nullptr || deviceObject == nullptr)
        return STATUS_INVALID_PARAMETER;
    *deviceObject = nullptr;
    if (deviceExtensionSize > plat::detail::kMaxExtensionBytes)
        return STATUS_INSUFFICIENT_RESOURCES;

    auto* record = new DeviceRecord(deviceExtensionSize);
    DEVICE_OBJECT& d = record->device;
    d.Type = IO_TYPE_DEVICE;
    d.Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + (deviceExtensionSize & 0xFFFF));
    d.DriverObject = driverObject;
    // Left set on return; by WDM convention the driver clears it when its device is ready.
    d.Flags = DO_DEVICE_INITIALIZING;
    d.Characteristics = characteristics;
    d.DeviceType = deviceType;
    d.StackSize = 1;
    // Registered before it joins the driver's list, so whoever finds the device there can already
    // get its record.
    plat::detail::RegisterBody(&d, record);
    {
        std::lock_guard lock(DeviceTopologyLock());
        // Added at the head, so the driver's list runs from newest to oldest.
        d.NextDevice = driverObject->DeviceObject;
        driverObject->DeviceObject = &d;
    }
    *deviceObject = &d;
    return STATUS_SUCCESS;
}

// The device must be free on both sides: nothing attached above it and itself detached from below.
// Any breach stops the process rather than returning an error.
void IoDeleteDevice(PDEVICE_OBJECT deviceObject) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "IoDeleteDevice");
    DeviceRecord& record =
        CheckedRecord(deviceObject, "IoDeleteDevice on an unknown device object");
    {
        std::lock_guard lock(DeviceTopologyLock());
        if (record.deleted)
            plat::BugCheck(PLATFORM_MISUSE, "device object deleted twice");
        if (deviceObject->AttachedDevice != nullptr) {
            plat::BugCheck(PLATFORM_MISUSE, "device object deleted under an attached device");
        }
        if (record.lower != nullptr) {
            plat::BugCheck(PLATFORM_MISUSE,
                           "device object deleted while attached (detach it first)");
        }
        // Walks the links rather than the devices, so removing the head needs no special case.
        PDEVICE_OBJECT* link = &deviceObject->DriverObject->DeviceObject;
        while (*link != nullptr && *link != deviceObject)
            link = &(*link)->NextDevice;
        if (*link == deviceObject)
            *link = deviceObject->NextDevice;
        deviceObject->NextDevice = nullptr;
        // While other references keep the record alive, this flag makes a second delete stop the
        // process and an attach to the device return null.
        record.deleted = true;
    }
    record.Release();  // the creation reference; references taken meanwhile keep it alive
}

// Attaches to the top of the target's stack, which need not be the target. If B already sits on A,
// attaching C to A returns B and gives C a StackSize of 3. The caller needs the returned device
// for the later detach.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "IoAttachDeviceToDeviceStack");
    DeviceRecord& upper = CheckedRecord(source, "attach of an unknown device object");
    CheckedRecord(target, "attach to an unknown device object");
    std::lock_guard lock(DeviceTopologyLock());
    if (upper.lower != nullptr || source->AttachedDevice != nullptr) {
        plat::BugCheck(PLATFORM_MISUSE, "device object attached twice");
    }
    DeviceRecord& targetRecord = *plat::detail::RecordOf(target);
    if (targetRecord.deleted)
        return nullptr;
    PDEVICE_OBJECT top = plat::detail::TopOfStack(target);
    // Both null returns come before the first change, so a refused attach leaves the stack as it
    // was.
    if (top->StackSize >= kMaxIrpStack)
        return nullptr;
    top->AttachedDevice = source;
    upper.lower = top;
    source->StackSize = static_cast<CHAR>(top->StackSize + 1);
    return top;
}

// Takes the lower device, the one the attach returned, not the device being removed. The upper
// device keeps its StackSize.
void IoDetachDevice(PDEVICE_OBJECT target) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "IoDetachDevice");
    CheckedRecord(target, "detach from an unknown device object");
    std::lock_guard lock(DeviceTopologyLock());
    PDEVICE_OBJECT upper = target->AttachedDevice;
    if (upper == nullptr)
        plat::BugCheck(PLATFORM_MISUSE, "IoDetachDevice with nothing attached");
    plat::detail::RecordOf(upper)->lower = nullptr;
    target->AttachedDevice = nullptr;
}

PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT deviceObject) {
    CheckedRecord(deviceObject, "IoGetAttachedDeviceReference on an unknown device object");
    std::lock_guard lock(DeviceTopologyLock());
    PDEVICE_OBJECT top = plat::detail::TopOfStack(deviceObject);
    // Taken under the same lock as the walk, so no attach, detach or delete can slip in between.
    // The caller must drop this reference.
    plat::detail::RecordOf(top)->AddRef();
    return top;
}

NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT deviceObject, DEVICE_REGISTRY_PROPERTY property,
                             ULONG bufferLength, PVOID propertyBuffer, PULONG resultLength) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "IoGetDeviceProperty");
    const auto* info = plat::detail::PhysicalInfoOf(deviceObject);
    if (info == nullptr)
        return STATUS_INVALID_DEVICE_REQUEST;  // only physical devices answer
    if (resultLength == nullptr)
        return STATUS_INVALID_PARAMETER;
    ULONG value;
    switch (property) {
        case DevicePropertyBusNumber:
            value = info->bus;
            break;
        case DevicePropertyAddress:
            // The device goes in the high half and the function in the low half: device 3,
            // function 1 gives 0x00030001.
            value = (info->device << 16) | (info->function & 0xFFFF);
            break;
        default:
            return STATUS_INVALID_PARAMETER_2;
    }
    *resultLength = sizeof(value);
    // The needed size has been stored by now, so a caller may ask with no buffer and call again
    // with a large enough one.
    if (bufferLength < sizeof(value) || propertyBuffer == nullptr)
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(propertyBuffer, &value, sizeof(value));
    return STATUS_SUCCESS;
}
