/*
 * Turns the bytes of an EDID into text: a hex dump, a brief reading as "name: value" lines, or
 * what the external edid-decode program prints for them. The functions share no state and take the
 * bytes as they come; damage shows up in the text of the brief reading rather than as an error.
 * That reading first checks the header and the length of one block, and only then indexes the base
 * block at fixed offsets.
 */
#include "tools/qncap/edid_reading.h"

#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qncap {
namespace {

constexpr size_t kBlock = 128;

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The text of a display descriptor (name or serial): up to 13 characters, ended by a line feed.
std::string DescriptorText(const uint8_t* d) {
    std::string text;
    // The text fills bytes 5 to 17 of the 18-byte descriptor. Bytes outside printable ASCII become
    // '?', so the result always stays on one line.
    for (int i = 5; i < 18 && d[i] != 0x0A; ++i)
        text += d[i] >= 0x20 && d[i] < 0x7F ? char(d[i]) : '?';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

}  // namespace

// Pipes a temporary copy of the bytes through edid-decode. The program's exit status is ignored,
// so its complaints about a bad EDID come back as text; an empty optional means it could not be
// run on the bytes.
std::optional<std::string> RunEdidDecode(const std::vector<uint8_t>& edid, bool check) {
    // Tested beforehand because popen succeeds as soon as the shell starts: a missing program
    // would otherwise return the shell's "not found" message as the reading.
    if (std::system("command -v edid-decode >/dev/null 2>&1") != 0)
        return std::nullopt;
    // mkstemp writes the final name over the X's, so this must be a writable array.
    char path[] = "/tmp/qncap-edid-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return std::nullopt;
    const bool written = ::write(fd, edid.data(), edid.size()) == ssize_t(edid.size());
    ::close(fd);
    std::optional<std::string> text;
    // The command names only our own temporary file.
    const std::string command =
        std::string("edid-decode ") + (check ? "--check " : "") + path + " 2>&1";
    // After a short write nothing is run, but the file is still removed below.
    FILE* pipe = written ? ::popen(command.c_str(), "r") : nullptr;
    if (pipe != nullptr) {
        text.emplace();
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text->append(buffer, n);
        ::pclose(pipe);
    }
    ::unlink(path);
    return text;
}

bool HasEdidHeader(const std::vector<uint8_t>& edid) {
    static const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < sizeof header)
        return false;
    for (size_t i = 0; i < sizeof header; ++i) {
        if (edid[i] != header[i])
            return false;
    }
    return true;
}

std::string EdidHexDump(const std::vector<uint8_t>& edid) {
    std::string out;
    char text[8];
    for (size_t i = 0; i < edid.size(); ++i) {
        if (i % 16 == 0) {
            // Offsets from 256 on widen to three digits ("100: "); the mask keeps them there,
            // within the buffer.
            std::snprintf(text, sizeof text, "%02X: ", unsigned(i & 0xFFF));
            out += text;
        }
        std::snprintf(text, sizeof text, "%02X%s", edid[i], i % 16 == 15 ? "\n" : " ");
        out += text;
    }
    // A full last line already ended with its own line feed.
    if (!edid.empty() && edid.size() % 16 != 0)
        out += "\n";
    return out;
}

