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

// How the pictures are written. The name decides: ".y4m" is Y4M, any other name raw frames, and
// "-" (standard output) Y4M where Y4M carries the format. Containers will add their kinds here.
enum class OutputKind { Y4m, Raw };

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
    std::string out;                // "-" for standard output
    bool raw = false;
    OutputKind outputKind = OutputKind::Raw;
    std::vector<Snapshot> snapshots;
    std::string csv;
    std::string captions;  // the caption pin's Line 21 pairs as a Scenarist SCC file
    std::string audio;     // the first channel's audio as a 48 kHz stereo WAV file
    // A client overlay held for the length of the capture: a PNG, and the rectangles it shows
    // through (x, y, width, height in output pixels; none given: the whole picture).
    std::string overlay;
    struct OverlayRect {
        unsigned x, y, width, height;
    };
    std::vector<OverlayRect> overlayRects;
    bool lowLatency = false;
    std::vector<unsigned> channels;  // board-wide, at least one
    // With --source given once per channel: each channel's own timeline, in `channels` order
    // (empty: every channel plays `timeline`).
    std::vector<std::vector<TimedSource>> channelTimelines;
    bool preview = false;
    bool realtime = false;
};

// Empty, with `error` set, for anything that cannot be captured as asked.
std::optional<CaptureRequest> ParseCaptureRequest(int argc, char** argv, std::string* error);

// The kind of output for `path`; empty, with `error` naming the choices, when the name asks for
// Y4M and Y4M cannot carry the format (or --raw was given).
std::optional<OutputKind> ChooseOutput(const std::string& path, const VideoFormat& format, bool raw,
                                       std::string* error);

// "60", "59.94", "30000/1001": a frame rate between 1 and 250 frames a second.
std::optional<Rate> ParseFrameRate(std::string_view text);
// 100 ns units a frame, rounded.
long long FrameInterval(Rate rate);

}  // namespace qncap
