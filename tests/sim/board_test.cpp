// A board plugged into the platform: found and reached the way a driver reaches it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/host/dma.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/memory.h"
#include "sim/board.h"
#include "tests/support/kernel_fixture.h"

namespace qn::sim::test {
namespace {

using plat::clock::kMillisecond;

// A configuration read sent to the device object as a PnP request, as a driver sends it.
uint32_t ConfigDword(PDEVICE_OBJECT device, ULONG offset) {
    // The marker stays in place when the request stores nothing, so a caller's comparison fails
    // instead of matching a plausible zero.
    uint32_t value = 0xDEADBEEF;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    // The I/O manager owns this request: completion copies the status into iosb, signals the event
    // and frees the packet, so it must not be freed or touched after IoCallDriver.
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, device, nullptr, 0, nullptr, &event, &iosb);
    // A PnP request must start out as not supported. One that no driver handles then completes
    // with this status, and the check on iosb fails.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    // The next stack location is the one the called driver sees, so the minor function and
    // parameters have to be set there before the call.
    IO_STACK_LOCATION* stack = IoGetNextIrpStackLocation(irp);
    stack->MinorFunction = IRP_MN_READ_CONFIG;
    stack->Parameters.ReadWriteConfig = {PCI_WHICHSPACE_CONFIG, &value, offset, 4};
    // The event, the status block and the value all live on this stack frame. Returning while the
    // request is pending would let its completion write into a dead frame.
    if (IoCallDriver(device, irp) == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    }
    EXPECT_EQ(iosb.Status, STATUS_SUCCESS);
    return value;
}

// Register offsets count bytes, so the addition is done on a byte pointer: offset 4 is the next
// ULONG, not the fourth one after it.
volatile ULONG* Reg(PVOID window, uint32_t offset) {
    return reinterpret_cast<volatile ULONG*>(static_cast<uint8_t*>(window) + offset);
}

// Owns the boards that a test plugs in. A test that ends with a protocol violation in a board's
// trace fails, even when its own checks pass. A board the test has already removed escapes this
// check.
class BoardTest : public qn::test::KernelTest {
  protected:
    void TearDown() override {
        for (auto& b : boards_) {
            EXPECT_EQ(b->trace().ViolationCount(), 0u)
                << b->trace().Describe(b->trace().Violations());
        }
        // The boards go while the kernel fixture is still up, since removing them takes their
        // device objects away from it.
        boards_.clear();
        KernelTest::TearDown();
    }
    // The reference stays good when more boards are added, because the vector holds pointers and
    // the board itself does not move. It ends when the board is popped.
    Board& Add(std::string_view selector, const BoardOptions& options = {}) {
        auto board = Board::Create(selector, options);
        EXPECT_NE(board, nullptr) << selector;
        boards_.push_back(std::move(board));
        return *boards_.back();
    }
    // The caller unmaps the window with the same Function::kWindowSize, as MmUnmapIoSpace needs
    // the length that was mapped.
    static PVOID Map(Function& f) {
        return MmMapIoSpace(MakeLargeInteger(static_cast<LONGLONG>(f.Placement().barBase)),
                            Function::kWindowSize, MmNonCached);
    }
    std::vector<std::unique_ptr<Board>> boards_;
};

TEST_F(BoardTest, RegisterWindowMappedOverTheBarReachesTheBoard) {
    Board& board = Add("kauri", {.firmwareSubVersion = 9, .boardIndex = 2});
    // The translated list holds the addresses that a driver may hand to MmMapIoSpace.
    plat::pci::ResourceLists lists = board.Resources(0);
    ASSERT_FALSE(lists.translated.empty());
    const CM_PARTIAL_RESOURCE_LIST& partial = lists.Translated()->List[0].PartialResourceList;
    uint64_t memoryStart = 0;
    ULONG memoryLength = 0;
    // Interrupt and other descriptors may share the list, so the type decides. Start and length
    // stay zero when no memory range is found, and the checks below then fail.
    for (ULONG i = 0; i < partial.Count; ++i) {
        const CM_PARTIAL_RESOURCE_DESCRIPTOR& d = partial.PartialDescriptors[i];
        if (d.Type == CmResourceTypeMemory) {
            memoryStart = static_cast<uint64_t>(d.u.Memory.Start.QuadPart);
            memoryLength = d.u.Memory.Length;
        }
    }
    EXPECT_EQ(memoryStart, board.function(0).Placement().barBase);
    EXPECT_EQ(memoryLength, Function::kWindowSize);

    PVOID window = MmMapIoSpace(MakeLargeInteger(static_cast<LONGLONG>(memoryStart)), memoryLength,
                                MmNonCached);
    ASSERT_NE(window, nullptr);
    // Shift binds tighter than or: the value is 0x00090112, with the firmware sub-version 9 from
    // the options above bit 16.
    EXPECT_EQ(READ_REGISTER_ULONG(Reg(window, GlobalBlock::kBoardId)), 0x112u | 9u << 16);
    // The board index sits in the high nibble and the function in the low one: board 2, function 0
    // gives 0x20.
    EXPECT_EQ(READ_REGISTER_ULONG(Reg(window, GlobalBlock::kLocation)), 0x20u);
    // The value is read back from the model and not through the window, which proves that the
    // write arrived and adds no register read to the trace.
    WRITE_REGISTER_ULONG(Reg(window, GlobalBlock::kStopControl), 1000);
    EXPECT_EQ(board.function(0).Global().StopControl(), 1000);
    const auto reads = board.trace().Entries(TraceKind::RegisterRead);
    // Just the two READ_REGISTER_ULONG calls above count here; the write is not an entry of this
    // kind.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].address, GlobalBlock::kBoardId);
    MmUnmapIoSpace(window, memoryLength);
}

TEST_F(BoardTest, ConfigurationReadsThroughPnpRequestsAndTheSwitchWalk) {
    Board& board = Add("hazel");
    ASSERT_EQ(board.FunctionCount(), 4u);
    for (size_t f = 0; f < board.FunctionCount(); ++f) {
        PDEVICE_OBJECT pdo = board.Pdo(f);
        // The first configuration dword has the vendor in its low half and the device in its high
        // half.
        EXPECT_EQ(ConfigDword(pdo, 0), 0x0109u << 16 | kVendorId);
        ULONG bus = 0, length = 0;
        ASSERT_EQ(IoGetDeviceProperty(pdo, DevicePropertyBusNumber, 4, &bus, &length),
                  STATUS_SUCCESS);
        // From the function's device object, through the bus driver's list: the downstream
        // port whose secondary bus is the function's, then the upstream port above it.
        auto findPort = [&](ULONG secondary) -> PDEVICE_OBJECT {
            // NextDevice links the device objects of one driver. The walk starts at the function's
            // own object, so it finds ports that come after it on that list.
            for (PDEVICE_OBJECT d = pdo; d != nullptr; d = d->NextDevice) {
                if (d->DeviceType != FILE_DEVICE_BUS_EXTENDER)
                    continue;
                // Again device in the high half and vendor in the low half. Bridges with another
                // identity are passed over.
                if (ConfigDword(d, 0) != 0x260812D8u)
                    continue;
                // Dword 0x18 of a bridge holds its primary bus in the lowest byte and its
                // secondary bus in the next. For 0x00060504 the port joins bus 4 to bus 5, and a
                // search for 5 returns it.
                if (((ConfigDword(d, 0x18) >> 8) & 0xFF) == secondary)
                    return d;
            }
            return nullptr;
        };
        PDEVICE_OBJECT down = findPort(bus);
        EXPECT_EQ(down, board.SwitchDownstreamPdo(f));
        ASSERT_NE(down, nullptr);
        // The downstream port's primary bus is the secondary bus of the port above it, so the same
        // search climbs one level.
        EXPECT_EQ(findPort(ConfigDword(down, 0x18) & 0xFF), board.SwitchUpstreamPdo());
    }
    const auto configReads = board.trace().Entries(TraceKind::ConfigRead);
    ASSERT_FALSE(configReads.empty());
    EXPECT_EQ(configReads.front().function, 0);
}

// Shared between the interrupt routine and the test, which may run on different threads, hence the
// atomics. The window must be mapped before the routine is connected.
struct IsrState {
    PVOID window = nullptr;
    std::atomic<int> calls{0};
    std::atomic<uint32_t> status{0};
    std::atomic<uint32_t> i2cStatus{0};
};

// What an interrupt routine does for the I2C master's completion: claim, acknowledge, latch.
BOOLEAN I2cIsr(PKINTERRUPT, PVOID context) {
    auto* s = static_cast<IsrState*>(context);
    const uint32_t status = READ_REGISTER_ULONG(
        Reg(s->window, InterruptController::kBase + InterruptController::kStatus));
    // Zero means that this device did not interrupt, and all ones is what a removed device reads
    // as. Returning FALSE leaves a shared line to the other routines.
    if (status == 0 || status == 0xFFFFFFFF)
        return FALSE;
    s->status = status;
    // The acknowledge comes before the status is read back, so the latched value holds the result
    // without the interrupt bit, and the test can compare it exactly.
    WRITE_REGISTER_ULONG(Reg(s->window, I2cMaster::kBase + I2cMaster::kStatus), 0x80000000);
    s->i2cStatus = READ_REGISTER_ULONG(Reg(s->window, I2cMaster::kBase + I2cMaster::kStatus));
    // Counted last: the test waits for this counter and then reads the two latched values, which
    // must be complete by then.
    ++s->calls;
    return TRUE;
}
// A message routine has a message number as a third parameter. Line and message delivery do the
// same work here, so it is ignored.
BOOLEAN I2cMessageIsr(PKINTERRUPT interrupt, PVOID context, ULONG) {
    return I2cIsr(interrupt, context);
}

// The version asked of IoConnectInterruptEx and the version it is expected to hand back. They
// differ when a device without messages falls back to its line.
struct DeliveryCase {
    const char* name;
    bool messageCapable;
    ULONG requested;
    ULONG connected;
};

class InterruptDeliveryTest : public BoardTest,
                              public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(InterruptDeliveryTest, CompletionReachesTheConnectedRoutine) {
    const DeliveryCase& c = GetParam();
    Board& board = Add("ginkgo", {.messageCapable = c.messageCapable});
    Function& f = board.function(1);
    IsrState state;
    state.window = Map(f);
    IO_CONNECT_INTERRUPT_PARAMETERS p{};
    p.Version = c.requested;
    // The interrupt object of a line, or the message table of messages.
    PVOID connection = nullptr;
    if (c.requested == CONNECT_LINE_BASED) {
        // With no spin lock given and a synchronization level of 0, the system supplies its own
        // lock and uses the interrupt's level.
        p.LineBased = {
            board.Pdo(1), reinterpret_cast<PKINTERRUPT*>(&connection), I2cIsr, &state, nullptr, 0,
            FALSE};
    } else {
        p.MessageBased.PhysicalDeviceObject = board.Pdo(1);
        p.MessageBased.ConnectionContext.Generic = &connection;
        p.MessageBased.MessageServiceRoutine = I2cMessageIsr;
        p.MessageBased.ServiceContext = &state;
        // Connected instead of the message routine when the device offers no messages, which is
        // what the third case exercises.
        p.MessageBased.FallBackServiceRoutine = I2cIsr;
    }
    ASSERT_EQ(IoConnectInterruptEx(&p), STATUS_SUCCESS);
    // Version is both input and output: it now tells which member of the union the connection
    // belongs to.
    EXPECT_EQ(p.Version, c.connected);

    // The mask includes bit 0, the one a finished I2C command raises. Mask and enable are set
    // before the command, so the completion finds the path open.
    WRITE_REGISTER_ULONG(Reg(state.window, InterruptController::kBase + InterruptController::kMask),
                         0x1FF3);
    WRITE_REGISTER_ULONG(
        Reg(state.window, InterruptController::kBase + InterruptController::kEnable), 1);
    WRITE_REGISTER_ULONG(Reg(state.window, FrontEndControl::kBase + FrontEndControl::kSet),
                         0x10000);
    WRITE_REGISTER_ULONG(Reg(state.window, I2cMaster::kBase + I2cMaster::kDivider), 624);
    WRITE_REGISTER_ULONG(Reg(state.window, I2cMaster::kBase + I2cMaster::kPortSelect), 1);
    // Opcode 0xC4, device 0x98, register 0xEB: one combined read whose answer is the variant byte
    // expected below.
    WRITE_REGISTER_ULONG(Reg(state.window, I2cMaster::kBase + I2cMaster::kCommand), 0xC498EB00);
    // Waits in steps of 1 ms, at most 100 of them. A completion that does not come ends in the
    // check on the call count, not in a hang.
    for (int i = 0; i < 100 && state.calls.load() == 0; ++i)
        plat::clock::SleepFor(kMillisecond);
    EXPECT_EQ(state.calls.load(), 1);
    EXPECT_EQ(state.status.load(), 1u);
    EXPECT_EQ(state.i2cStatus.load(), I2cMaster::kStatusAck | ReceiverChip::kVariantA);
    // Acknowledged in time: nothing is held against the routine.
    plat::clock::SleepFor(200 * kMillisecond);
    EXPECT_EQ(board.trace().ViolationCount(), 0u);

    IO_DISCONNECT_INTERRUPT_PARAMETERS d{};
    // The returned version is passed, not the requested one: after a fallback the connection is an
    // interrupt object and not a message table.
    d.Version = p.Version;
    d.ConnectionContext.Generic = connection;
    IoDisconnectInterruptEx(&d);
    // Unmapped after the disconnect, since the routine reads through this window.
    MmUnmapIoSpace(state.window, Function::kWindowSize);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InterruptDeliveryTest,
    ::testing::Values(DeliveryCase{"Line", true, CONNECT_LINE_BASED, CONNECT_LINE_BASED},
                      DeliveryCase{"Message", true, CONNECT_MESSAGE_BASED, CONNECT_MESSAGE_BASED},
                      DeliveryCase{"MessageFallsBackToLine", false, CONNECT_MESSAGE_BASED,
                                   CONNECT_LINE_BASED}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(BoardTest, BoardsSitSideBySideAndLeaveNothingWhenRemoved) {
    const size_t devicesBefore = plat::io::LiveDeviceObjects();
    Board& a = Add("elder");
    Board& b = Add("elder", {.boardIndex = 1});
    EXPECT_NE(a.function(0).Placement().barBase, b.function(0).Placement().barBase);
    EXPECT_NE(a.function(0).Placement().bus, b.function(0).Placement().bus);
    EXPECT_NE(a.function(0).Placement().vector, b.function(0).Placement().vector);
    // Two functions and three switch ports each.
    EXPECT_EQ(plat::io::LiveDeviceObjects(), devicesBefore + 10);

    PVOID window = Map(b.function(1));
    EXPECT_EQ(READ_REGISTER_ULONG(Reg(window, GlobalBlock::kLocation)), 0x11u);
    // Removes the second board while its window is still mapped. The mapping outlives it and reads
    // all ones, as a missing PCI device does.
    boards_.pop_back();
    EXPECT_EQ(READ_REGISTER_ULONG(Reg(window, GlobalBlock::kLocation)), 0xFFFFFFFFu);
    MmUnmapIoSpace(window, Function::kWindowSize);
    // One board's five objects are left: its two functions and three switch ports.
    EXPECT_EQ(plat::io::LiveDeviceObjects(), devicesBefore + 5);

    // A board index out of range and an unknown selector both give null.
    EXPECT_EQ(Board::Create("kauri", {.boardIndex = 16}), nullptr);
    EXPECT_EQ(Board::Create("oak"), nullptr);
    // The first board still holds a slot, so the loop adds one board fewer than there are slots.
    while (boards_.size() < SlotPlacement::kSlots)
        Add("juniper");
    EXPECT_EQ(Board::Create("juniper"), nullptr);  // every slot taken
    boards_.pop_back();
    // The slot freed above can be used again. This board is a temporary and is gone at the end of
    // the statement.
    EXPECT_NE(Board::Create("juniper"), nullptr);
}

TEST_F(BoardTest, EnginesReachHostMemoryOnlyThroughLiveMappings) {
    Board& board = Add("kauri");
    Function& f = board.function(0);
    // Memory from aligned_alloc has to go back through free, not delete.
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    // Page alignment makes the buffer exactly one physical page, so the first PFN covers all of
    // it.
    std::unique_ptr<uint8_t, Free> memory(
        static_cast<uint8_t*>(std::aligned_alloc(PAGE_SIZE, PAGE_SIZE)));
    PMDL mdl = IoAllocateMdl(memory.get(), PAGE_SIZE, FALSE, FALSE, nullptr);
    MmBuildMdlForNonPagedPool(mdl);
    // The page frame number shifted by the page size is the address that an engine would be given.
    const uint64_t bus = uint64_t{MmGetMdlPfnArray(mdl)[0]} << PAGE_SHIFT;
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_TRUE(f.DmaWrite(bus + 16, data, sizeof data));
    // The transfer began at offset 16, so byte 18 is data[2].
    EXPECT_EQ(memory.get()[18], 3);
    uint8_t back[4] = {};
    EXPECT_TRUE(f.DmaRead(bus + 16, back, sizeof back));
    EXPECT_EQ(back[3], 4);
    // The buffer itself is still allocated. What ends is its mapping, and the same transfer must
    // now be refused and counted as a fault.
    IoFreeMdl(mdl);
    EXPECT_FALSE(f.DmaWrite(bus + 16, data, sizeof data));
    EXPECT_EQ(plat::dma::FaultCount(), 1u);
    plat::dma::ClearFaults();

    const auto dma = board.trace().Entries(TraceKind::Dma);
    // The write, the read and the refused write, in that order. Each entry carries the byte count
    // as its value and the low 32 bits of the address.
    ASSERT_EQ(dma.size(), 3u);
    EXPECT_TRUE(dma[0].ack);
    EXPECT_EQ(dma[0].value, 4u);
    EXPECT_EQ(dma[0].address, static_cast<uint32_t>(bus + 16));
    EXPECT_FALSE(dma[2].ack);
    EXPECT_LE(dma[0].time, dma[2].time);
}

}  // namespace
}  // namespace qn::sim::test
