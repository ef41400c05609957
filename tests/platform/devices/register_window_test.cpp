// Register windows: accesses routed to the device model that serves the physical range.
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/host/bus.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/memory.h"
#include "tests/support/kernel_fixture.h"

namespace {

// One logged access, with the offset relative to the start of the device's range. Reads log a
// value of zero, and equality lets a test compare a whole log, order included.
struct Access {
    uint64_t offset;
    unsigned width;
    bool write;
    uint32_t value;
    bool operator==(const Access&) const = default;
};

// Answers each read with an id, the width and the offset, so a value tells who served it.
class RecordingDevice : public plat::bus::MmioHandler {
  public:
    explicit RecordingDevice(uint32_t id) : id_(id) {}
    uint32_t Read(uint64_t offset, unsigned width) override {
        log.push_back({offset, width, false, 0});
        // Id 0xA, width 4 and offset 0x10 give 0x0A040010. The fields stay separate only while
        // offsets fit in 16 bits, as they do in the ranges used here.
        return id_ << 24 | width << 16 | static_cast<uint32_t>(offset);
    }
    void Write(uint64_t offset, unsigned width, uint32_t value) override {
        log.push_back({offset, width, true, value});
    }
    std::vector<Access> log;

  private:
    uint32_t id_;
};

// Range A is 0x1000 bytes long and ends exactly where B begins, so a single mapping can span both.
constexpr uint64_t kBaseA = 0xFE000000;
constexpr uint64_t kBaseB = 0xFE001000;

class RegisterWindowTest : public qn::test::KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        plat::bus::AddMmioRange(kBaseA, 0x1000, &a_);
        plat::bus::AddMmioRange(kBaseB, 0x100, &b_);
    }
    void TearDown() override {
        // A test that removes B itself clears the flag, so the range is not removed twice. Both
        // ranges go before the handlers they point to are destroyed with the fixture.
        if (bPresent_)
            plat::bus::RemoveMmioRange(kBaseB);
        plat::bus::RemoveMmioRange(kBaseA);
        KernelTest::TearDown();
    }
    static PVOID Map(uint64_t physical, SIZE_T bytes) {
        return MmMapIoSpace(MakeLargeInteger(static_cast<LONGLONG>(physical)), bytes, MmNonCached);
    }
    template <typename T>
    static volatile T* At(PVOID window, size_t offset) {
        // The offset counts bytes, whatever the width of T.
        return reinterpret_cast<volatile T*>(static_cast<uint8_t*>(window) + offset);
    }

    RecordingDevice a_{0xA};
    RecordingDevice b_{0xB};
    bool bPresent_ = true;
};

TEST_F(RegisterWindowTest, AccessesReachTheRightDeviceAndOffset) {
    // One window across both ranges, one that starts inside B off a page boundary.
    PVOID wide = Map(kBaseA, 0x1100);
    PVOID inner = Map(kBaseB + 0x10, 0x20);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(inner) & 0xFFF, 0x10u);  // keeps the page offset

    EXPECT_EQ(READ_REGISTER_ULONG(At<ULONG>(wide, 0x10)), 0x0A040010u);
    // The last two bytes of A. The device returns 0x0A020FFE, of which the low half survives.
    EXPECT_EQ(READ_REGISTER_USHORT(At<USHORT>(wide, 0xFFE)), 0x0FFEu);  // truncated to 16 bits
    // One byte cannot carry the id, so B's log below is what proves who answered. Window offset
    // 0x1005 is offset 5 in B.
    EXPECT_EQ(READ_REGISTER_UCHAR(At<UCHAR>(wide, 0x1005)), 0x05u);
    // This window starts 0x10 into B, so its offset 8 reaches the device as 0x18.
    EXPECT_EQ(READ_REGISTER_ULONG(At<ULONG>(inner, 0x8)), 0x0B040018u);
    WRITE_REGISTER_ULONG(At<ULONG>(wide, 0x1004), 0xCAFEF00D);
    WRITE_REGISTER_USHORT(At<USHORT>(inner, 0x2), 0xBEEF);
    WRITE_REGISTER_UCHAR(At<UCHAR>(wide, 0x7), 0x5A);

    EXPECT_EQ(a_.log, (std::vector<Access>{
                          {0x10, 4, false, 0}, {0xFFE, 2, false, 0}, {0x7, 1, true, 0x5A}}));
    // Both windows feed one log in call order, each offset translated to B's base: 0x1004 becomes
    // 0x4 and 0x10 + 0x2 becomes 0x12.
    EXPECT_EQ(b_.log, (std::vector<Access>{{0x5, 1, false, 0},
                                           {0x18, 4, false, 0},
                                           {0x4, 4, true, 0xCAFEF00D},
                                           {0x12, 2, true, 0xBEEF}}));
    MmUnmapIoSpace(inner, 0x20);
    MmUnmapIoSpace(wide, 0x1100);
}