std::string ReadEdidBriefly(const std::vector<uint8_t>& edid) {
    std::string out = "length: " + std::to_string(edid.size()) + " bytes\n";
    if (!HasEdidHeader(edid) || edid.size() < kBlock)
        return out + "header: missing (not an EDID)\n";
    // Big-endian, unlike the product and serial below: three letters of five bits each, with 1 for
    // A. Bytes 04 43 give 1, 2, 3, which reads "ABC".
    const unsigned maker = unsigned(edid[8]) << 8 | edid[9];
    std::string letters;
    for (int shift : {10, 5, 0}) {
        const unsigned code = maker >> shift & 0x1F;
        letters += code >= 1 && code <= 26 ? char('@' + code) : '?';
    }
    out += "manufacturer: " + letters + "\n";
    out += "product: " + Hex(unsigned(edid[10]) | unsigned(edid[11]) << 8, 4) + "\n";
    out += "serial: " +
           Hex(unsigned(edid[12]) | unsigned(edid[13]) << 8 | unsigned(edid[14]) << 16 |
                   unsigned(edid[15]) << 24,
               8) +
           "\n";
    out +=
        "made: week " + std::to_string(edid[16]) + " of " + std::to_string(1990 + edid[17]) + "\n";
    out += "version: " + std::to_string(edid[18]) + "." + std::to_string(edid[19]) + "\n";
    out += std::string("input: ") + ((edid[20] & 0x80) != 0 ? "digital" : "analog") + "\n";
    // Four 18-byte descriptors, at 0x36, 0x48, 0x5A and 0x6C; the last ends at 0x7E, where the
    // extension count is.
    for (size_t at = 0x36; at + 18 <= 0x7E; at += 18) {
        const uint8_t* d = edid.data() + at;
        // A nonzero pixel clock marks a detailed timing; otherwise byte 3 tells the kind of
        // descriptor, and kinds not handled here are passed over. The clock counts 10 kHz steps,
        // so 14850 prints as 148.50 MHz. Sizes keep their upper four bits in another byte's high
        // half: 0x80 with 0x70 gives 0x780, or 1920.
        if (d[0] != 0 || d[1] != 0) {
            const unsigned clock = unsigned(d[0]) | unsigned(d[1]) << 8;
            const unsigned width = d[2] | (d[4] & 0xF0u) << 4;
            const unsigned height = d[5] | (d[7] & 0xF0u) << 4;
            char text[64];
            std::snprintf(text, sizeof text, "timing: %ux%u, %u.%02u MHz\n", width, height,
                          clock / 100, clock % 100);
            out += text;
        } else if (d[3] == 0xFC) {
            out += "name: " + DescriptorText(d) + "\n";
        } else if (d[3] == 0xFF) {
            out += "serial text: " + DescriptorText(d) + "\n";
        } else if (d[3] == 0xFD) {
            out += "range: " + std::to_string(d[5]) + "-" + std::to_string(d[6]) + " Hz, " +
                   std::to_string(d[7]) + "-" + std::to_string(d[8]) + " kHz, " +
                   std::to_string(d[9] * 10) + " MHz\n";
        }
    }
    out += "extensions: " + std::to_string(edid[126]) + "\n";
    std::string sums;
    // Only whole blocks are summed, so a trailing part gets no checksum verdict, just the note
    // below. The bytes of a right block add up to 0 modulo 256.
    for (size_t block = 0; block + kBlock <= edid.size(); block += kBlock) {
        uint8_t sum = 0;
        for (size_t i = block; i < block + kBlock; ++i)
            sum = uint8_t(sum + edid[i]);
        if (block > 0) {
            const uint8_t tag = edid[block];
            out += "block " + std::to_string(block / kBlock) + ": " +
                   (tag == 0x02 ? "CTA-861 extension, revision " + std::to_string(edid[block + 1])
                                : "extension of tag " + Hex(tag, 2)) +
                   "\n";
        }
        if (sum != 0)
            sums += (sums.empty() ? "" : ", ") + ("block " + std::to_string(block / kBlock));
    }
    if (edid.size() % kBlock != 0)
        out += "note: the length is not a whole number of 128-byte blocks\n";
    // The count excludes the base block: one extension needs 256 bytes.
    if (size_t(edid[126] + 1) * kBlock > edid.size())
        out += "note: more extensions announced than the bytes hold\n";
    // The edid load command searches this text for "checksums: right" and "note: " to decide on
    // its warning, so the wording must change in both places.
    out += "checksums: " + (sums.empty() ? std::string("right") : "wrong in " + sums) + "\n";
    return out;
}

}  // namespace qncap
