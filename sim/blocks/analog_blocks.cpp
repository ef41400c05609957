#include "sim/blocks/analog_blocks.h"

#include <algorithm>
#include <cmath>

namespace qn::sim {

const AnalogSignal* SyncMeterBlock::Measured() const {
    const AnalogSignal* s = chip_ != nullptr ? chip_->Analog() : nullptr;
    if (s == nullptr || s->connector != AnalogConnector::Vga || s->sync != AnalogSync::Separate ||
        s->timing.pixelClockHz == 0)
        return nullptr;
    return s;
}

uint32_t SyncMeterBlock::Read(uint32_t offset) {
    const AnalogSignal* s = Measured();
    switch (offset) {
        case 0:
            return s == nullptr ? 0
                                : 1u | (s->timing.interlaced ? 4u : 0) | (s->hPositive ? 8u : 0) |
                                      (s->vPositive ? 16u : 0);
        case 4:
            return s == nullptr ? 0 : s->timing.vSync | s->LinesPerFrame() << 16;
        case 8:
            return s == nullptr
                       ? 0
                       : static_cast<uint32_t>(std::llround(s->FrameUnits() * kReferenceHz / 1e7));
        case 12:
            return kReferenceHz;
        default:
            return 0;
    }
}

ActiveAreaDetectorBlock::~ActiveAreaDetectorBlock() {
    if (pending_ != 0)
        wiring().timeline->Cancel(pending_);
}

uint32_t ActiveAreaDetectorBlock::Read(uint32_t offset) {
    switch (offset) {
        case 0:
            return control_;
        case 8:
            return window_;
        case 12:
            return lines_;
        case 16:
            return syncTerm_;
        case 20:
            return threshold_;
        case 24:
            return status_;
        case 28:
            return edges_;
        case 32:
            return levels_;
        case 36:
            return sharpness_;
        case 40:
            return interrupt_ ? 1 : 0;
        default:
            return 0;
    }
}

void ActiveAreaDetectorBlock::Write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case 0: {
            const bool was = (control_ & 1) != 0;
            control_ = value & 7;
            if ((control_ & 1) == 0) {
                if (pending_ != 0)
                    wiring().timeline->Cancel(pending_);
                pending_ = 0;
            } else if (!was) {
                Request(false);
            }
            break;
        }
        case 4:
            if ((value & 4) != 0) {
                if (pending_ != 0)
                    wiring().timeline->Cancel(pending_);
                pending_ = 0;
                wantSharpness_ = false;
            } else if ((value & 3) != 0) {
                Request((value & 1) != 0);
            }
            break;
        case 8:
            window_ = value;
            break;
        case 12:
            lines_ = value;
            break;
        case 16:
            syncTerm_ = value;
            break;
        case 20:
            threshold_ = value;
            break;
        case 24:
            status_ &= ~(value & (kEdgesReady | kSharpnessReady));
            break;
        case 40:
            if ((value & 1) != 0)
                SetInterrupt(false);
            break;
        default:
            break;
    }
}

void ActiveAreaDetectorBlock::Request(bool sharpness) {
    if ((control_ & 1) == 0)
        return;
    wantSharpness_ = wantSharpness_ || sharpness;
    if (pending_ != 0)
        return;
    const AnalogSignal* s = chip_ != nullptr ? chip_->Analog() : nullptr;
    const double frame = s != nullptr && s->FrameUnits() > 0 ? s->FrameUnits() : 200000.0;
    pending_ = wiring().timeline->After(static_cast<int64_t>(std::ceil(frame)), [this] {
        pending_ = 0;
        MeasureNow();
    });
}

void ActiveAreaDetectorBlock::MeasureNow() {
    const bool sharpness = wantSharpness_;
    wantSharpness_ = false;
    if (chip_ == nullptr || !chip_->AnalogActive() || (control_ & 1) == 0)
        return;  // nothing to look at
    const AnalogSignal& s = *chip_->Analog();
    const uint32_t n = chip_->SampledHTotal();
    edges_ = (s.SampledLeft(n) & 0xFFFF) | (s.SampledRight(n) & 0xFFFF) << 16;
    levels_ = s.connector == AnalogConnector::Vga ? 0xFF008000u : 0xFF002000u;
    status_ |= kEdgesReady;
    status_ = s.sync == AnalogSync::TriLevel ? status_ | kTriLevel : status_ & ~kTriLevel;
    ++measurements_;
    if (sharpness) {
        const unsigned phase = chip_->SamplingPhase();
        const unsigned d = phase > s.bestPhase ? phase - s.bestPhase : s.bestPhase - phase;
        const unsigned around = std::min(d, 64 - d);
        sharpness_ = 2000 - 20 * around;
        status_ |= kSharpnessReady;
        if (phases_.size() < 256)
            phases_.push_back(phase);
    }
    SetInterrupt(true);
}

void ActiveAreaDetectorBlock::SetInterrupt(bool pending) {
    interrupt_ = pending;
    wiring().Signal(kInterruptBit, pending);
}

}  // namespace qn::sim
