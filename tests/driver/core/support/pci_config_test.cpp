// PCI configuration access through a device stack: the request goes to the top of the stack and
// down to the PCI function.
#include "driver/core/support/pci_config.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/platform/devices/fake_pci.h"
#include "tests/support/kernel_fixture.h"

namespace {

using Access = qn::test::FakeConfigSpace::Access;

// Counts requests that reach the upper device through either dispatch routine below. It is a
// global, so SetUp must zero it or counts would carry over between tests. A count of 0 after a
// call means that the request was refused before it was sent.
int g_seenAtTop = 0;

struct UpperExtension {
    PDEVICE_OBJECT lower;
};

// The function driver's device above the function: passes configuration requests down.
NTSTATUS ForwardDown(PDEVICE_OBJECT device, PIRP irp) {
    ++g_seenAtTop;
    // The lower driver gets this same stack location, parameters included, which is enough because
    // no completion routine is set here.
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(static_cast<UpperExtension*>(device->DeviceExtension)->lower, irp);
}

// A device that completes every request without handling it.
NTSTATUS CompleteUnhandled(PDEVICE_OBJECT, PIRP irp) {
    ++g_seenAtTop;
    const NTSTATUS status = irp->IoStatus.Status;  // the completion frees the request
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

class PciConfigTest : public qn::test::KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        g_seenAtTop = 0;
        function_ = std::make_unique<qn::test::PciFunction>(plat::pci::FunctionDesc{});
        // Gives each dword its own value, so a read from a wrong offset shows: offset 0 holds
        // 0x03020100 and offset 4 holds 0x13121110. The unsigned product wraps at higher offsets.
        for (uint32_t i = 0; i < 4096; i += 4)
            function_->config.SetDword(i, 0x03020100u + i * 0x04040404u);
    }
    void TearDown() override {
        // Null when a test attached nothing or the device could not be created. The detach comes
        // before the delete, and both before function_ goes, because they still use its device
        // object.
        if (upper_ != nullptr) {
            IoDetachDevice(function_->pdo);
            IoDeleteDevice(upper_);
        }
        function_.reset();
        KernelTest::TearDown();
    }
    void AttachUpper(PDRIVER_DISPATCH pnp) {
        driver_.MajorFunction[IRP_MJ_PNP] = pnp;
        ASSERT_EQ(IoCreateDevice(&driver_, sizeof(UpperExtension), nullptr, FILE_DEVICE_KS, 0,
                                 FALSE, &upper_),
                  STATUS_SUCCESS);
        // ForwardDown sends to this pointer, so it must be stored before the first request.
        static_cast<UpperExtension*>(upper_->DeviceExtension)->lower =
            IoAttachDeviceToDeviceStack(upper_, function_->pdo);
    }

    std::unique_ptr<qn::test::PciFunction> function_;
    DRIVER_OBJECT driver_{};
    PDEVICE_OBJECT upper_ = nullptr;
};

TEST_F(PciConfigTest, ReadsAndWritesPassThroughTheTopOfTheStack) {
    AttachUpper(ForwardDown);
    uint8_t bytes[6] = {};
    // The call names the bottom device, yet the count rises, so the request entered at the top.
    // Bytes 0x41 to 0x46 also cross a dword boundary.
    ASSERT_EQ(PciConfigRead(function_->pdo, bytes, 0x41, 6), STATUS_SUCCESS);
    EXPECT_EQ(g_seenAtTop, 1);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6),
              std::vector<uint8_t>(function_->config.bytes.begin() + 0x41,
                                   function_->config.bytes.begin() + 0x47));

    // Drops the accesses made by the read, so the log checked below holds the write alone.
    function_->config.log.clear();
    const uint8_t update[3] = {0xAA, 0xBB, 0xCC};
    ASSERT_EQ(PciConfigWrite(function_->pdo, update, 0x81, 3), STATUS_SUCCESS);
    EXPECT_EQ(g_seenAtTop, 2);
    EXPECT_EQ(function_->config.bytes[0x81], 0xAA);
    EXPECT_EQ(function_->config.bytes[0x83], 0xCC);
    // Three bytes from 0x81 become one byte at 0x81 and an aligned pair at 0x82. The upper device
    // still saw a single request.
    EXPECT_EQ(function_->config.log, (std::vector<Access>{{0x81, 1, true}, {0x82, 2, true}}));

    uint8_t last = 0;
    // The last valid byte: 4095 + 1 is exactly 4096, while 4093 + 4 = 4097 is refused in the next
    // test.
    EXPECT_EQ(PciConfigRead(function_->pdo, &last, 4095, 1), STATUS_SUCCESS);
}

TEST_F(PciConfigTest, RangesOutsideTheSpaceNeverLeaveTheDriver) {
    AttachUpper(ForwardDown);
    uint8_t bytes[8] = {};
    struct Case {
        const char* what;
        PDEVICE_OBJECT device;
        void* buffer;
        ULONG offset, length;
    };
    // In the wrapping case 0xFFFFFFFC + 8 is 4 in 32 bits, which a plain check of the sum would
    // accept.
    const Case cases[] = {
        {"past the end", function_->pdo, bytes, 4093, 4},
        {"offset wraps in 32 bits", function_->pdo, bytes, 0xFFFFFFFC, 8},
        {"zero length", function_->pdo, bytes, 0, 0},
        {"no buffer", function_->pdo, nullptr, 0, 4},
        {"no device", nullptr, bytes, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PciConfigRead(c.device, c.buffer, c.offset, c.length), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(PciConfigWrite(c.device, c.buffer, c.offset, c.length), STATUS_INVALID_PARAMETER);
    }
    EXPECT_EQ(g_seenAtTop, 0);
}

TEST_F(PciConfigTest, RequestNobodyHandlesIsNotSupported) {
    AttachUpper(CompleteUnhandled);
    ULONG value = 0;
    // The upper device returns whatever status the request arrived with, so the request must start
    // out as not supported. Starting as success would make an untouched buffer look like data.
    EXPECT_EQ(PciConfigRead(function_->pdo, &value, 0, 4), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(g_seenAtTop, 1);
}

}  // namespace
