// A line of caption text as an SDI source sends it: CEA-608 pop-on captions on the first caption
// channel, one byte pair a frame, each byte with odd parity.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qn::sim {

using CaptionPair = std::array<uint8_t, 2>;

// The byte with odd parity in bit 7.
uint8_t WithOddParity(uint8_t byte);

// Loads `text` (printable ASCII; others become spaces) into the hidden memory at row 15, then
// shows it: resume caption loading, erase the hidden memory, the row's preamble, the
// characters two to a pair, end of caption. Control codes are sent twice, as sources do.
std::vector<CaptionPair> PopOnCaption(const std::string& text);
// Erase displayed memory: ends the caption on screen.
std::vector<CaptionPair> EraseDisplayedCaption();

}  // namespace qn::sim
