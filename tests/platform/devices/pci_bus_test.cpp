// The PCI bus driver stand-in: configuration requests through device stacks, device properties
// and the bus driver's device list.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/src/physical_device.h"
#include "tests/platform/devices/fake_pci.h"
#include "tests/support/kernel_fixture.h"

namespace {

using qn::test::FakeConfigSpace;
using qn::test::PciFunction;

// A function driver that passes the PnP requests it does not know to the device below.
NTSTATUS ForwardPnp(PDEVICE_OBJECT device, PIRP irp) {
    // The lower driver reuses this stack location, so it sees the minor code and parameters
    // exactly as the sender set them. The pointer in the device extension is the lower device,
    // stored there by AttachFunctionDevice.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(*static_cast<PDEVICE_OBJECT*>(device->DeviceExtension), irp);
}

// The final status and byte count as the completed IRP reported them, not the return value of
// IoCallDriver.
struct ConfigResult {
    NTSTATUS status;
    ULONG_PTR information;
};

// Reads or writes configuration space as a driver does: a PnP request to the top of the stack.
ConfigResult ConfigRequest(PDEVICE_OBJECT pdo, UCHAR minor, ULONG offset, void* buffer,
                           ULONG length, ULONG whichSpace = PCI_WHICHSPACE_CONFIG) {
    // The reference keeps the top device alive while the request runs and is dropped below. With
    // nothing attached, the top is the PDO itself.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo);
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    // The I/O manager frees this IRP on completion, after filling iosb and signalling the event,
    // so irp must not be touched once IoCallDriver has been called.
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, top, nullptr, 0, nullptr, &event, &iosb);
    EXPECT_NE(irp, nullptr);
    // A driver that does not handle a PnP minor code leaves the status alone, so this initial
    // value is what comes back for such a request.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IO_STACK_LOCATION* stack = IoGetNextIrpStackLocation(irp);
    stack->MinorFunction = minor;
    stack->Parameters.ReadWriteConfig = {whichSpace, buffer, offset, length};
    // The event and iosb live on this stack frame, so a pending request has to finish before the
    // function returns.
    if (IoCallDriver(top, irp) == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    }
    ObDereferenceObject(top);
    return {iosb.Status, iosb.Information};
}

// Reads four bytes through the whole stack. A failed request gives nullopt, which keeps it
// distinct from a register that holds zero.
std::optional<uint32_t> ReadDword(PDEVICE_OBJECT pdo, ULONG offset) {
    uint32_t value = 0;
    if (!NT_SUCCESS(ConfigRequest(pdo, IRP_MN_READ_CONFIG, offset, &value, 4).status))
        return std::nullopt;
    return value;
}

// Provides a minimal function driver, so that tests can send requests through a stack of two
// devices instead of straight to the PDO.
class PciBusTest : public qn::test::KernelTest {
  protected:
    // A function driver's device attached above the PDO.
    PDEVICE_OBJECT AttachFunctionDevice(PDEVICE_OBJECT pdo) {
        PDEVICE_OBJECT fdo = nullptr;
        // The extension has room for one pointer: the device below, which both ForwardPnp and
        // DetachAndDelete read back.
        EXPECT_EQ(IoCreateDevice(&functionDriver_, sizeof(PDEVICE_OBJECT), nullptr, FILE_DEVICE_KS,
                                 0, FALSE, &fdo),
                  STATUS_SUCCESS);
        *static_cast<PDEVICE_OBJECT*>(fdo->DeviceExtension) = IoAttachDeviceToDeviceStack(fdo, pdo);
        return fdo;
    }
    void DetachAndDelete(PDEVICE_OBJECT fdo) {
        // The detach takes the lower device, whose pointer lives in the extension, so it must come
        // before the delete. Tests call this before their PciFunction goes out of scope and
        // removes the PDO.
        IoDetachDevice(*static_cast<PDEVICE_OBJECT*>(fdo->DeviceExtension));
        IoDeleteDevice(fdo);
    }

    void SetUp() override {
        KernelTest::SetUp();
        functionDriver_.MajorFunction[IRP_MJ_PNP] = ForwardPnp;
    }

    DRIVER_OBJECT functionDriver_{};
};

