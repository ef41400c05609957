/*
 * Builds the byte pairs that load and show a caption or erase it: control codes go out doubled,
 * characters once, and each byte passes through WithOddParity.
 */
#include "sim/video/caption_text.h"

#include <bitset>

namespace qn::sim {

namespace {

void Control(std::vector<CaptionPair>& pairs, uint8_t a, uint8_t b) {
    const CaptionPair pair{WithOddParity(a), WithOddParity(b)};
    pairs.push_back(pair);
    pairs.push_back(pair);
}

}  // namespace

uint8_t WithOddParity(uint8_t byte) {
    const uint8_t low = byte & 0x7F;
    // 0x14 has two bits set and becomes 0x94; 0x20 has one and stays as it is.
    return std::bitset<7>(low).count() % 2 == 0 ? static_cast<uint8_t>(low | 0x80) : low;
}

std::vector<CaptionPair> PopOnCaption(const std::string& text) {
    std::vector<CaptionPair> pairs;
    Control(pairs, 0x14, 0x20);  // resume caption loading
    Control(pairs, 0x14, 0x2E);  // erase non-displayed memory
    Control(pairs, 0x14, 0x70);  // row 15, column 0, white
    std::string chars;
    // Works byte by byte, so a two-byte UTF-8 character becomes two spaces.
    for (char c : text)
        chars += c >= 0x20 && c < 0x7F ? c : ' ';
    for (size_t i = 0; i < chars.size(); i += 2) {
        const uint8_t a = static_cast<uint8_t>(chars[i]);
        // An odd last character is paired with 0, sent as 0x80.
        const uint8_t b = i + 1 < chars.size() ? static_cast<uint8_t>(chars[i + 1]) : 0;
        pairs.push_back({WithOddParity(a), WithOddParity(b)});
    }
    Control(pairs, 0x14, 0x2F);  // end of caption: show it
    return pairs;
}

std::vector<CaptionPair> EraseDisplayedCaption() {
    std::vector<CaptionPair> pairs;
    Control(pairs, 0x14, 0x2C);
    return pairs;
}

}  // namespace qn::sim
