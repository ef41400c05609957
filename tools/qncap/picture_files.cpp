/*
 * Writes pictures to a Y4M or raw stream and single RGB pictures to PNG. Open decides once, from
 * the format's chroma tag and the raw flag, which kind of stream it is; Write then either copies
 * the bytes, sends planes straight out, or converts through ToPlanes. A write error sticks in
 * failed_ until the next successful Open, so later writes are refused and Close still reports it.
 * Planes leave in the order Y, Cb, Cr whatever the order in memory.
 */
#include "tools/qncap/picture_files.h"

#include <png.h>

#include <cerrno>
#include <cstring>

namespace qncap {

// An empty tag makes Open fall back to raw bytes. Colour formats qualify only with chroma halved
// horizontally; halving it vertically too gives "420" instead of "422", and two-byte samples add
// "p10".
std::string Y4mChromaTag(const VideoFormat& format) {
    switch (format.layout) {
        case Layout::Grey:
            return "mono";
        case Layout::Packed422:
        case Layout::Planar3:
        case Layout::SemiPlanar:
            break;
        default:
            return "";
    }
    if (format.chromaShiftX != 1)
        return "";
    std::string tag = format.chromaShiftY == 1 ? "420" : "422";
    if (format.sampleBytes == 2)
        tag += "p10";
    return tag;
}

// A failure in this last flush goes unseen here; a caller that needs to know calls Close first.
FrameFile::~FrameFile() {
    Close();
}

std::string FrameFile::Open(const std::string& path, const VideoFormat& format, unsigned width,
                            unsigned height, Rate rate, bool raw, const ColourForm& form) {
    // An object can be opened again: the previous file is finished before its state is replaced.
    Close();
    toStdout_ = path == "-";
    file_ = toStdout_ ? stdout : std::fopen(path.c_str(), "wb");
    if (file_ == nullptr)
        return "cannot create " + path + ": " + std::strerror(errno);
    // Only the address is kept, so the format must outlive every Write until the next Open.
    format_ = &format;
    width_ = width;
    height_ = height;
    failed_ = false;
    const std::string tag = Y4mChromaTag(format);
    y4m_ = !raw && !tag.empty();
    if (y4m_) {
        // The rate goes out as a fraction, so 60000:1001 stays exact where a decimal would be
        // rounded.
        if (std::fprintf(file_, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C%s XCOLORRANGE=%s\n", width,
                         height, rate.num, rate.den, tag.c_str(),
                         form.fullRange ? "FULL" : "LIMITED") < 0) {
            failed_ = true;
        }
    }
    return failed_ ? "cannot write " + path : "";
}

// After one failure nothing more is written, and every later call returns false.
bool FrameFile::Put(const uint8_t* data, size_t size) {
    failed_ = failed_ || std::fwrite(data, 1, size, file_) != size;
    return !failed_;
}

std::optional<bool> FrameFile::WritePlanesDirectly(std::span<const uint8_t> bytes) {
    const VideoFormat& f = *format_;
    const bool planar = f.layout == Layout::Planar3 || f.layout == Layout::SemiPlanar;
    if (f.layout != Layout::Grey && !planar)
        return std::nullopt;
    // What follows the luma is split evenly: 2073600 luma bytes in a picture of 3110400 leave
    // 518400 for each chroma plane.
    const size_t luma = LineBytes(f, width_) * height_;
    const size_t chroma = (PictureBytes(f, width_, height_) - luma) / 2;  // one plane
    // The size is checked before the frame marker goes out, so a short picture is skipped without
    // leaving half a frame in the stream.
    if (bytes.size() < luma + 2 * chroma)
        return false;
    static const char kFrame[] = "FRAME\n";
    if (!Put(reinterpret_cast<const uint8_t*>(kFrame), sizeof kFrame - 1))
        return false;
    const uint8_t* data = bytes.data();
    if (f.sampleBytes == 2) {
        // Samples in the high bits of 16-bit words; the container wants them in the low bits.
        scratch_.resize(luma + 2 * chroma);
        // `step` counts samples, so 2 picks every other one from interleaved pairs. Bytes 0x40
        // 0x80 are read as 0x8040, shifted to 0x201 and stored as 0x01 0x02.
        auto lower = [&](const uint8_t* from, size_t samples, size_t step, uint8_t* to) {
            for (size_t i = 0; i < samples; ++i) {
                const unsigned v = (from[2 * step * i] | from[2 * step * i + 1] << 8) >> 6;
                to[2 * i] = static_cast<uint8_t>(v);
                to[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            }
        };
        const size_t samples = luma / 2, chromaSamples = chroma / 2;
        lower(data, samples, 1, scratch_.data());
        const uint8_t* c = data + luma;
        const bool pairs = f.layout == Layout::SemiPlanar;
        // In pairs the second component starts one sample (2 bytes) in; in separate planes it
        // starts a whole plane in. vFirst swaps which one is Cb.
        const uint8_t* cb = pairs ? c + (f.vFirst ? 2 : 0) : c + (f.vFirst ? chroma : 0);
        const uint8_t* cr = pairs ? c + (f.vFirst ? 0 : 2) : c + (f.vFirst ? 0 : chroma);
        lower(cb, chromaSamples, pairs ? 2 : 1, scratch_.data() + luma);
        lower(cr, chromaSamples, pairs ? 2 : 1, scratch_.data() + luma + chroma);
        return Put(scratch_.data(), scratch_.size());
    }
    // 8-bit: the luma plane as it is; chroma planes as they are, or split out of their pairs.
    if (!Put(data, luma) || f.layout == Layout::Grey)
        return !failed_;
    const uint8_t* c = data + luma;
    if (f.layout == Layout::Planar3) {
        const uint8_t* cb = f.vFirst ? c + chroma : c;
        const uint8_t* cr = f.vFirst ? c : c + chroma;
        return Put(cb, chroma) && Put(cr, chroma);
    }
    scratch_.resize(2 * chroma);
    uint8_t* cb = scratch_.data();
    uint8_t* cr = cb + chroma;
    // `first` is the place of Cb within a pair: for V0 U0 V1 U1 it is 1, so cb receives U0 U1.
    const size_t first = f.vFirst ? 1 : 0, second = 1 - first;
    for (size_t i = 0; i < chroma; ++i) {
        cb[i] = c[2 * i + first];
        cr[i] = c[2 * i + second];
    }
    return Put(scratch_.data(), scratch_.size());
}

bool FrameFile::Write(std::span<const uint8_t> bytes) {
    if (file_ == nullptr || failed_)
        return false;
    if (!y4m_) {
        failed_ = std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size();
        return !failed_;
    }
    if (const std::optional<bool> written = WritePlanesDirectly(bytes))
        return *written;
    // A picture that cannot be converted is refused before its marker is written, and the file
    // stays usable for the next one.
    const std::optional<Planes> planes = ToPlanes(*format_, width_, height_, bytes);
    if (!planes)
        return false;
    const size_t sampleBytes = planes->bits > 8 ? 2 : 1;
    scratch_.clear();
    auto put = [&](const std::vector<uint16_t>& plane) {
        for (uint16_t v : plane) {
            scratch_.push_back(static_cast<uint8_t>(v));
            if (sampleBytes == 2)
                scratch_.push_back(static_cast<uint8_t>(v >> 8));
        }
    };
    put(planes->y);
    put(planes->cb);
    put(planes->cr);
    static const char kFrame[] = "FRAME\n";
    failed_ = std::fwrite(kFrame, 1, sizeof kFrame - 1, file_) != sizeof kFrame - 1 ||
              std::fwrite(scratch_.data(), 1, scratch_.size(), file_) != scratch_.size();
    return !failed_;
}

bool FrameFile::Close() {
    if (file_ == nullptr)
        return !failed_;
    // Standard output is only flushed, since it belongs to the process. Buffered data may reach
    // the disk only now, so a full disk can first show here.
    if ((toStdout_ ? std::fflush(file_) : std::fclose(file_)) != 0)
        failed_ = true;
    file_ = nullptr;
    return !failed_;
}

std::string WritePng(const std::string& path, unsigned width, unsigned height,
                     std::span<const uint8_t> rgb) {
    // Widening to size_t before multiplying keeps a large width and height from wrapping in 32
    // bits and passing the check.
    if (rgb.size() < size_t{width} * height * 3 || width == 0 || height == 0)
        return "no picture to write to " + path;
    png_image image;
    // libpng's simplified API expects a zeroed structure with the version filled in.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // The row stride is positive, which means top line first; 0 asks for no conversion to 8 bits,
    // and the null is the colour map RGB does not need.
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(),
                                static_cast<png_int_32>(width * 3), nullptr) == 0) {
        std::string message = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return message;
    }
    return "";
}

}  // namespace qncap