TEST_F(PciBusTest, ConfigRequestsThroughTheStackReachTheConfigSpace) {
    PciFunction function({.bus = 3});
    PDEVICE_OBJECT fdo = AttachFunctionDevice(function.pdo);
    FakeConfigSpace& config = function.config;
    // Stored little-endian as D7 1C 12 01, with the vendor ID in the low half and the device ID in
    // the high half.
    config.SetDword(0, 0x01121CD7);
    config.SetDword(4, 0x00100006);

    uint32_t id = 0;
    ConfigResult r = ConfigRequest(function.pdo, IRP_MN_READ_CONFIG, 0, &id, 4);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 4u);
    EXPECT_EQ(id, 0x01121CD7u);

    // An unaligned request is served with naturally aligned accesses of the device.
    config.log.clear();
    uint8_t bytes[6] = {};
    // Bytes 2 to 7 cross a dword boundary: a 2-byte access at offset 2 reaches alignment, then a
    // 4-byte access at offset 4 covers the rest. The result is the upper half of the first dword
    // followed by the whole second one.
    r = ConfigRequest(function.pdo, IRP_MN_READ_CONFIG, 2, bytes, 6);
    EXPECT_EQ(r.information, 6u);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6),
              (std::vector<uint8_t>{0x12, 0x01, 0x06, 0x00, 0x10, 0x00}));
    EXPECT_EQ(config.log, (std::vector<FakeConfigSpace::Access>{{2, 2, false}, {4, 4, false}}));

    uint32_t zero = 0;
    // Starts nonzero so that reading back zero proves the write arrived. The offset lies beyond
    // the first 256 bytes, in the extended configuration space.
    config.SetDword(0x224, 0x10000);
    r = ConfigRequest(function.pdo, IRP_MN_WRITE_CONFIG, 0x224, &zero, 4);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 4u);
    EXPECT_EQ(ReadDword(function.pdo, 0x224), 0u);
    DetachAndDelete(fdo);
}

TEST_F(PciBusTest, RequestsOutsideTheConfigSpaceTransferNothing) {
    PciFunction function({});
    struct Case {
        ULONG offset;
        ULONG length;
        ULONG whichSpace;
    };
    // The space holds 4096 bytes, so 4094 + 4 = 4098 runs over by two. In the wrapping case
    // 0xFFFFFFFE + 4 becomes 2 in 32 bits, which a check on the sum alone would accept.
    const Case cases[] = {
        {4094, 4, PCI_WHICHSPACE_CONFIG},        // straddles the end
        {4096, 1, PCI_WHICHSPACE_CONFIG},        // starts past the end
        {0xFFFFFFFE, 4, PCI_WHICHSPACE_CONFIG},  // wraps in 32 bits
        {0, 4, 1},                               // another space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
        uint8_t buffer[4] = {};
        for (UCHAR minor : {IRP_MN_READ_CONFIG, IRP_MN_WRITE_CONFIG}) {
            const ConfigResult r =
                ConfigRequest(function.pdo, minor, c.offset, buffer, c.length, c.whichSpace);
            EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER);
            EXPECT_EQ(r.information, 0u);
        }
    }
    // Refusal comes before the first device access: even the two valid bytes at 4094 were neither
    // read nor written.
    EXPECT_TRUE(function.config.log.empty());
}

TEST_F(PciBusTest, OtherPnpRequestsKeepTheStatusTheSenderSet) {
    PciFunction function({});
    // The resource query comes back with the status ConfigRequest preset, while the start request
    // is handled and has its status replaced by success.
    EXPECT_EQ(ConfigRequest(function.pdo, 0x07 /* resource query */, 0, nullptr, 0).status,
              STATUS_NOT_SUPPORTED);
    EXPECT_EQ(ConfigRequest(function.pdo, IRP_MN_START_DEVICE, 0, nullptr, 0).status,
              STATUS_SUCCESS);
}

