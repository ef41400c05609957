// The files a capture writes: a Y4M stream for the formats Y4M can carry (rearranged losslessly
// into planes), raw frames for the rest, PNG snapshots, and a CSV row per buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/qncap/video_format.h"

namespace qncap {

// The Y4M colour-space tag of a format ("420", "422p10", "mono"), empty when Y4M cannot carry
// it without loss.
std::string Y4mChromaTag(const VideoFormat& format);

// A frame rate as a fraction.
struct Rate {
    uint32_t num = 0, den = 1;
};

class FrameFile {
  public:
    FrameFile() = default;
    ~FrameFile();
    FrameFile(const FrameFile&) = delete;
    FrameFile& operator=(const FrameFile&) = delete;

    // Opens `path` ("-": standard output) for pictures of the format and size: Y4M when the
    // format allows it and `raw` is false, else raw bytes. An error message on failure, empty on
    // success.
    std::string Open(const std::string& path, const VideoFormat& format, unsigned width,
                     unsigned height, Rate rate, bool raw, const ColourForm& form);
    bool IsY4m() const { return y4m_; }
    // Writes one picture (raw: the bytes as given). False on a write error or, for Y4M, a picture
    // with too few bytes.
    bool Write(std::span<const uint8_t> bytes);
    // Flushes and closes; false when anything failed.
    bool Close();

  private:
    bool Put(const uint8_t* data, size_t size);
    // Planar and grey pictures go out as their planes without passing through sample arrays;
    // empty for the formats that need rearranging, else whether the picture was written.
    std::optional<bool> WritePlanesDirectly(std::span<const uint8_t> bytes);

    FILE* file_ = nullptr;
    const VideoFormat* format_ = nullptr;
    unsigned width_ = 0, height_ = 0;
    bool y4m_ = false;
    bool toStdout_ = false;
    bool failed_ = false;
    std::vector<uint8_t> scratch_;
};

// Writes 8-bit RGB (three bytes a pixel, top line first) as a PNG file with libpng. An error
// message on failure, empty on success.
std::string WritePng(const std::string& path, unsigned width, unsigned height,
                     std::span<const uint8_t> rgb);

}  // namespace qncap
