// The board items end to end through the client API: the flash (information, read, program,
// erase) and the firmware name it gives, the temperature, a channel's frame ring, the auxiliary
// message block and pinned user buffers, with the administrator rule and the bounds of each.

#include "driver/control/pinned_buffers.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/host/io_stats.h"
#include "shared/control/device_records.h"
#include "shared/control/property_parameters.h"
#include "shared/control/session_records.h"
#include "sim/chips/firmware_image.h"
#include "sim/chips/serial_chips.h"
#include "tests/driver/control/control_fixture.h"

namespace qn::test {
namespace {

class ControlBoardItemsTest : public ControlTest {
  protected:
    qn::sim::SpiNorFlash& Flash() { return system_->board().model().Flash(); }
    Reply FlashRead(ULONG offset, size_t bytes) {
        return AdminGet(KSPROPERTY_CAPTURE_FLASH_DATA, bytes, BytesOf(offset));
    }
    Reply Pin(Handle filter, const void* address, ULONG bytes) {
        const control::UserBufferPin pin{reinterpret_cast<uint64_t>(address), bytes};
        return Send(user_, filter, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_USER_BUFFER_PIN,
                    KSPROPERTY_TYPE_SET, {}, BytesOf(pin));
    }
    Reply Unpin(Handle filter, const void* address) {
        return Send(user_, filter, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_USER_BUFFER_UNPIN,
                    KSPROPERTY_TYPE_SET, {}, BytesOf(reinterpret_cast<uint64_t>(address)));
    }
};

TEST_F(ControlBoardItemsTest, FlashThroughTheControlProtocol) {
    Open("kauri");
    const Reply info = Get(KSPROPERTY_CAPTURE_FLASH_INFO, 16);
    ASSERT_EQ(info.status, STATUS_SUCCESS);
    ASSERT_EQ(info.returned, 16u);
    const auto flash = ValueOf<control::FlashInfo>(info.data);
    EXPECT_EQ(+flash.usableBytes, 0x400000u);
    EXPECT_EQ(+flash.geometry1, 0x1000u);  // the erase sector
    EXPECT_EQ(+flash.geometry2, 0x100u);   // the program page
    EXPECT_EQ(+flash.usableBytesAfterFirst64K, 0x3F0000u);

    // The board's firmware header names the firmware.
    auto d = ValueOf<control::DeviceInfo>(Get(KSPROPERTY_CAPTURE_DEVICE_INFO, 224).data);
    EXPECT_STREQ(d.firmwareName, "Kauri firmware 1.0.32");

    // An administrator erases the information region and writes a new header into it.
    const ULONG region = flash.usableBytesAfterFirst64K;
    ASSERT_EQ(AdminSet(KSPROPERTY_CAPTURE_FLASH_ERASE,
                       BytesOf(control::FlashRange{region, kFlashInformationBytes}))
                  .status,
              STATUS_SUCCESS);
    const Reply erased = FlashRead(region + 0x1000, 64);
    ASSERT_EQ(erased.status, STATUS_SUCCESS);
    EXPECT_EQ(erased.data, Bytes(64, 0xFF));
    d = ValueOf<control::DeviceInfo>(Get(KSPROPERTY_CAPTURE_DEVICE_INFO, 224).data);
    EXPECT_STREQ(d.firmwareName, "Factory Default");

    const Bytes header = qn::sim::BuildFirmwareHeader(
        {0x112, qn::sim::kDefaultFirmwareSubVersion, qn::sim::kDefaultFirmwareVersion, "Mended"});
    ASSERT_EQ(AdminSet(KSPROPERTY_CAPTURE_FLASH_DATA, header, BytesOf(region + 0x1000)).status,
              STATUS_SUCCESS);
    const Reply back = FlashRead(region + 0x1000, header.size());
    ASSERT_EQ(back.status, STATUS_SUCCESS);
    EXPECT_EQ(back.returned, header.size());
    EXPECT_EQ(back.data, header);
    d = ValueOf<control::DeviceInfo>(Get(KSPROPERTY_CAPTURE_DEVICE_INFO, 224).data);
    EXPECT_STREQ(d.firmwareName, "Mended");

    // Reads are clipped to the end of the flash; offsets at or past it are refused.
    const Reply tail = FlashRead(0x400000 - 10, 64);
    ASSERT_EQ(tail.status, STATUS_SUCCESS);
    EXPECT_EQ(tail.returned, 10u);
    EXPECT_EQ(FlashRead(0x400000, 16).status, STATUS_INVALID_ADDRESS);
    EXPECT_EQ(
        AdminSet(KSPROPERTY_CAPTURE_FLASH_ERASE, BytesOf(control::FlashRange{0x400000, 16})).status,
        STATUS_INVALID_ADDRESS);

    // A part whose identification is not recognised has no geometry to offer.
    {
        std::lock_guard lock(system_->board().model().Lock());
        Flash().SetIdentification(0x5A, 0x40, 0x30);
    }
    EXPECT_EQ(Get(KSPROPERTY_CAPTURE_FLASH_INFO, 16).status, STATUS_INTERNAL_ERROR);
    EXPECT_EQ(FlashRead(0, 16).status, STATUS_INTERNAL_ERROR);
}

TEST_F(ControlBoardItemsTest, TemperatureComesFromTheSensor) {
    Open("kauri");
    const struct {
        LONG raw;
        LONG tenths;
    } cases[] = {{0xE00, 1680}, {2860, 789}, {0, -2730}, {-1, -2657}, {-400, -5358}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        system_->board().model().SetTemperatureRaw(c.raw);
        const Reply t = Get(KSPROPERTY_CAPTURE_CORE_TEMPERATURE, 4);
        ASSERT_EQ(t.status, STATUS_SUCCESS);
        EXPECT_EQ(ValueOf<LONG>(t.data), c.tenths);
    }
}

TEST_F(ControlBoardItemsTest, FrameRingFollowsTheCapture) {
    Open("kauri");
    // Before a signal: the ring is set up but holds nothing complete.
    Reply ring = Get(KSPROPERTY_CAPTURE_FRAME_RING_STATUS, 13);
    ASSERT_EQ(ring.status, STATUS_SUCCESS);
    ASSERT_EQ(ring.returned, 13u);
    auto r = ValueOf<control::FrameRingStatus>(ring.data);
    const ULONG slots = device().CaptureEngine(0)->RingFrames();
    ASSERT_GT(slots, 0u);
    EXPECT_EQ(+r.ringSlots, static_cast<int32_t>(slots));
    EXPECT_EQ(+r.completeFrames, 0u);

    const auto source = PlugCapturingSource();
    ASSERT_NE(source, nullptr);

    ring = Get(KSPROPERTY_CAPTURE_FRAME_RING_STATUS, 13);
    ASSERT_EQ(ring.status, STATUS_SUCCESS);
    r = ValueOf<control::FrameRingStatus>(ring.data);
    EXPECT_GE(+r.completeFrames, 3u);
    ASSERT_LT(+r.selectorMinus2Slot, slots);
    ASSERT_LT(+r.selectorMinus1Slot, slots);
    EXPECT_NE(+r.selectorMinus2Slot, +r.selectorMinus1Slot);

    // The newest complete slot holds a whole 1080p frame, later than the one before it.
    const ULONG newest = r.selectorMinus2Slot;
    const Reply slot = Get(KSPROPERTY_CAPTURE_FRAME_SLOT_INFO, 64, BytesOf(newest));
    ASSERT_EQ(slot.status, STATUS_SUCCESS);
    ASSERT_EQ(slot.returned, 64u);
    const auto s = ValueOf<control::FrameSlotInfo>(slot.data);
    EXPECT_EQ(+s.state, control::kSlotComplete);
    EXPECT_EQ(+s.width, 1920);
    EXPECT_EQ(+s.height, 1080);
    EXPECT_EQ(+s.totalLines, 1080);
    EXPECT_EQ(s.flags & control::kSlotInterlaced, 0);
    EXPECT_GT(+s.endTime[0], +s.startTime[0]);
    const ULONG before = (newest + slots - 1) % slots;
    const auto p = ValueOf<control::FrameSlotInfo>(
        Get(KSPROPERTY_CAPTURE_FRAME_SLOT_INFO, 64, BytesOf(before)).data);
    EXPECT_EQ(+p.sequence + 1, +s.sequence);

    // A slot outside the ring is refused and the buffer left alone.
    for (const ULONG index : {slots, 0xFFFFFFFFu}) {
        Bytes untouched(64, 0x5A);
        const Reply outside =
            Send(user_, video_, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_FRAME_SLOT_INFO,
                 KSPROPERTY_TYPE_GET, BytesOf(index), untouched);
        EXPECT_EQ(outside.status, STATUS_INVALID_PARAMETER);
        EXPECT_EQ(outside.data, untouched);
    }
    fn().ConnectHdmi(0, nullptr);
}

TEST_F(ControlBoardItemsTest, AuxiliaryFiltersAndMessages) {
    Open("kauri");
    qn::sim::AncillaryFifo& fifo = fn().AuxiliaryFifo();
    // The filter word: high byte << 8, flag A 0x20000, flag B 0x10000, low byte.
    ASSERT_EQ(AdminSet(KSPROPERTY_CAPTURE_AUX_COMMAND, Bytes{1, 1, 0, 0x41, 0x07}).status,
              STATUS_SUCCESS);
    EXPECT_EQ(fifo.Read(12 + 4), 0x20741u);

    // A filter index past the three is refused.
    EXPECT_EQ(AdminSet(KSPROPERTY_CAPTURE_AUX_COMMAND, Bytes{3, 0, 0, 1, 1}).status,
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(fifo.Read(12), 0u);
    EXPECT_EQ(fifo.Read(12 + 8), 0u);
    ASSERT_TRUE(fifo.Push(0x41, 0x07, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));

    // One message: the header, then (6 + 2) / 4 words of the data after its first byte.
    const Reply message = AdminGet(KSPROPERTY_CAPTURE_AUX_MESSAGE, 260);
    ASSERT_EQ(message.status, STATUS_SUCCESS);
    EXPECT_EQ(message.returned, 260u);
    const auto m = ValueOf<control::AuxMessage>(message.data);
    EXPECT_EQ(+m.header, 0x10060741u);
    EXPECT_EQ(+m.body[0], 0x50403020u);
    EXPECT_EQ(+m.body[1], 0x60u);
    EXPECT_EQ(fifo.Depth(), 0u);

    // None waiting: the header's first three bytes are 0 and the rest is not written.
    Bytes buffer(260, 0xEE);
    const Reply none = Send(admin_, adminVideo_, PROPSETID_CAPTURE_DEVICE,
                            KSPROPERTY_CAPTURE_AUX_MESSAGE, KSPROPERTY_TYPE_GET, {}, buffer);
    ASSERT_EQ(none.status, STATUS_SUCCESS);
    Bytes expected(260, 0xEE);
    expected[0] = expected[1] = expected[2] = 0;
    EXPECT_EQ(none.data, expected);
}

// The 16-bit serial bus of the older SDI boards: the address is the chip mask, the sub-address
// the chip's register.
TEST_F(ControlBoardItemsTest, SerialBusRegistersForAnAdministrator) {
    qn::system::SystemOptions options;
    options.board.revision = 0x10000;  // the first revision reaches its deserializer this way
    ASSERT_NE(Make("dogwood", options), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    OpenFilters();
    ASSERT_NE(fn().Deserializer(), nullptr);
    const auto at = [](uint32_t mask, uint16_t reg) {
        return BytesOf(control::AuxRegisterParameters{mask, reg});
    };
    Reply identity = AdminGet(KSPROPERTY_CAPTURE_AUX_REGISTER, 2, at(1, 0));
    ASSERT_EQ(identity.status, STATUS_SUCCESS);
    EXPECT_EQ(identity.returned, 2u);
    EXPECT_EQ(ValueOf<USHORT>(identity.data), qn::sim::SdiDeserializer::kIdentityValue);

    ASSERT_EQ(
        AdminSet(KSPROPERTY_CAPTURE_AUX_REGISTER, BytesOf(USHORT{0x1234}), at(1, 0x40)).status,
        STATUS_SUCCESS);
    EXPECT_EQ(fn().Deserializer()->Get(0x40), 0x1234);
    // No chip, or an address word with the bus's read flag, is refused and nothing is written.
    EXPECT_EQ(AdminSet(KSPROPERTY_CAPTURE_AUX_REGISTER, BytesOf(USHORT{7}), at(0, 0x40)).status,
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(AdminSet(KSPROPERTY_CAPTURE_AUX_REGISTER, BytesOf(USHORT{7}), at(1, 0x8040)).status,
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(fn().Deserializer()->Get(0x40), 0x1234);
    CloseFilters();
    Teardown();

    // A board without the bus.
    Open("kauri");
    EXPECT_EQ(AdminGet(KSPROPERTY_CAPTURE_AUX_REGISTER, 2, at(1, 0)).status, STATUS_NOT_SUPPORTED);
}

TEST_F(ControlBoardItemsTest, PinnedBuffersAreBoundedAndReleasedWithTheFilter) {
    Open("kauri");
    const size_t mdls = plat::io::LiveMdls();
    const size_t mappings = plat::dma::LiveMappings();
    std::vector<uint8_t> memory(PinnedBuffers::kMaxBuffers * 2 * PAGE_SIZE);

    ASSERT_EQ(Pin(video_, memory.data(), 3 * PAGE_SIZE).status, STATUS_SUCCESS);
    EXPECT_GT(plat::io::LiveMdls(), mdls);
    EXPECT_GT(plat::dma::LiveMappings(), mappings);

    // Refused, each leaving nothing behind.
    const size_t oneMdls = plat::io::LiveMdls();
    const size_t oneMappings = plat::dma::LiveMappings();
    const struct {
        const char* what;
        const void* address;
        ULONG bytes;
        NTSTATUS status;
    } refused[] = {
        {"the same address again", memory.data(), PAGE_SIZE, STATUS_INVALID_PARAMETER},
        {"an empty range", memory.data() + 1, 0, STATUS_INVALID_PARAMETER},
        {"a null address", nullptr, PAGE_SIZE, STATUS_INVALID_PARAMETER},
        {"beyond the size limit", memory.data() + 1, PinnedBuffers::kMaxBufferBytes + 1,
         STATUS_INVALID_PARAMETER},
        {"the first page", reinterpret_cast<const void*>(uintptr_t{0x10}), PAGE_SIZE,
         STATUS_ACCESS_VIOLATION},
        {"memory that is not mapped", reinterpret_cast<const void*>(~uintptr_t{0} << 47), PAGE_SIZE,
         STATUS_ACCESS_VIOLATION},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Pin(video_, c.address, c.bytes).status, c.status);
        EXPECT_EQ(plat::io::LiveMdls(), oneMdls);
        EXPECT_EQ(plat::dma::LiveMappings(), oneMappings);
    }
    // Another filter's buffer cannot be unpinned here, nor an address never pinned.
    EXPECT_EQ(Unpin(audio_, memory.data()).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Unpin(video_, memory.data() + PAGE_SIZE).status, STATUS_INVALID_PARAMETER);

    ASSERT_EQ(Unpin(video_, memory.data()).status, STATUS_SUCCESS);
    EXPECT_EQ(plat::io::LiveMdls(), mdls);
    EXPECT_EQ(plat::dma::LiveMappings(), mappings);
    EXPECT_EQ(Unpin(video_, memory.data()).status, STATUS_INVALID_PARAMETER);

    // A filter holds a bounded number; closing it gives every one back.
    for (ULONG i = 0; i < PinnedBuffers::kMaxBuffers; ++i)
        ASSERT_EQ(Pin(video_, memory.data() + 2 * i * PAGE_SIZE, PAGE_SIZE).status, STATUS_SUCCESS);
    EXPECT_EQ(Pin(video_, memory.data() + PAGE_SIZE, 16).status, STATUS_INSUFFICIENT_RESOURCES);
    ASSERT_EQ(Pin(audio_, memory.data() + PAGE_SIZE, 16).status, STATUS_SUCCESS);
    CloseFilters();
    EXPECT_EQ(plat::io::LiveMdls(), mdls);
    EXPECT_EQ(plat::dma::LiveMappings(), mappings);
}

}  // namespace
}  // namespace qn::test