TEST_F(PciBusTest, DevicePropertiesOfAFunction) {
    PciFunction function({.bus = 5, .device = 3, .function = 1});
    ULONG value = 0, length = 0;
    EXPECT_EQ(IoGetDeviceProperty(function.pdo, DevicePropertyBusNumber, 4, &value, &length),
              STATUS_SUCCESS);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(length, 4u);
    // The address packs the device number into the high word and the function number into the low
    // word: 3 << 16 | 1 = 0x30001.
    EXPECT_EQ(IoGetDeviceProperty(function.pdo, DevicePropertyAddress, 4, &value, &length),
              STATUS_SUCCESS);
    EXPECT_EQ(value, 0x30001u);

    // A recognizable value shows that a failed query leaves the buffer untouched, while length
    // still reports the four bytes needed.
    uint16_t small = 0xBEEF;
    length = 0;
    EXPECT_EQ(IoGetDeviceProperty(function.pdo, DevicePropertyBusNumber, 2, &small, &length),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(small, 0xBEEF);

    PDEVICE_OBJECT fdo = AttachFunctionDevice(function.pdo);
    // Properties are answered for the PDO only. A device attached above it is refused, even though
    // it belongs to the same stack.
    EXPECT_EQ(IoGetDeviceProperty(fdo, DevicePropertyBusNumber, 4, &value, &length),
              STATUS_INVALID_DEVICE_REQUEST);
    DetachAndDelete(fdo);
}

TEST_F(PciBusTest, FunctionCarriesItsInterruptAndInstancePath) {
    plat::pci::FunctionDesc desc;
    desc.interrupt = {.vector = 0x61,
                      .level = 7,
                      .latched = true,
                      .shared = false,
                      .messageCapable = true,
                      .messageCount = 2};
    desc.instancePath = "PCI\\VEN_1CD7&DEV_0112\\4&1a2b&0&0008";
    PciFunction function(desc);
    const auto* info = plat::detail::PhysicalInfoOf(function.pdo);
    ASSERT_NE(info, nullptr);
    // The descriptor takes a narrow string, and the stored path is its UTF-16 form.
    EXPECT_EQ(info->instancePath, u"PCI\\VEN_1CD7&DEV_0112\\4&1a2b&0&0008");
    EXPECT_TRUE(info->interrupt.present);
    EXPECT_EQ(info->interrupt.vector, 0x61u);
    EXPECT_EQ(info->interrupt.level, 7u);
    EXPECT_TRUE(info->interrupt.latched);
    EXPECT_FALSE(info->interrupt.shared);
    EXPECT_EQ(info->interrupt.messageCount, 2);
    EXPECT_EQ(function.pdo->DeviceType, FILE_DEVICE_BUS_EXTENDER);
    EXPECT_TRUE(function.pdo->Flags & DO_BUS_ENUMERATED_DEVICE);
    EXPECT_FALSE(function.pdo->Flags & DO_DEVICE_INITIALIZING);
}

// The walk a driver makes to find the switch port above its function: through the PCI
// driver's devices from its own PDO, reading each bus extender's identity and bus numbers.
TEST_F(PciBusTest, WalkingTheBusDriversDevicesFindsTheSwitchPorts) {
    // Creation order matters: NextDevice leads from newer devices to older ones, so the capture
    // function has to be added last for the walk to reach the others.
    PciFunction upstream({.bus = 1});
    upstream.config.SetDword(0, 0x260812D8);
    upstream.config.SetDword(0x18, 0x00030201);  // primary 1, secondary 2
    PciFunction downstream({.bus = 2, .device = 1});
    downstream.config.SetDword(0, 0x260812D8);
    downstream.config.SetDword(0x18, 0x00030302);  // primary 2, secondary 3
    PciFunction other({.bus = 0, .busExtender = false});
    PciFunction capture({.bus = 3});
    capture.config.SetDword(0, 0x01121CD7);
    PDEVICE_OBJECT fdo = AttachFunctionDevice(capture.pdo);

    ULONG bus = 0, length = 0;
    ASSERT_EQ(IoGetDeviceProperty(capture.pdo, DevicePropertyBusNumber, 4, &bus, &length),
              STATUS_SUCCESS);
    auto findPort = [&](ULONG secondaryBus) -> PDEVICE_OBJECT {
        for (PDEVICE_OBJECT d = capture.pdo; d != nullptr; d = d->NextDevice) {
            // Skips the function created with busExtender = false before its configuration space
            // is read. The capture function passes this check, but its ID rules it out below.
            if (d->DeviceType != FILE_DEVICE_BUS_EXTENDER)
                continue;
            const auto id = ReadDword(d, 0);
            const auto buses = ReadDword(d, 0x18);
            // The secondary bus is the second byte of the dword at 0x18: 0x00030302 >> 8 & 0xFF =
            // 3. A failed ID read compares unequal, and buses is tested before it is dereferenced.
            if (id == 0x260812D8u && buses && ((*buses >> 8) & 0xFF) == secondaryBus)
                return d;
        }
        return nullptr;
    };
    PDEVICE_OBJECT port = findPort(bus);
    EXPECT_EQ(port, downstream.pdo);
    ASSERT_NE(port, nullptr);
    // One step further up: the low byte of the downstream port's dword is its primary bus, 2,
    // which is the secondary bus of the upstream port.
    EXPECT_EQ(findPort(*ReadDword(port, 0x18) & 0xFF), upstream.pdo);

    // Newest first: the walk from the capture function sees every function added before it.
    std::vector<PDEVICE_OBJECT> listed;
    // Starts at the head of the driver's list rather than at a known PDO. The attached function
    // device is absent because it belongs to another driver object.
    for (PDEVICE_OBJECT d = capture.pdo->DriverObject->DeviceObject; d != nullptr;
         d = d->NextDevice) {
        listed.push_back(d);
    }
    // The list may hold older devices too, so only its first four entries are compared.
    ASSERT_GE(listed.size(), 4u);
    EXPECT_EQ(std::vector<PDEVICE_OBJECT>(listed.begin(), listed.begin() + 4),
              (std::vector<PDEVICE_OBJECT>{capture.pdo, other.pdo, downstream.pdo, upstream.pdo}));
    DetachAndDelete(fdo);
}

}  // namespace
