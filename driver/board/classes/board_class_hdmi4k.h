// The board classes with the HDMI receiver built into the board's logic: class 9 (and the HDMI
// side of class 10) and class 14, both with a loop-through output on the boards that have one.
#pragma once

#include "driver/board/classes/single_source_input.h"
#include "driver/input/hdmi/digital_receiver.h"
#include "driver/input/hdmi/hdmi_receiver_board.h"

class RegisterHdmiInput : public DigitalReceiverObject {
  public:
    struct Config {
        RegisterHdmiReceiver::Blocks blocks;
        ULONG packetSlots;  // slots whose packet types the filter passes
        bool reportHdcp;    // the receiver reports encryption
    };

    void AckInterrupt(ULONG eventType) override;
    void OnInputInterrupt(ULONG eventType) override;
    bool OnInputTimer(TimerEntry* timer) override;
    bool GetLoopThroughEdid(UCHAR* bytes, ULONG capacity, ULONG* length) override {
        return CopyLoopThroughEdid(loopThrough_, bytes, capacity, length);
    }
    bool IsLoopThroughConnected() override { return LoopThroughConnected(loopThrough_); }

  protected:
    RegisterHdmiInput(InputSourceCode video, UCHAR inputMode, EdidKeeping keeping,
                      const Config& config)
        : DigitalReceiverObject(video, inputMode, keeping), config_(config) {}

  private:
    enum class Presentation { kIdle, kHotPlugDropped, kEdidWritten };

    NTSTATUS StartReceiver() override;
    void StopReceiver() override;
    void MeasureSignal(InputStatusSet& records) override;
    void PresentEdid(const UCHAR* bytes, ULONG length) override;
    void ApplyHdcp(bool enable) override;

    void BeginPresentation();
    void BringUpLink();
    void TakePackets();
    // The loop-through output's hot-plug (code 8, and at start); `retry`: a timed re-read.
    void FollowLoopThrough(bool retry);
    void FollowLoopThroughOutput();
    void FreeTimer(TimerEntry*& timer);

    Config config_;
    RegisterHdmiReceiver receiver_;
    bool hdcpOffered_ = false;
    ULONG edidLength_ = 0;
    UCHAR edid_[kMaxEdidBytes]{};
    TimerEntry* presentTimer_ = nullptr;
    TimerEntry* recheckTimer_ = nullptr;
    TimerEntry* sinkTimer_ = nullptr;
    Presentation presentation_ = Presentation::kIdle;
    LoopThroughState loopThrough_{};
};

// Class 9, and the HDMI receiver of class 10.
class Hdmi4kPlusInput final : public SingleSourceInput<RegisterHdmiInput, kVideoHdmi, kAudioHdmi> {
  public:
    // Set by the combined class on boards of revision 1.x, and by the single class on boards of
    // revision exactly 1.0.
    Hdmi4kPlusInput(bool comboRevisionOne, bool boardRevisionOne)
        : SingleSourceInput(kInputModeFrontEnd, EdidKeeping::kReceiverOnly,
                            Config{RegisterHdmiReceiver::kMainBlocks, 11, true}),
          comboRevisionOne_(comboRevisionOne),
          boardRevisionOne_(boardRevisionOne) {}
    bool ComboRevisionOne() const { return comboRevisionOne_; }
    bool BoardRevisionOne() const { return boardRevisionOne_; }

  private:
    bool comboRevisionOne_;
    bool boardRevisionOne_;
};

// Class 14: one of the two-channel board's receivers; no HDCP flag, nine packet types.
class DualHdmi4kPlusInput final
    : public SingleSourceInput<RegisterHdmiInput, kVideoHdmi, kAudioHdmi> {
  public:
    DualHdmi4kPlusInput()
        : SingleSourceInput(kInputModeFrontEnd, EdidKeeping::kSettings,
                            Config{RegisterHdmiReceiver::kCompactBlocks, 9, false}) {}
};
