// The progress line of a capture on standard error, drawn as ffmpeg draws its own: frames, the
// rate they arrive at on the wall clock, drops, the capture's time, the wall time it took and the
// speed against real time, then a bar when the end is known. Nothing at all when standard error
// is not a terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace qncap {

struct Progress {
    unsigned long long frames = 0;
    unsigned long long drops = 0;
    double mediaSeconds = 0;  // of capture time on the platform clock
    double part = -1;         // of the whole capture, 0 to 1; negative when not known
};

class ProgressBar {
  public:
    ProgressBar();
    ~ProgressBar() { Finish(); }
    // Redrawn at most ten times a second.
    void Show(const Progress& progress);
    // A plain bar for other long work: `done` of `total` (any unit), with a short text after it.
    void Show(double done, double total, const std::string& text);
    // Draws the last state and ends the line.
    void Finish();

    // The line for `progress` after `wallSeconds`, without the carriage return.
    static std::string Line(const Progress& progress, double wallSeconds);

  private:
    bool terminal_ = false;
    bool drawn_ = false;
    Progress last_;
    std::string plain_;  // the last plain bar drawn, or empty
    std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace qncap
