// A simulated HDMI, DVI or DisplayPort source: the picture it draws and the link it drives
// (hdmi_link.h). Like a real source it reads the sink's EDID on every rising edge of the input's
// hot-plug line and notes whether the sink offered HDCP then; tests read what it saw.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/signal/hdmi_link.h"
#include "sim/video/signal_source.h"

namespace qn::sim {

class HdmiSource {
  public:
    // Draws the test pattern over the raster the link carries (both views when frame packed).
    HdmiSource(const SignalTiming& timing, const SignalColour& colour, const HdmiLink& link);

    const HdmiLink& Link() const { return link_; }
    // The picture's own timing, and the raster the link carries for it.
    const SignalTiming& PictureTiming() const { return timing_; }
    const SignalTiming& Raster() const { return picture_->Timing(); }
    const SignalColour& Colour() const { return picture_->Colour(); }
    std::shared_ptr<SignalSource> Picture() const { return picture_; }
    uint64_t TmdsHz() const { return TmdsCharacterRateHz(Raster(), link_); }
    bool Scrambled() const { return TmdsHz() > kScramblingAboveHz; }
    AcrValues Acr() const { return LinkAcr(link_.audio, TmdsHz()); }
    bool SendsAudio() const { return link_.Hdmi() && link_.audio.sampleRate != 0; }

    // The InfoFrame it sends in receiver slot `slot` (0 AVI, 1 Audio, 2 SPD, 3 MPEG source,
    // 4 vendor-specific, ... 10 dynamic range and mastering); empty when none. A DVI or
    // DisplayPort source sends none.
    std::vector<uint8_t> InfoFrame(unsigned slot) const;
    static constexpr unsigned kSlots = 11;
    // Replaces what it sends in a slot (for packets a test builds itself).
    void OverrideInfoFrame(unsigned slot, std::vector<uint8_t> packet);

    // The sink's hot-plug line changed; on a rising edge the source reads `edid` (empty when the
    // sink's EDID does not answer) and notes whether HDCP was offered.
    void OnHotPlug(bool high, std::vector<uint8_t> edid, bool hdcpOffered);
    const std::vector<uint8_t>& EdidRead() const { return edid_; }
    unsigned EdidReads() const { return edidReads_; }
    bool HdcpOffered() const { return hdcpOffered_; }
    bool HotPlugHigh() const { return hotPlug_; }

  private:
    SignalTiming timing_;
    HdmiLink link_;
    std::shared_ptr<SignalSource> picture_;
    std::vector<uint8_t> overrides_[kSlots];
    bool overridden_[kSlots] = {};
    std::vector<uint8_t> edid_;
    unsigned edidReads_ = 0;
    bool hdcpOffered_ = false;
    bool hotPlug_ = false;
};

}  // namespace qn::sim
