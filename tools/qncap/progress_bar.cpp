/*
 * Redraws a single status line in place on standard error, and skips calls that would change
 * neither the filled cells nor the text.
 */
#include "tools/qncap/progress_bar.h"

#include <unistd.h>

#include <algorithm>

namespace qncap {

namespace {
constexpr int kCells = 40;
}

ProgressBar::ProgressBar() : terminal_(isatty(fileno(stderr)) == 1) {}

void ProgressBar::Show(double done, double total, const std::string& text) {
    if (!terminal_)
        return;
    const double part = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 0.0;
    const int cells = static_cast<int>(part * kCells);
    // The percentage alone triggers no redraw, so under unchanged text the number shown can lag by
    // up to one cell, 2.5%.
    if (cells == lastCells_ && text == lastText_)
        return;
    lastCells_ = cells;
    lastText_ = text;
    std::string bar(static_cast<size_t>(cells), '#');
    bar.resize(kCells, '.');
    std::fprintf(stderr, "\r[%s] %3d%% %s\x1b[K", bar.c_str(), static_cast<int>(part * 100),
                 text.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::Finish() {
    if (drawn_)
        std::fputc('\n', stderr);
    drawn_ = false;
}

}  // namespace qncap
