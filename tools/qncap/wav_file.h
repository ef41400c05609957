// A WAV file of 16-bit PCM written as samples arrive: the RIFF header is written first with
// zero sizes and completed when the file is closed. More than two channels use the extensible
// format with the speaker mask of the capture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qncap {

class WavFile {
  public:
    WavFile() = default;
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // False when the file cannot be created.
    bool Open(const std::string& path, unsigned rate, unsigned channels, uint32_t channelMask);
    bool Append(const void* samples, size_t bytes);
    // Completes the header; false when writing failed anywhere.
    bool Close();
    uint64_t DataBytes() const { return data_; }

  private:
    std::FILE* file_ = nullptr;
    uint64_t data_ = 0;
    bool failed_ = false;
    bool extensible_ = false;
};

}  // namespace qncap
