// Line-21 captions of the analog front end: the receiver chip's interrupt hands the VBI decoder's
// pair to the input object, which latches it, raises the caption bit and gives it out once.
#include <gtest/gtest.h>

#include <map>

#include "driver/board/classes/board_class_analog.h"
#include "driver/board/classes/board_classes.h"
#include "tests/driver/board/classes/fake_input_host.h"
#include "tests/support/kernel_fixture.h"

namespace qn::test {
namespace {

// A front end on the bus: a register image.
class ImageBus : public I2cAccess {
  public:
    bool ReadByte(ULONG, UCHAR address, UCHAR reg, UCHAR* value) override {
        *value = image[{address, reg}];
        return true;
    }
    bool WriteByte(ULONG, UCHAR address, UCHAR reg, UCHAR value) override {
        image[{address, reg}] = value;
        return true;
    }
    bool ReadBytes(ULONG, UCHAR, UCHAR, UCHAR*, ULONG) override { return false; }
    bool WriteBytes(ULONG, UCHAR, UCHAR, const UCHAR*, ULONG) override { return false; }
    std::map<std::pair<UCHAR, UCHAR>, UCHAR> image;
};

class BusHost : public FakeInputHost {
  public:
    I2cAccess* I2c() override { return &bus; }
    ImageBus bus;
};

class AnalogCaptionTest : public KernelTest {
  protected:
    void TearDown() override {
        DestroyInputObjects(slots_);
        KernelTest::TearDown();
    }
    BusHost host_;
    InputObject* slots_[kInputObjectSlots] = {};
};

TEST_F(AnalogCaptionTest, PairIsLatchedNotifiedAndReadOnce) {
    for (ULONG boardClass : {4u, 2u}) {
        SCOPED_TRACE(boardClass);
        BoardInfo board;
        board.boardClass = boardClass;
        ASSERT_EQ(CreateInputObjects(board, &host_, slots_), STATUS_SUCCESS);
        InputObject* o = slots_[0];
        host_.TakeBits();
        // The chip starts with the front end's initialisation written.
        EXPECT_EQ((host_.bus.image[{0x4C, 0x16}]), SliceLevelRegister(365));

        host_.bus.image[{0x40, 0x52}] = 1;
        host_.bus.image[{0x40, 0x51}] = 0x01;
        host_.bus.image[{0x48, 0x40}] = 0x01;
        host_.bus.image[{0x48, 0x41}] = 0x94;
        host_.bus.image[{0x48, 0x42}] = 0x2C;
        o->OnInputInterrupt(kAnalogCaptionInterrupt);
        EXPECT_EQ(host_.TakeBits(), StatusNotify::kCaptions);
        EXPECT_EQ(o->ReadCaption608(), 0x2C94);
        EXPECT_EQ(o->ReadCaption608(), 0);
        EXPECT_EQ((host_.bus.image[{0x48, 0x78}]), 1);
        // Nothing flagged: nothing latched.
        host_.bus.image[{0x40, 0x51}] = 0;
        o->OnInputInterrupt(kAnalogCaptionInterrupt);
        EXPECT_EQ(host_.TakeBits(), 0u);
        EXPECT_EQ(o->ReadCaption608(), 0);
        DestroyInputObjects(slots_);
    }
}

}  // namespace
}  // namespace qn::test
