// Each payload record against its wire bytes, written from the field tables of the protocol
// with explicit offsets. Field values are distinct in every byte so that a swapped, shifted or
// wrongly sized field shows.
#include <gtest/gtest.h>

#include "shared/control/device_records.h"
#include "shared/control/property_parameters.h"
#include "shared/control/session_records.h"
#include "shared/control/status_records.h"
#include "shared/control/stream_records.h"
#include "shared/control/timing_records.h"
#include "tests/shared/control/wire_bytes.h"

namespace control {
namespace {

TEST(PayloadWire, DeviceInfo) {
    DeviceInfo info{};
    info.productId = 0xA102;
    info.hardwareRevision = 'C';
    info.boardInfoByte = 0x5D;
    info.firmwareVersion = 0x00020011;
    info.driverVersion = kDriverVersion;
    std::memcpy(info.familyName, "Lumenvector", 12);
    std::memcpy(info.productName, "Model X", 8);
    std::memcpy(info.firmwareName, "Factory Default", 16);
    std::memcpy(info.serialNumber, "AB12 34CD       ", 15);
    info.boardIndex = 3;
    info.channelIndex = 2;

    const auto expected = WireBytes(224)
                              .U16(2, 0xA102)
                              .U8(4, 'C')
                              .U8(5, 0x5D)
                              .U32(6, 0x00020011)
                              .U32(10, 0x01030F9F)
                              .Text(14, "Lumenvector")
                              .Text(78, "Model X")
                              .Text(142, "Factory Default")
                              .Text(206, "AB12 34CD      ")
                              .U8(222, 3)
                              .U8(223, 2);
    EXPECT_EQ(BytesOf(info), expected.bytes());
}

TEST(PayloadWire, BoardRecords) {
    PcieInfo pcie{0x11, 0x12, 3, 8, 1, 0x0201, 0x0403, 0x08070605, 0x0C0B0A09};
    EXPECT_EQ(BytesOf(pcie),
              (std::vector<uint8_t>{0x11, 0x12, 3, 8, 1, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                    0x08, 0x09, 0x0A, 0x0B, 0x0C}));

    DimensionLimits limits{0, 0x0F00, 0x0870, 0x1000, 0x0880};
    EXPECT_EQ(BytesOf(limits),
              WireBytes(12).U16(4, 0x0F00).U16(6, 0x0870).U16(8, 0x1000).U16(10, 0x0880).bytes());

    FlashInfo flash{0x00800000, 0x14131211, 0x24232221, 0x007F0000};
    EXPECT_EQ(BytesOf(flash), WireBytes(16)
                                  .U32(0, 0x00800000)
                                  .U32(4, 0x14131211)
                                  .U32(8, 0x24232221)
                                  .U32(12, 0x007F0000)
                                  .bytes());

    FrameRingStatus ring{0x04030201, 0x0605, 0x0807, -2, 0x7E};
    EXPECT_EQ(BytesOf(ring), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                                   0xFE, 0xFF, 0xFF, 0xFF, 0x7E}));

    FrameSlotInfo slot{3,
                       0x05,
                       1920,
                       1080,
                       1125,
                       {562, 563},
                       16,
                       9,
                       {0x1111, 0x2222},
                       {0x3333, 0x4444},
                       0x0102030405060708ull,
                       {1, 2, 3, 4},
                       {5, 6, 7, 8}};
    EXPECT_EQ(BytesOf(slot), WireBytes(64)
                                 .U8(0, 3)
                                 .U8(1, 0x05)
                                 .U16(2, 1920)
                                 .U16(4, 1080)
                                 .U16(6, 1125)
                                 .U16(8, 562)
                                 .U16(10, 563)
                                 .U16(12, 16)
                                 .U16(14, 9)
                                 .U32(16, 0x1111)
                                 .U32(24, 0x2222)
                                 .U32(32, 0x3333)
                                 .U32(40, 0x4444)
                                 .U32(48, 0x05060708)
                                 .U32(52, 0x01020304)
                                 .U8(56, 1)
                                 .U8(57, 2)
                                 .U8(58, 3)
                                 .U8(59, 4)
                                 .U8(60, 5)
                                 .U8(61, 6)
                                 .U8(62, 7)
                                 .U8(63, 8)
                                 .bytes());

