// qncap expert flash: the board's firmware flash through the control protocol's flash items.
//   info                         size and geometry
// (offsets and lengths in decimal, or hexadecimal with 0x)
//   read OFFSET LENGTH FILE      the bytes into a file
//   program OFFSET FILE          a file's bytes, read back and compared afterwards
//   erase OFFSET LENGTH          the erase units that cover the range
// Reading, programming and erasing are an administrator's (the device refuses anyone else). Long
// work shows a progress bar on a terminal.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "shared/control/device_records.h"
#include "shared/control/property_parameters.h"
#include "tools/qncap/control_session.h"
#include "tools/qncap/progress_bar.h"

namespace qncap {
namespace {

// Bytes moved by one request: a sector, so that a long read or program can show its progress.
constexpr size_t kChunkBytes = 4096;

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes->insert(bytes->end(), buffer, buffer + n);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// Reads `length` bytes from `offset` into `bytes`, chunk by chunk. The status of the first
// refusal; the flash's end shortens the read.
NTSTATUS ReadFlash(const ControlSession& s, uint32_t offset, uint32_t length,
                   std::vector<uint8_t>* bytes, ProgressBar* bar) {
    bytes->clear();
    while (bytes->size() < length) {
        const size_t want = std::min(kChunkBytes, size_t{length} - bytes->size());
        uint8_t chunk[kChunkBytes];
        ULONG returned = 0;
        const control::U32Parameter at{static_cast<uint32_t>(offset + bytes->size())};
        const NTSTATUS status = s.Request(KSPROPERTY_CAPTURE_FLASH_DATA, KSPROPERTY_TYPE_GET, &at,
                                          sizeof at, chunk, want, &returned);
        if (!NT_SUCCESS(status))
            return status;
        bytes->insert(bytes->end(), chunk, chunk + std::min<size_t>(returned, want));
        if (returned < want)
            break;  // the end of the flash
        if (bar != nullptr)
            bar->Show(double(bytes->size()), double(length), "read");
    }
    return STATUS_SUCCESS;
}

// A 32-bit number, decimal or with 0x in hexadecimal.
bool ParseU32(const std::string& text, unsigned long long* value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        unsigned long long v = 0;
        const char* end = text.data() + text.size();
        const auto [stop, ec] = std::from_chars(text.data() + 2, end, v, 16);
        if (ec != std::errc{} || stop != end || v > 0xFFFFFFFF)
            return false;
        *value = v;
        return true;
    }
    return ParseNumber(text, 0, 0xFFFFFFFF, value);
}

}  // namespace

int ExpertFlash(const ControlSession& s, const ControlOptions& options, ControlOutput& out) {
    const std::vector<std::string>& w = options.words;  // "flash" and what follows
    const std::string what = w.size() > 1 ? w[1] : "info";
    if (what == "info") {
        control::FlashInfo info{};
        const NTSTATUS status = s.Get(KSPROPERTY_CAPTURE_FLASH_INFO, &info);
        if (!NT_SUCCESS(status))
            return Refused("the flash information", status);
        out.Number("flashBytes", info.usableBytes);
        out.Number("sectorBytes", info.geometry1);
        out.Number("pageBytes", info.geometry2);
        out.Hex("informationRegion", info.usableBytesAfterFirst64K);
        return 0;
    }
    unsigned long long offset = 0;
    unsigned long long length = 0;
    if (what == "read") {
        if (w.size() != 5 || !ParseU32(w[2], &offset) || !ParseU32(w[3], &length))
            return Broken("expert flash read takes an offset, a length and a file");
        ProgressBar bar;
        std::vector<uint8_t> bytes;
        const NTSTATUS status = ReadFlash(s, static_cast<uint32_t>(offset),
                                          static_cast<uint32_t>(length), &bytes, &bar);
        bar.Finish();
        if (!NT_SUCCESS(status))
            return Refused("the flash read", status);
        FILE* file = std::fopen(w[4].c_str(), "wb");
        if (file == nullptr)
            return Broken("cannot write " + w[4]);
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (std::fclose(file) != 0 || !written)
            return Broken("cannot write " + w[4]);
        out.Hex("offset", offset);
        out.Number("bytesRead", static_cast<long long>(bytes.size()));
        return 0;
    }
    if (what == "program") {
        std::vector<uint8_t> image;
        if (w.size() != 4 || !ParseU32(w[2], &offset))
            return Broken("expert flash program takes an offset and a file");
        if (!ReadWholeFile(w[3], &image))
            return Broken("cannot read " + w[3]);
        if (image.empty() || offset + image.size() > 0x100000000ull)
            return Broken("the file is empty or runs past 4 GiB");
        ProgressBar bar;
        for (size_t done = 0; done < image.size();) {
            const size_t n = std::min(kChunkBytes, image.size() - done);
            const control::U32Parameter at{static_cast<uint32_t>(offset + done)};
            std::vector<uint8_t> chunk(image.begin() + done, image.begin() + done + n);
            const NTSTATUS status = s.Request(KSPROPERTY_CAPTURE_FLASH_DATA, KSPROPERTY_TYPE_SET,
                                              &at, sizeof at, chunk.data(), n, nullptr);
            if (!NT_SUCCESS(status)) {
                bar.Finish();
                return Refused("the flash program at " + std::to_string(offset + done), status);
            }
            done += n;
            bar.Show(double(done), double(image.size()), "programmed");
        }
        // Programming only clears bits: what was not erased first reads back otherwise.
        std::vector<uint8_t> back;
        const NTSTATUS status = ReadFlash(s, static_cast<uint32_t>(offset),
                                          static_cast<uint32_t>(image.size()), &back, &bar);
        bar.Finish();
        if (!NT_SUCCESS(status))
            return Refused("the flash read-back", status);
        if (back != image) {
            size_t at = 0;
            while (at < back.size() && at < image.size() && back[at] == image[at])
                ++at;
            return Broken("the flash holds other bytes than were programmed from offset " +
                          std::to_string(offset + at) + " (was it erased?)");
        }
        out.Hex("offset", offset);
        out.Number("bytesProgrammed", static_cast<long long>(image.size()));
        out.Text("verified", "yes");
        return 0;
    }
    if (what == "erase") {
        if (w.size() != 4 || !ParseU32(w[2], &offset) || !ParseU32(w[3], &length))
            return Broken("expert flash erase takes an offset and a length");
        // In 64 KiB pieces on 64 KiB boundaries, so that a long erase shows its progress and
        // no erase unit is taken twice. The device stops at the end of the flash.
        ProgressBar bar;
        const unsigned long long end = std::min(offset + length, 0x100000000ull);
        for (unsigned long long at = offset; at < end;) {
            const unsigned long long next = std::min(end, (at / 0x10000 + 1) * 0x10000);
            const control::FlashRange range{static_cast<uint32_t>(at),
                                            static_cast<uint32_t>(next - at)};
            const NTSTATUS status = s.Set(KSPROPERTY_CAPTURE_FLASH_ERASE, range);
            if (status == STATUS_INVALID_ADDRESS && at != offset)
                break;  // past the end of the flash
            if (!NT_SUCCESS(status)) {
                bar.Finish();
                return Refused("the flash erase at " + std::to_string(at), status);
            }
            at = next;
            bar.Show(double(at - offset), double(end - offset), "erased");
        }
        bar.Finish();
        out.Hex("offset", offset);
        out.Number("length", static_cast<long long>(length));
        return 0;
    }
    return Broken("expert flash takes info, read, program or erase");
}

}  // namespace qncap
