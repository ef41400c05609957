// The closed-caption pin during a capture: its Line 21 byte pairs with the time each arrived,
// written as a Scenarist SCC file (a time code of 30 frames a second, then the pairs in hex).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ks/client/client.h"

namespace qncap {

struct TimedPair {
    int64_t time = 0;  // 100 ns units from the start of the capture
    std::array<uint8_t, 2> bytes{};
};

// The SCC text of the pairs: one line per burst of pairs that arrived together.
std::string SccText(const std::vector<TimedPair>& pairs);

class CaptionCapture {
  public:
    // Creates the video filter's caption pin in Line 21 mode and runs it. An error message, or
    // empty.
    std::string Start(const plat::ks::client::Client& client, plat::ks::client::Handle filter,
                      int64_t startTime);
    // Takes what the pin completed by now (and queues the buffers again).
    void Poll(int64_t now);
    // Stops and closes the pin.
    void Stop();
    // Writes the SCC file; false when it cannot be written.
    bool Write(const std::string& path) const;
    const std::vector<TimedPair>& Pairs() const { return pairs_; }

  private:
    const plat::ks::client::Client* client_ = nullptr;
    plat::ks::client::Handle pin_ = 0;
    int64_t start_ = 0;
    std::vector<TimedPair> pairs_;
};

}  // namespace qncap
