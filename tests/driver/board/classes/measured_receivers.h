// Receivers whose measurement a test sets: they stand for a cable with a source on it.
#pragma once

#include "driver/board/classes/board_class_analog.h"
#include "driver/board/classes/board_class_sdi.h"

namespace qn::test {

// What a measured receiver reports while its source is present.
struct TestSource {
    // Both flags start off, like an unplugged cable, until a test sets them.
    bool video = false;
    bool audio = false;
    ULONG frameDuration = 200000;
    LONG aspectX = 16;

    // Writes only the parts that are present. For an absent source the records keep what the
    // caller put in them, so the no-signal values come from the poll itself.
    void Fill(InputStatusSet& records) const {
        if (video) {
            records.specific.valid = 1;
            records.video.state = kSignalLocked;
            records.video.activeWidth = 1920;
            records.video.activeHeight = 1080;
            records.video.totalWidth = 2200;
            records.video.totalHeight = 1125;
            records.video.frameDuration = frameDuration;
            records.video.aspectX = aspectX;
            records.video.aspectY = 9;
            records.video.colourFormat = 3;
            records.video.quantization = 2;
        }
        if (audio) {
            records.audio.channelPairs = 3;
            records.audio.localClock = 0;
            records.audio.sourceSelector = 1;
            records.audio.formatCode = 4;
        }
    }
};

// Only the measurement is replaced; comparing, committing and notifying remain those of the SDI
// receiver.
class MeasuredSdiInput final : public SingleSourceInput<SdiCaptionReceiver, kVideoSdi, kAudioSdi> {
  public:
    MeasuredSdiInput() : SingleSourceInput(kInputModeDirect) {}

    TestSource source;
    // Starts with all bits set, so a commit that raised nothing (0) can be told from no commit at
    // all.
    ULONG64 lastCommitted = ~0ull;

    using SdiCaptionReceiver::QueueCaption608;
    using SdiCaptionReceiver::QueueCaption708;

  protected:
    // The SDI details are added only with video, so a lost signal leaves them at the poll's
    // defaults.
    void MeasureSignal(InputStatusSet& records) override {
        source.Fill(records);
        if (source.video) {
            records.specific.sdi.sdiType = 1;
            records.specific.sdi.scanning = 3;
        }
    }
    void AfterStatusCommit(ULONG64 raised) override { lastCommitted = raised; }
};

class MeasuredAnalogInput final : public AnalogInput {
  public:
    TestSource source;

    using DigitalReceiverObject::StoreInfoFrame;

  protected:
    // Unlike the SDI variant, this adds no type-specific details to the common records.
    void MeasureSignal(InputStatusSet& records) override { source.Fill(records); }
};

}  // namespace qn::test
