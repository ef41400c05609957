// A one-line progress bar on standard error, drawn only when it is a terminal.
#pragma once

#include <cstdio>
#include <string>

namespace qncap {

class ProgressBar {
  public:
    ProgressBar();
    ~ProgressBar() { Finish(); }
    // `done` of `total` (any unit), with a short text after the bar.
    void Show(double done, double total, const std::string& text);
    // Ends the bar's line.
    void Finish();

  private:
    bool terminal_ = false;
    bool drawn_ = false;
    int lastCells_ = -1;
    std::string lastText_;
};

}  // namespace qncap