    AuxCommand command{2, 1, 0, 0x34, 0x12};
    EXPECT_EQ(BytesOf(command), (std::vector<uint8_t>{2, 1, 0, 0x34, 0x12}));

    AuxMessage message{};
    message.header = 0x00060001;
    message.body[0] = 0x44332211;
    message.body[63] = 0xDDCCBBAA;
    EXPECT_EQ(BytesOf(message),
              WireBytes(260).U32(0, 0x00060001).U32(4, 0x44332211).U32(256, 0xDDCCBBAA).bytes());
}

TEST(PayloadWire, StreamRecords) {
    StreamStatus status{1, 1920, 1080, 166833, 0x32595559, 16, 9, 3, 2, -1};
    EXPECT_EQ(BytesOf(status), WireBytes(37)
                                   .U8(0, 1)
                                   .U32(1, 1920)
                                   .U32(5, 1080)
                                   .U32(9, 166833)
                                   .U32(13, 0x32595559)
                                   .U32(17, 16)
                                   .U32(21, 9)
                                   .U32(25, 3)
                                   .U32(29, 2)
                                   .U32(33, 0xFFFFFFFF)
                                   .bytes());

    VideoProcessingSettings processing{0xA1A2A3A4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(BytesOf(processing), WireBytes(49)
                                       .U32(0, 0xA1A2A3A4)
                                       .U32(4, 1)
                                       .U32(8, 2)
                                       .U32(12, 3)
                                       .U32(16, 4)
                                       .U32(20, 5)
                                       .U32(24, 6)
                                       .U8(28, 7)
                                       .U32(29, 8)
                                       .U32(33, 9)
                                       .U32(37, 10)
                                       .U32(41, 11)
                                       .U32(45, 12)
                                       .bytes());

    OsdSettings osd{};
    osd.enabled = 1;
    const char16_t path[] = u"C:\\osd\\\u00e9.png";
    std::memcpy(osd.path, path, sizeof(path));
    osd.path[259] = 0x1234;
    EXPECT_EQ(BytesOf(osd), WireBytes(521).U8(0, 1).Utf16(1, path).U16(519, 0x1234).bytes());

    OverlaySettings overlay{};
    overlay.image = 0x0807060504030201;
    overlay.rectangles[0] = {10, 20, 30, 40};
    overlay.rectangles[3] = {-1, 0x11, 0x22, 0x33};
    overlay.rectangleCount = 4;
    EXPECT_EQ(BytesOf(overlay), WireBytes(76)
                                    .U64(0, 0x0807060504030201)
                                    .U32(8, 10)
                                    .U32(12, 20)
                                    .U32(16, 30)
                                    .U32(20, 40)
                                    .U32(56, 0xFFFFFFFF)
                                    .U32(60, 0x11)
                                    .U32(64, 0x22)
                                    .U32(68, 0x33)
                                    .U32(72, 4)
                                    .bytes());
}

TEST(PayloadWire, CaptureRequestAndResult) {
    CaptureRequest request{};
    request.pixelFormat = 0x3231564E;
    request.width = 0x0780;
    request.height = 0x0438;
    for (uint32_t i = 0; i < 5; ++i)
        request.parameters32[i] = 0x10101010u * (i + 1);
    for (uint16_t i = 0; i < 4; ++i)
        request.parameters16[i] = static_cast<uint16_t>(0x0A0A * (i + 1));
    request.source = {1, 2, 3, 4};
    request.destination = {5, 6, 7, 8};
    request.parameter68 = 0x68686868;
    request.parameter72 = 0x72727272;
    request.frameSelector = kWaitNewestAt4;
    request.overlayImage = 0x1122334455667788;
    request.overlayRectangles[0] = {9, 10, 11, 12};
    request.overlayRectangles[3] = {13, 14, 15, 16};
    request.overlayRectangleCount = 2;
    request.physicalList = 1;
    request.bufferAddress = 0x0000700012345000;
    request.bufferBytes = 0x003F4800;
    request.stride = 0x1E00;
    request.processingFlag = 0xAB;
    request.lastParameter = 0xCDEF;
    request.context = 0xFEEDFACECAFEBEEF;

    const auto expected = WireBytes(185)
                              .U32(0, 0x3231564E)
                              .U16(4, 0x0780)
                              .U16(6, 0x0438)
                              .U32(8, 0x10101010)
                              .U32(12, 0x20202020)
                              .U32(16, 0x30303030)
                              .U32(20, 0x40404040)
                              .U32(24, 0x50505050)
                              .U16(28, 0x0A0A)
                              .U16(30, 0x1414)
                              .U16(32, 0x1E1E)
                              .U16(34, 0x2828)
                              .U32(36, 1)
                              .U32(40, 2)
                              .U32(44, 3)
                              .U32(48, 4)
                              .U32(52, 5)
                              .U32(56, 6)
                              .U32(60, 7)
                              .U32(64, 8)
                              .U32(68, 0x68686868)
                              .U32(72, 0x72727272)
                              .U8(76, 0xFC)
                              .U64(77, 0x1122334455667788)
                              .U32(85, 9)
                              .U32(89, 10)
                              .U32(93, 11)
                              .U32(97, 12)
                              .U32(133, 13)
                              .U32(137, 14)
                              .U32(141, 15)
                              .U32(145, 16)
                              .U32(149, 2)
                              .U8(153, 1)
                              .U64(154, 0x0000700012345000)
                              .U32(162, 0x003F4800)
                              .U32(166, 0x1E00)
                              .U8(170, 0xAB)
                              .U16(171, 0xCDEF)
                              .U64(177, 0xFEEDFACECAFEBEEF);
    EXPECT_EQ(BytesOf(request), expected.bytes());

    CaptureResult result{
        0x0102030405060708, 1, 0x1112131415161718, kNoFrameSlot, 1, 0x0438, 0x021C};
    EXPECT_EQ(BytesOf(result), WireBytes(26)
                                   .U64(0, 0x0102030405060708)
                                   .U8(8, 1)
                                   .U64(9, 0x1112131415161718)
                                   .U32(17, 0xFFFFFF9C)
                                   .U8(21, 1)
                                   .U16(22, 0x0438)
                                   .U16(24, 0x021C)
                                   .bytes());
}

TEST(PayloadWire, AudioFrameAndUploads) {
    static AudioFrame frame{};
    frame.frames = kAudioRingFrames;
    frame.index = 31;
    frame.firstWord = 0xA5A5A5A5;
    frame.compositeLayout = 1;
    frame.timestamp = 0x0011223344556677;
    frame.samples[0] = 0x01020304;
    frame.samples[1535] = 0xF1F2F3F4;
    EXPECT_EQ(BytesOf(frame), WireBytes(6168)
                                  .U32(0, 32)
                                  .U32(4, 31)
                                  .U32(8, 0xA5A5A5A5)
                                  .U32(12, 1)
                                  .U64(16, 0x0011223344556677)
                                  .U32(24, 0x01020304)
                                  .U32(6164, 0xF1F2F3F4)
                                  .bytes());

    OverlayUpload upload{
        0x0A0B0C0D0E0F1011, kUploadSourceRgba, 0x0102, 0x0304, 0x0506, 0x0708, 3,    2,   1,
        0x00007F0000001000, 0x00010000,        -4096,  0x0910, 0x1112, 1,      0x51, 0x52};
    EXPECT_EQ(BytesOf(upload), WireBytes(52)
                                   .U64(0, 0x0A0B0C0D0E0F1011)
                                   .U32(8, 1)
                                   .U16(12, 0x0102)
                                   .U16(14, 0x0304)
                                   .U16(16, 0x0506)
                                   .U16(18, 0x0708)
                                   .U32(20, 3)
                                   .U32(24, 2)
                                   .U8(28, 1)
                                   .U64(29, 0x00007F0000001000)
                                   .U32(37, 0x00010000)
                                   .U32(41, 0xFFFFF000)
                                   .U16(45, 0x0910)
                                   .U16(47, 0x1112)
                                   .U8(49, 1)
                                   .U8(50, 0x51)
                                   .U8(51, 0x52)
                                   .bytes());

    UserBufferPin pin{0x1122334455667788, 0x99AABBCC};
    EXPECT_EQ(BytesOf(pin), WireBytes(12).U64(0, 0x1122334455667788).U32(8, 0x99AABBCC).bytes());
    TimerSchedule schedule{7, 0x8000000000000001};
    EXPECT_EQ(BytesOf(schedule), WireBytes(16).U64(0, 7).U64(8, 0x8000000000000001).bytes());
}

TEST(PayloadWire, TimingRecords) {
    TimingRecord timing{2, 148500000, 1, 7, 1, 0, 1920, 88, 44, 148, 540, 2, 5, 15};
    EXPECT_EQ(BytesOf(timing), WireBytes(28)
                                   .U32(0, 2)
                                   .U32(4, 148500000)
                                   .U8(8, 1)
                                   .U8(9, 7)
                                   .U8(10, 1)
                                   .U8(11, 0)
                                   .U16(12, 1920)
                                   .U16(14, 88)
                                   .U16(16, 44)
                                   .U16(18, 148)
                                   .U16(20, 540)
                                   .U16(22, 2)
                                   .U16(24, 5)
                                   .U16(26, 15)
                                   .bytes());

    CustomTiming custom{4, 1, 0, 1, 166667, 6, 806, 4, 3, 0x0111, 0x0222, 1024, 768, 1344, 0x5A};
    EXPECT_EQ(BytesOf(custom), WireBytes(27)
                                   .U8(0, 4)
                                   .U8(1, 1)
                                   .U8(2, 0)
                                   .U8(3, 1)
                                   .U32(4, 166667)
                                   .U16(8, 6)
                                   .U16(10, 806)
                                   .U16(12, 4)
                                   .U16(14, 3)
                                   .U16(16, 0x0111)
                                   .U16(18, 0x0222)
                                   .U16(20, 1024)
                                   .U16(22, 768)
                                   .U16(24, 1344)
                                   .U8(26, 0x5A)
                                   .bytes());

    CustomResolution resolution{0x0500, 0x02D0};
    EXPECT_EQ(BytesOf(resolution), (std::vector<uint8_t>{0x00, 0x05, 0, 0, 0xD0, 0x02, 0, 0}));
}

TEST(PayloadWire, InputSpecificStatusParts) {
    InputSpecificStatus hdmi{};
    hdmi.valid = 1;
    hdmi.inputType = 1;
    hdmi.hdmi = {1, 1, 10, 2, 16, 1, 1, 8, 5, {1, 333667, {44, 88, 148, 1920, 2200}}, {}};
    hdmi.hdmi.timing.values[14] = 0xBEEF;
    EXPECT_EQ(BytesOf(hdmi), WireBytes(61)
                                 .U8(0, 1)
                                 .U32(1, 1)
                                 .U8(5, 1)
                                 .U8(6, 1)
                                 .U8(7, 10)
                                 .U32(8, 2)
                                 .U8(12, 16)
                                 .U8(13, 1)
                                 .U8(14, 1)
                                 .U8(15, 8)
                                 .U8(16, 5)
                                 .U8(17, 1)
                                 .U32(18, 333667)
                                 .U16(22, 44)
                                 .U16(24, 88)
                                 .U16(26, 148)
                                 .U16(28, 1920)
                                 .U16(30, 2200)
                                 .U16(50, 0xBEEF)
                                 .bytes());

    InputSpecificStatus sdi{};
    sdi.valid = 1;
    sdi.inputType = 4;
    sdi.sdi = {2, 3, 1, 0x0E, 1, {0x89, 0xCA, 0x00, 0x01}, {}};
    EXPECT_EQ(BytesOf(sdi), WireBytes(61)
                                .U8(0, 1)
                                .U32(1, 4)
                                .U32(5, 2)
                                .U32(9, 3)
                                .U32(13, 1)
                                .U32(17, 0x0E)
                                .U8(21, 1)
                                .U32(22, 0x0100CA89)
                                .bytes());

    InputSpecificStatus analog{};
    analog.valid = 1;
    analog.inputType = 2;
    analog.analog.syncType = 4;
    analog.analog.hPolarity = 1;
    analog.analog.vPolarity = 0;
    analog.analog.interlaced = 1;
    analog.analog.frameDuration = 0x00028B0B;
    analog.analog.vSyncWidth = 6;
    analog.analog.totalLines = 806;
    analog.analog.triLevel = 1;
    analog.analog.applied.type = 16;
    analog.analog.applied.vBackPorch = 0x4321;
    analog.analog.aspectX = 16;
    analog.analog.aspectY = 10;
    analog.analog.xOffset = 0x0123;
    analog.analog.yOffset = 0x0045;
    analog.analog.width = 1680;
    analog.analog.height = 1050;
    analog.analog.totalWidth = 2240;
    analog.analog.hAlignment = 0x77;
    EXPECT_EQ(BytesOf(analog), WireBytes(61)
                                   .U8(0, 1)
                                   .U32(1, 2)
                                   .U8(5, 4)
                                   .U8(6, 1)
                                   .U8(7, 0)
                                   .U8(8, 1)
                                   .U32(9, 0x00028B0B)
                                   .U16(13, 6)
                                   .U16(15, 806)
                                   .U8(17, 1)
                                   .U32(18, 16)
                                   .U16(44, 0x4321)
                                   .U16(46, 16)
                                   .U16(48, 10)
                                   .U16(50, 0x0123)
                                   .U16(52, 0x0045)
                                   .U16(54, 1680)
                                   .U16(56, 1050)
                                   .U16(58, 2240)
                                   .U8(60, 0x77)
                                   .bytes());

    InputSpecificStatus tv{};
    tv.valid = 1;
    tv.inputType = 16;
    tv.tv.standard = 6;
    tv.tv.fieldRate50 = 1;
    EXPECT_EQ(BytesOf(tv), WireBytes(61).U8(0, 1).U32(1, 16).U32(5, 6).U8(9, 1).bytes());
}

TEST(PayloadWire, SignalStatusRecords) {
    VideoSignalStatus video{3, 192, 41, 1920, 1080, 2200, 1125, 1, 333667, 16, 9, 1, 2, 3, 2, 1};
    EXPECT_EQ(BytesOf(video), WireBytes(58)
                                  .U32(0, 3)
                                  .U32(4, 192)
                                  .U32(8, 41)
                                  .U32(12, 1920)
                                  .U32(16, 1080)
                                  .U32(20, 2200)
                                  .U32(24, 1125)
                                  .U8(28, 1)
                                  .U32(29, 333667)
                                  .U32(33, 16)
                                  .U32(37, 9)
                                  .U8(41, 1)
                                  .U32(42, 2)
                                  .U32(46, 3)
                                  .U32(50, 2)
                                  .U32(54, 1)
                                  .bytes());

    AudioSignalStatus audio{};
    audio.channelPairs = 0x000F;
    audio.linearPcm = 1;
    audio.bitsPerSample = 24;
    audio.sampleRate = 48000;
    audio.channelStatusPresent = 1;
    audio.channelStatus[0] = 0x04;
    audio.channelStatus[23] = 0x9C;
    EXPECT_EQ(BytesOf(audio), WireBytes(33)
                                  .U16(0, 0x000F)
                                  .U8(2, 1)
                                  .U8(3, 24)
                                  .U32(4, 48000)
                                  .U8(8, 1)
                                  .U8(9, 0x04)
                                  .U8(32, 0x9C)
                                  .bytes());
}

TEST(PayloadWire, PropertyParameters) {
    NotifyRegisterParameters notify{0x1111222233334444, 0x7FF00000020};
    EXPECT_EQ(BytesOf(notify),
              WireBytes(16).U64(0, 0x1111222233334444).U64(8, 0x7FF00000020).bytes());
    OverlayImageSize size{0x0280, 0x01E0};
    EXPECT_EQ(BytesOf(size), (std::vector<uint8_t>{0x80, 0x02, 0xE0, 0x01}));
    I2cAccessParameters i2c{0x00000102, 0x98, 0x3C};
    EXPECT_EQ(BytesOf(i2c), (std::vector<uint8_t>{0x02, 0x01, 0, 0, 0x98, 0x3C}));
    AuxRegisterParameters aux{0x0A0B0C0D, 0x1234};
    EXPECT_EQ(BytesOf(aux), (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A, 0x34, 0x12}));
}

}  // namespace
}  // namespace control
