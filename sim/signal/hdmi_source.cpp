/*
 * Models a source whose picture and link are fixed at construction, while its InfoFrames are built
 * anew on each request unless overridden. Hot-plug edges are found against the stored line level,
 * so OnHotPlug must be told of falls too, or the next rise goes unnoticed.
 */
#include "sim/signal/hdmi_source.h"

#include <algorithm>

namespace qn::sim {

HdmiSource::HdmiSource(const SignalTiming& timing, const SignalColour& colour, const HdmiLink& link)
    : timing_(timing), link_(link) {
    SignalColour drawn = colour;
    // Depths of 12 and 16 still draw 10-bit samples; `link_` keeps the full depth for the TMDS
    // rate.
    drawn.bits = std::min(link.depth, 10u) >= 10 ? 10 : 8;
    picture_ = std::make_shared<TestPatternSource>(LinkRaster(timing, link.layout), drawn);
}

std::vector<uint8_t> HdmiSource::InfoFrame(unsigned slot) const {
    if (slot >= kSlots)
        return {};
    // Checked before the link kind, so even a DVI source sends an overridden packet, and an empty
    // one silences its slot.
    if (overridden_[slot])
        return overrides_[slot];
    if (!link_.Hdmi())
        return {};
    switch (slot) {
        case 0:
            return link_.sendAvi ? AviInfoFrame(link_, Colour()) : std::vector<uint8_t>{};
        case 1:
            return SendsAudio() ? AudioInfoFrame(link_.audio) : std::vector<uint8_t>{};
        case 2:
            return SpdInfoFrame("QNSim", "Signal source");
        case 4:
            return VendorInfoFrame(link_.layout);
        case 10:
            return link_.hdr ? HdrInfoFrame() : std::vector<uint8_t>{};
        default:
            return {};
    }
}

void HdmiSource::OverrideInfoFrame(unsigned slot, std::vector<uint8_t> packet) {
    if (slot >= kSlots)
        return;
    overrides_[slot] = std::move(packet);
    overridden_[slot] = true;
}

void HdmiSource::OnHotPlug(bool high, std::vector<uint8_t> edid, bool hdcpOffered) {
    const bool rising = high && !hotPlug_;
    hotPlug_ = high;
    if (!rising)
        return;
    edid_ = std::move(edid);
    ++edidReads_;
    hdcpOffered_ = hdcpOffered;
}

}  // namespace qn::sim