TEST_F(RegisterWindowTest, ARemovedDeviceReadsAllOnesAndIgnoresWrites) {
    PVOID window = Map(kBaseA, 0x1100);
    ASSERT_NE(window, nullptr);
    // The range disappears while the window stays mapped, as when a device is unplugged under a
    // running driver.
    plat::bus::RemoveMmioRange(kBaseB);
    bPresent_ = false;
    EXPECT_EQ(READ_REGISTER_ULONG(At<ULONG>(window, 0x1000)), 0xFFFFFFFFu);
    EXPECT_EQ(READ_REGISTER_USHORT(At<USHORT>(window, 0x1002)), 0xFFFFu);
    EXPECT_EQ(READ_REGISTER_UCHAR(At<UCHAR>(window, 0x1003)), 0xFFu);
    WRITE_REGISTER_ULONG(At<ULONG>(window, 0x1000), 1);
    EXPECT_TRUE(b_.log.empty());
    EXPECT_EQ(READ_REGISTER_ULONG(At<ULONG>(window, 0)), 0x0A040000u);  // A still answers
    MmUnmapIoSpace(window, 0x1100);
}

TEST_F(RegisterWindowTest, InjectedFailureRefusesTheMapping) {
    // Armed with 0, the fault hits the very next mapping and is then spent, so the second call
    // succeeds.
    plat::faults::Arm(plat::bus::kFaultMapIoSpace, 0);
    EXPECT_EQ(Map(kBaseA, 0x100), nullptr);
    PVOID window = Map(kBaseA, 0x100);
    EXPECT_NE(window, nullptr);
    MmUnmapIoSpace(window, 0x100);
}

using RegisterWindowDeathTest = RegisterWindowTest;

// Each death statement runs in a child process, so the window stays mapped in the parent for the
// next check.
TEST_F(RegisterWindowDeathTest, StrayAccessesStopTheSystem) {
    PVOID window = Map(kBaseA, 0x100);
    ASSERT_NE(window, nullptr);
    // Direct dereference instead of a register call.
    EXPECT_DEATH(static_cast<void>(*At<ULONG>(window, 0)), "");
    // Offset 0x100 is the first byte after the window, although range A continues there: the
    // mapped length decides, not the device's range.
    EXPECT_DEATH(READ_REGISTER_ULONG(At<ULONG>(window, 0x100)),
                 "outside every mapped register window");
    // Starts inside but needs bytes 0xFE to 0x101, so the end of an access is checked as well as
    // its start.
    EXPECT_DEATH(READ_REGISTER_ULONG(At<ULONG>(window, 0xFE)),
                 "outside every mapped register window");
    MmUnmapIoSpace(window, 0x100);
    // The pointer was valid until the unmap just above, so this covers use of a stale window.
    EXPECT_DEATH(WRITE_REGISTER_ULONG(At<ULONG>(window, 0), 1),
                 "outside every mapped register window");
}

}  // namespace
