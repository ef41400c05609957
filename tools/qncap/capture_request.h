// What `qncap capture` was asked to do, read from its options and checked before any board is
// plugged in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/presets/presets.h"
#include "tools/qncap/machine.h"
#include "tools/qncap/picture_files.h"
#include "tools/qncap/video_format.h"

namespace qncap {

struct Snapshot {
    unsigned long long frame = 0;  // counted from 0 among the buffers that came back
    std::string path;
};

struct CaptureRequest {
    const qn::sim::Preset* board = nullptr;
    // The sources in the order they play; `source` is the first one plugged in.
    std::vector<TimedSource> timeline;
    SourceDescription source;
    const VideoFormat* format = nullptr;
    unsigned width = 0, height = 0;
    Rate rate;  // the frame rate asked of the pin
    std::optional<unsigned long long> frames;
    std::optional<double> seconds;  // of capture time on the platform clock
    std::string out;
    bool raw = false;
    std::vector<Snapshot> snapshots;
    std::string csv;
    std::string captions;  // the caption pin's Line 21 pairs as a Scenarist SCC file
    std::string audio;     // the first channel's audio as a 48 kHz stereo WAV file
    bool lowLatency = false;
    std::vector<unsigned> channels;  // board-wide, at least one
    bool preview = false;
    bool realtime = false;
};

// Empty, with `error` set, for anything that cannot be captured as asked.
std::optional<CaptureRequest> ParseCaptureRequest(int argc, char** argv, std::string* error);

// "60", "59.94", "30000/1001": a frame rate between 1 and 250 frames a second.
std::optional<Rate> ParseFrameRate(std::string_view text);
// 100 ns units a frame, rounded.
long long FrameInterval(Rate rate);

}  // namespace qncap
