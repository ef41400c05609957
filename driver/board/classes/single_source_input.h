// The part every board class with one fixed video and one fixed audio source shares: both input
// lists hold just that source, the selection operations have nothing to choose, and there is
// nothing to scan.
#pragma once

#include "driver/input/status/receiver_object.h"

template <class Base, InputSourceCode Video, InputSourceCode Audio>
class SingleSourceInput : public Base {
  public:
    void SetInputScan(bool) override {}
    InputSourceCode GetVideoInput() override { return Video; }
    InputSourceCode GetAudioInput() override { return Audio; }
    const InputSourceCode* GetVideoInputs(ULONG* count) override {
        return InputList(kVideoInputs, count);
    }
    const InputSourceCode* GetAudioInputs(ULONG* count) override {
        return InputList(kAudioInputs, count);
    }

  protected:
    template <class... Args>
    explicit SingleSourceInput(Args... args) : Base(Video, args...) {}

  private:
    static constexpr InputSourceCode kVideoInputs[] = {Video};
    static constexpr InputSourceCode kAudioInputs[] = {Audio};
};
