/*
 * Writes 16-bit PCM samples to a WAV file through stdio, with the header in front. Open writes a
 * header whose two size fields are zero, Append adds sample bytes and counts them, and Close seeks
 * back to fill in both sizes. A write error stays in failed_, so later Appends write nothing and
 * Close reports it.
 */
#include "tools/qncap/wav_file.h"

#include <cstring>
#include <vector>

namespace qncap {

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutTag(std::vector<uint8_t>& b, const char* tag) {
    b.insert(b.end(), tag, tag + 4);
}

// The PCM subformat GUID in its little-endian byte order.
constexpr uint8_t kPcmSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

WavFile::~WavFile() {
    Close();
}

bool WavFile::Open(const std::string& path, unsigned rate, unsigned channels,
                   uint32_t channelMask) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr)
        return false;
    extensible_ = channels > 2;
    std::vector<uint8_t> h;
    PutTag(h, "RIFF");
    Put32(h, 0);
    PutTag(h, "WAVE");
    PutTag(h, "fmt ");
    // Plain PCM needs 16 bytes here; the extensible form adds a 2-byte extension length and 22
    // bytes of extension, which makes 40.
    Put32(h, extensible_ ? 40 : 16);
    Put16(h, extensible_ ? 0xFFFE : 1);
    Put16(h, channels);
    Put32(h, rate);
    Put32(h, rate * channels * 2);
    Put16(h, channels * 2);
    Put16(h, 16);
    if (extensible_) {
        Put16(h, 22);
        Put16(h, 16);
        Put32(h, channelMask);
        h.insert(h.end(), kPcmSubformat, kPcmSubformat + 16);
    }
    PutTag(h, "data");
    Put32(h, 0);
    failed_ = std::fwrite(h.data(), 1, h.size(), file_) != h.size();
    return !failed_;
}

bool WavFile::Append(const void* samples, size_t bytes) {
    if (file_ == nullptr || failed_)
        return false;
    failed_ = std::fwrite(samples, 1, bytes, file_) != bytes;
    data_ += bytes;
    return !failed_;
}

bool WavFile::Close() {
    if (file_ == nullptr)
        return !failed_;
    // Sizes above 4 GiB do not fit the header: they are clipped (the data is all there).
    const uint32_t data = data_ > 0xFFFFFFF0ull ? 0xFFFFFFF0u : uint32_t(data_);
    // Bytes before the first sample: 12 for RIFF and WAVE, 8 + 16 or 8 + 40 for the format chunk,
    // 8 for the data chunk's tag and size.
    const uint32_t header = extensible_ ? 68 : 44;
    std::vector<uint8_t> v;
    Put32(v, data + header - 8);
    failed_ =
        failed_ || std::fseek(file_, 4, SEEK_SET) != 0 || std::fwrite(v.data(), 1, 4, file_) != 4;
    v.clear();
    Put32(v, data);
    failed_ = failed_ || std::fseek(file_, header - 4, SEEK_SET) != 0 ||
              std::fwrite(v.data(), 1, 4, file_) != 4;
    // fclose stands first in the expression so that the file is closed even after an earlier
    // failure.
    failed_ = std::fclose(file_) != 0 || failed_;
    file_ = nullptr;
    return !failed_;
}

}  // namespace qncap
