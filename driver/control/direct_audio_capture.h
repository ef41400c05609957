// A client's direct audio capture: it holds the board's audio capture engine while open and
// reads the audio ring one block at a time, each handed back whole (header fields and the 1536
// words, justified as the pin's block path justifies them) without a pin.
#pragma once

#include "driver/core/service/channel_notifier.h"
#include "driver/streaming/audio/audio_host.h"
#include "platform/kernel/dispatcher.h"
#include "shared/control/session_records.h"

class DirectAudioCapture {
  public:
    DirectAudioCapture();
    ~DirectAudioCapture() { Close(); }
    DirectAudioCapture(const DirectAudioCapture&) = delete;
    DirectAudioCapture& operator=(const DirectAudioCapture&) = delete;

    // Takes the engine and starts reading at the newest block. Opening again keeps the capture
    // as it is. STATUS_INVALID_DEVICE_STATE without a host, STATUS_INSUFFICIENT_RESOURCES when
    // the restart notification cannot be subscribed (nothing is held then).
    NTSTATUS Open(AudioHost* host, ULONG channel);
    // The next block after the last one read into `frame`; STATUS_NO_MORE_ENTRIES when the
    // engine is stopped or has written nothing new, STATUS_INVALID_DEVICE_STATE when not open.
    NTSTATUS Read(control::AudioFrame* frame);
    // Gives the engine back; safe when not open.
    void Close();

  private:
    AudioHost* host_ = nullptr;
    ULONG channel_ = 0;
    bool open_ = false;
    NotificationSubscriber* subscriber_ = nullptr;
    KEVENT restarted_{};
    LONG readIndex_ = -1;
};
