// An audio capture as an application makes it: the channel's audio filter is opened, its pin
// made with the rate and channel count asked for, run, and what it delivers written to a WAV
// file (and, per buffer, a CSV line: bytes, time stamp, duration, discontinuity).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/ks/client/client.h"
#include "tools/qncap/wav_file.h"

namespace qncap {

struct AudioRequest {
    unsigned rate = 48000;
    unsigned channels = 2;
    uint64_t frames = 0;  // 0: until stopped
    std::string wav;
    std::string csv;  // empty: none
};

// What went wrong: status 2 for a request the pin cannot serve, 1 for anything else.
struct AudioFailure {
    int status = 0;
    std::string message;
    explicit operator bool() const { return status != 0; }
};

class AudioRecorder {
  public:
    AudioRecorder(const plat::ks::client::Client& client, const AudioRequest& request)
        : client_(client), r_(request) {}
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Opens the audio filter of device channel `channel` (of the `occurrence`-th device that has
    // it), makes the pin and opens the files.
    AudioFailure Open(unsigned channel, size_t occurrence = 0);
    // Runs the pin until the frames asked for have come, or until `stop` is set.
    AudioFailure Run(const std::atomic<bool>* stop = nullptr);

    uint64_t Frames() const { return frames_; }
    uint64_t Buffers() const { return buffers_; }
    uint64_t Discontinuities() const { return discontinuities_; }

  private:
    void Close();

    const plat::ks::client::Client& client_;
    AudioRequest r_;
    plat::ks::client::Handle filter_ = 0;
    plat::ks::client::Handle pin_ = 0;
    WavFile wav_;
    std::FILE* csv_ = nullptr;
    uint64_t frames_ = 0;
    uint64_t buffers_ = 0;
    uint64_t discontinuities_ = 0;
};

}  // namespace qncap
