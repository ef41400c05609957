/*
 * Writes captured pictures as a Y4M stream or as raw bytes, and single RGB pictures as PNG.
 * Y4mChromaTag decides whether Y4M can hold a format; FrameFile::Open uses it to fix the kind of
 * file, and Write follows that choice until Close. Once a file write has failed, FrameFile refuses
 * further pictures and Close reports the failure.
 */
#include "tools/qncap/picture_files.h"

#include <png.h>

#include <cerrno>
#include <cstring>

namespace qncap {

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
    // Y4M is used here just for chroma halved across the width; what remains is 4:2:0 or 4:2:2 by
    // the vertical shift.
    if (format.chromaShiftX != 1)
        return "";
    std::string tag = format.chromaShiftY == 1 ? "420" : "422";
    if (format.sampleBytes == 2)
        tag += "p10";
    return tag;
}

FrameFile::~FrameFile() {
    Close();
}

std::string FrameFile::Open(const std::string& path, const VideoFormat& format, unsigned width,
                            unsigned height, Rate rate, bool raw, const ColourForm& form) {
    // Ends a file still open from an earlier call. Its result is dropped and failed_ is reset
    // below, so a caller who needs it must call Close first.
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr)
        return "cannot create " + path + ": " + std::strerror(errno);
    // Keeps the address, not a copy: the format must outlive the writing, as Write hands it to
    // ToPlanes.
    format_ = &format;
    width_ = width;
    height_ = height;
    failed_ = false;
    const std::string tag = Y4mChromaTag(format);
    y4m_ = !raw && !tag.empty();
    if (y4m_) {
        if (std::fprintf(file_, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C%s XCOLORRANGE=%s\n", width,
                         height, rate.num, rate.den, tag.c_str(),
                         form.fullRange ? "FULL" : "LIMITED") < 0) {
            failed_ = true;
        }
    }
    return failed_ ? "cannot write " + path : "";
}

bool FrameFile::Write(std::span<const uint8_t> bytes) {
    if (file_ == nullptr || failed_)
        return false;
    if (!y4m_) {
        failed_ = std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size();
        return !failed_;
    }
    // A picture that cannot be split into planes is refused before anything is written. failed_
    // stays clear, so the next picture can still follow.
    const std::optional<Planes> planes = ToPlanes(*format_, width_, height_, bytes);
    if (!planes)
        return false;
    const size_t sampleBytes = planes->bits > 8 ? 2 : 1;
    scratch_.clear();
    auto put = [&](const std::vector<uint16_t>& plane) {
        for (uint16_t v : plane) {
            // Low byte first: a 10-bit sample of 0x03AC is stored as AC 03.
            scratch_.push_back(static_cast<uint8_t>(v));
            if (sampleBytes == 2)
                scratch_.push_back(static_cast<uint8_t>(v >> 8));
        }
    };
    put(planes->y);
    put(planes->cb);
    put(planes->cr);
    // The size less one leaves out the terminating zero, which does not belong in the stream.
    static const char kFrame[] = "FRAME\n";
    failed_ = std::fwrite(kFrame, 1, sizeof kFrame - 1, file_) != sizeof kFrame - 1 ||
              std::fwrite(scratch_.data(), 1, scratch_.size(), file_) != scratch_.size();
    return !failed_;
}

bool FrameFile::Close() {
    if (file_ == nullptr)
        return !failed_;
    // Buffered data may reach the disk only now, so a full disk can first show up here. The stream
    // is gone even on failure, hence the pointer is cleared either way.
    if (std::fclose(file_) != 0)
        failed_ = true;
    file_ = nullptr;
    return !failed_;
}

std::string WritePng(const std::string& path, unsigned width, unsigned height,
                     std::span<const uint8_t> rgb) {
    // Computed as size_t so that large pictures do not wrap in 32 bits. A longer buffer is
    // accepted and its tail ignored.
    if (rgb.size() < size_t{width} * height * 3 || width == 0 || height == 0)
        return "no picture to write to " + path;
    png_image image;
    // libpng's simplified interface expects the structure zeroed before its version is set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(),
                                static_cast<png_int_32>(width * 3), nullptr) == 0) {
        // The message lives inside `image`, so it is copied out before the image is released.
        std::string message = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return message;
    }
    return "";
}

}  // namespace qncap
