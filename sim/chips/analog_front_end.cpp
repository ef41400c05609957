/*
 * Answers register reads of the analog front end from the plugged-in signal rather than from
 * stored register values. OnRead asks TvStatus first, then AnalogStatus, and falls back to
 * ReceiverChip when both return -1. OnWrite runs the base handler first, then applies side
 * effects: caption release, decoder relock and a new H total. Both status paths depend on the
 * route in IO 0x00, so a source on a connector that is not routed reads as absent.
 */
#include "sim/chips/analog_front_end.h"

#include <cmath>

namespace qn::sim {

namespace {

constexpr double kReferenceHz = 28636000.0;

}  // namespace

AnalogFrontEndChip::AnalogFrontEndChip(uint8_t ioAddress)
    : ReceiverChip(Kind::AnalogFrontEnd, ioAddress) {}

// The signal is copied, so the caller's object need not outlive the call; null also resets the
// copy.
void AnalogFrontEndChip::ConnectAnalog(const AnalogSignal* signal) {
    connected_ = signal != nullptr;
    signal_ = signal != nullptr ? *signal : AnalogSignal{};
}

void AnalogFrontEndChip::ConnectTv(const TvSignal* signal) {
    tv_.Connect(signal);
}

bool AnalogFrontEndChip::TvPresent() const {
    const TvSignal* tv = tv_.Signal();
    if (!Present() || tv == nullptr)
        return false;
    const uint8_t route = Get(kIoMap, 0x00);
    return (route == 0x01 && tv->connector == TvConnector::Composite) ||
           (route == 0x09 && tv->connector == TvConnector::SVideo);
}

bool AnalogFrontEndChip::TvLocked() const {
    return TvPresent() && tv_.Locked();
}

// Returns -1 for a register it does not answer; 0 is a real reading, so callers must test the
// sign.
int AnalogFrontEndChip::TvStatus(int map, uint8_t reg) const {
    if (map != kDecoderMap)
        return -1;
    switch (reg) {
        case 0x5A:
            return TvPresent() ? 0x01 : 0x00;
        case 0x56:
            return TvLocked() ? 0x00 : 0x01;
        case 0x52: {
            if (!TvLocked())
                return 0;
            // Indexed by the enumerator's number, so the table must change together with the order
            // of TvStandard.
            static constexpr uint8_t kCodes[] = {0, 2, 4, 6, 12, 14, 15, 3};  // by TvStandard
            const TvSignal& tv = *tv_.Signal();
            if (!tv.colourBurst)
                return tv.Lines625() ? 13 : 1;
            return kCodes[static_cast<unsigned>(tv.standard)];
        }
        case 0x59:
            return TvLocked() && tv_.Signal()->Lines625() ? 0x08 : 0x00;
        default:
            return -1;
    }
}

bool AnalogFrontEndChip::AnalogActive() const {
    if (!Present() || !connected_ || Get(kIoMap, 0x00) != 0x07)
        return false;
    // True when the routed connector and the source's connector are the same kind, both component
    // or both VGA.
    return RoutedComponent() == (signal_.connector == AnalogConnector::Component);
}

bool AnalogFrontEndChip::ClockLocked() const {
    if (!AnalogActive() || hTotal_.load() == 0)
        return false;
    // Eleven bits in ticks of kReferenceHz. The 800-pixel line at 25.175 MHz lasts 909.98 ticks,
    // so 908 to 911 pass the test below.
    const uint32_t length =
        (uint32_t{Get(kMeasurementMap, 0x8F)} & 7) << 8 | Get(kMeasurementMap, 0x90);
    // Twelve bits, the low four in the top of 0xAC: 525 (0x20D) is 0x20 in 0xAB and 0xD in that
    // nibble.
    const uint32_t lines =
        uint32_t{Get(kMeasurementMap, 0xAB)} << 4 | Get(kMeasurementMap, 0xAC) >> 4;
    const SignalTiming& t = signal_.timing;
    const double line = double(t.HTotal()) / t.pixelClockHz * kReferenceHz;
    const double frameLines = signal_.LinesPerFrame();
    return std::fabs(length - line) <= 2.0 && std::fabs(lines - frameLines) <= 1.0;
}

void AnalogFrontEndChip::SendCaption(uint16_t pair) {
    caption_ = pair;
    captionHeld_ = true;
    SetCaptionStatus(true);
}

// The observer hears level changes only: a second pair arriving while one is pending overwrites it
// without another call.
void AnalogFrontEndChip::SetCaptionStatus(bool pending) {
    const bool was = captionStatus_;
    captionStatus_ = pending;
    if (was != pending && captionInterrupt_)
        captionInterrupt_(pending && Present());
}

bool AnalogFrontEndChip::OnWrite(int map, uint8_t reg, uint8_t value) {
    const bool ack = ReceiverChip::OnWrite(map, reg, value);
    // This releases the pair only; the pending status stays until IO 0x53 is written.
    if (map == kVbiMap && reg == 0x78 && (value & 1) != 0)
        captionHeld_ = false;
    if (map == kIoMap && reg == 0x53 && (value & 1) != 0)
        SetCaptionStatus(false);
    // Another connector on the decoder's path: it locks again.
    if (map == kIoMap && reg == 0x00)
        tv_.Relock();
    // Recomputed after either byte from what Get returns, which is why the base handler must run
    // first. 0x04 and 0x20 give 1056.
    if (map == kIoMap && (reg == 0x16 || reg == 0x17))
        hTotal_ = (uint32_t{Get(kIoMap, 0x16)} & 0x1F) << 8 | Get(kIoMap, 0x17);
    return ack;
}

uint8_t AnalogFrontEndChip::OnRead(int map, uint8_t reg) {
    if (const int tv = TvStatus(map, reg); tv >= 0)
        return static_cast<uint8_t>(tv);
    const int value = AnalogStatus(map, reg);
    return value >= 0 ? static_cast<uint8_t>(value) : ReceiverChip::OnRead(map, reg);
}

int AnalogFrontEndChip::AnalogStatus(int map, uint8_t reg) const {
    if (map == kIoMap && reg == 0x51)
        return captionStatus_ ? 0x01 : 0x00;
    if (map == kIoMap && reg == 0x52)
        return captionStatus_ ? 0x01 : 0x00;
    if (map == kVbiMap && reg >= 0x40 && reg <= 0x42) {
        if (!captionHeld_)
            return 0;
        return reg == 0x40 ? 0x01 : reg == 0x41 ? caption_ & 0xFF : caption_ >> 8;
    }
    const bool analogPath = Get(kIoMap, 0x00) == 0x07;
    if (!analogPath)
        return -1;
    const bool active = AnalogActive();
    const SignalTiming& t = signal_.timing;
    if (map == kIoMap && reg == 0x42)
        return ClockLocked() ? 0x04 : 0x00;
    if (map != kMeasurementMap)
        return -1;
    // Lines of a progressive frame, or of a field without its half line, minus one.
    const uint32_t counted = t.VTotal() - 1;
    switch (reg) {
        case 0xB1:
            return active ? 0x80 | (t.interlaced ? 0x40 : 0) : 0;
        case 0xB3:
            // The sync width is capped to fit five bits. For 640x480 with 2 sync lines and 525 in
            // total, counted is 524 (0x20C): 0xB3 reads 0x12 and 0xB4 reads 0x0C.
            return active ? (std::min<uint32_t>(t.vSync, 31) << 3 | (counted >> 8 & 7)) : 0;
        case 0xB4:
            return active ? counted & 0xFF : 0;
        case 0xB5: {
            if (!active)
                return 0;
            const int type = signal_.sync == AnalogSync::Separate    ? 1
                             : signal_.sync == AnalogSync::Composite ? 2
                                                                     : 3;
            return 0x80 | (signal_.hPositive ? 0x18 : 0) | (signal_.vPositive ? 0x60 : 0) | type;
        }
        case 0xB8:
        case 0xB9: {
            if (!active)
                return 0;
            // A field of an interlaced frame carries half a line more than its whole lines.
            const double lines = t.interlaced ? t.VTotal() + 0.5 : t.VTotal();
            const double field = lines * t.HTotal() / t.pixelClockHz;
            // Capped at 13 bits. 640x480 at 25.175 MHz takes 16.683 ms, or 1866 ticks (0x74A), so
            // 0xB8 reads 0x07 and 0xB9 reads 0x4A.
            const uint32_t ticks = std::min<uint32_t>(
                static_cast<uint32_t>(std::lround(field * kReferenceHz / 256)), 0x1FFF);
            return reg == 0xB8 ? ticks >> 8 : ticks & 0xFF;
        }
        default:
            return -1;
    }
}

}  // namespace qn::sim
