/*
 * Runs two receiver chips as one input. The first chip carries the presentation sequence and fills
 * the records, and the second follows with its own initialisation and its own EDID and HDCP
 * writes. Attach has to come before the rest, because it hands over the bus and the map placement
 * that Start and Measure work with. Measure joins the two halves only when both chips report lock,
 * and otherwise leaves the first chip's result as it stands.
 */
#include "driver/input/hdmi/hdmi_receiver_pair.h"

namespace {

// The first chip keeps the standard addresses except for the IO map, because the standard IO
// address 0x98 belongs to the second chip.
constexpr ChipMaps kFirstMaps = {I2cReceiverPair::kFirstIo,   kStandardChipMaps.hdmi,
                                 kStandardChipMaps.repeater,  kStandardChipMaps.edid,
                                 kStandardChipMaps.infoFrame, kStandardChipMaps.measurement,
                                 kStandardChipMaps.pll,       kStandardChipMaps.cec};
// The second chip's maps, clear of the first's.
constexpr ChipMaps kSecondMaps = {
    I2cReceiverPair::kSecondIo, 0x6A, 0x66, 0x6E, 0x7E, 0x46, 0x4E, 0x82};

constexpr UCHAR kIoLink = 0x6A;
constexpr UCHAR kFirstLocked = 0x51;   // clock, clock locked, horizontal lock
constexpr UCHAR kSecondLocked = 0x41;  // clock locked, horizontal lock

}  // namespace

void I2cReceiverPair::Attach(I2cAccess* bus, RegisterAccess* registers) {
    bus_ = bus;
    first_.Attach(bus, registers, false, I2cHdmiReceiver::Kind::kReceiver, kFirstMaps);
    second_.Attach(bus, registers, false, I2cHdmiReceiver::Kind::kReceiver, kSecondMaps);
}

void I2cReceiverPair::Start(const UCHAR* edid, ULONG edidLength, bool hdcpEnabled) {
    // The chips share the reset and hot-plug lines: one pulse, both initialised, both given the
    // EDID while the line is low.
    first_.PulseReset();
    first_.Initialise();
    second_.Initialise();
    first_.PresentPort(edid, edidLength, hdcpEnabled, &second_);
}

bool I2cReceiverPair::PresentationStep(const UCHAR* edid, ULONG edidLength, bool hdcpEnabled) {
    // Sampled before the step, because the step may end the pending state and the second chip must
    // still get its writes in this same call.
    const bool writing = first_.PresentationPending();
    const bool again = first_.PresentationStep(edid, edidLength, hdcpEnabled);
    if (writing)
        second_.WriteEdidAndHdcp(edid, edidLength, hdcpEnabled);
    return again;
}

void I2cReceiverPair::Measure(InputStatusSet& records, const I2cHdmiReceiver::Limits& limits) {
    UCHAR firstLink = 0, secondLink = 0;
    // A failed read or a missing bus counts as no lock, so the halves are not combined.
    if (bus_ == nullptr || !bus_->ReadByte(kHdmiChipPort, kFirstIo, kIoLink, &firstLink))
        firstLink = 0;
    if (bus_ == nullptr || !bus_->ReadByte(kHdmiChipPort, kSecondIo, kIoLink, &secondLink))
        secondLink = 0;
    const bool combined =
        (firstLink & kFirstLocked) == kFirstLocked && (secondLink & kSecondLocked) == kSecondLocked;
    I2cHdmiReceiver::Limits half = limits;
    // Each chip sees half a line, so the limit is halved to match: 2560 becomes 1280.
    if (combined)
        half.maxWidth = limits.maxWidth / 2;
    first_.Measure(records, half);
    if (!combined || records.video.state < kSignalLocking)
        return;

    VideoSignalStatus& video = records.video;
    HdmiTiming& timing = records.specific.hdmi.timing;
    video.activeWidth *= 2;
    video.totalWidth *= 2;
    video.xOffset *= 2;
    // Values 0 to 4 are the horizontal ones and scale with the width; the vertical ones from 5 on
    // stay as measured.
    for (ULONG i = 0; i < 5; ++i)
        timing.values[i] = static_cast<USHORT>(timing.values[i] * 2);
    video.inputMode = static_cast<UCHAR>(video.inputMode | 0x04);
    // 720p at 24, 25 and 30 Hz: the vertical timing of the standard, not a measured one.
    if (video.activeWidth == 1280 && (video.totalWidth == 3300 || video.totalWidth == 3960)) {
        // Halves of 640 active and 1650 or 1980 total pixels arrive here as 1280 and 3300 or 3960.
        // The lines add up as 5 + 5 + 20 + 720 = 750, and the offset of 25 is sync plus back
        // porch.
        video.activeHeight = 720;
        video.totalHeight = 750;
        video.interlaced = 0;
        video.yOffset = 25;
        const USHORT vertical[10] = {5, 5, 20, 720, 750, 0, 0, 0, 0, 0};
        for (ULONG i = 0; i < 10; ++i)
            timing.values[5 + i] = vertical[i];
        timing.interlaced = 0;
    }
    // Recomputed because the width, and perhaps the height, has changed since the first chip's
    // measurement: 1280 by 720 gives 16:9.
    ReduceAspect(video);
}
