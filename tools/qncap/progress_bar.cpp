/*
 * Keeps one line of standard error current by rewriting it in place: the carriage return goes back
 * to the first column and the escape sequence clears what a longer earlier line left. The capture
 * line and the plain bar share drawn_, which tells Finish whether there is a line to end. Without
 * a terminal neither Show draws, so drawn_ stays false and Finish writes nothing.
 */
#include "tools/qncap/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace qncap {

namespace {

constexpr int kCells = 20;

// Rounds to whole milliseconds first, then cuts to hundredths: 59.999 s is 59999 ms and shows as
// 00:00:59.99. Negative times show as zero.
std::string Clock(double seconds) {
    const long long ms = std::llround(std::max(0.0, seconds) * 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%02lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000 / 10);
    return text;
}

}  // namespace

ProgressBar::ProgressBar()
    : terminal_(isatty(fileno(stderr)) == 1),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

std::string ProgressBar::Line(const Progress& p, double wallSeconds) {
    const double rate = wallSeconds > 0 ? static_cast<double>(p.frames) / wallSeconds : 0.0;
    const double speed = wallSeconds > 0 ? p.mediaSeconds / wallSeconds : 0.0;
    char text[160];
    std::snprintf(text, sizeof text,
                  "frame=%6llu fps=%5.1f drop=%llu time=%s elapsed=%s speed=%.3gx", p.frames, rate,
                  p.drops, Clock(p.mediaSeconds).c_str(), Clock(wallSeconds).c_str(), speed);
    std::string line = text;
    if (p.part >= 0) {
        const double part = std::clamp(p.part, 0.0, 1.0);
        // Cells and percentage are both cut down, so 0.99 gives 19 of 20 cells and the bar fills
        // at 1 alone.
        std::string bar(static_cast<size_t>(part * kCells), '#');
        bar.resize(kCells, '.');
        std::snprintf(text, sizeof text, " [%s] %3d%%", bar.c_str(), static_cast<int>(part * 100));
        line += text;
    }
    return line;
}

void ProgressBar::Show(const Progress& progress) {
    if (!terminal_)
        return;
    // Kept before the 100 ms limit is tested, so that Finish can draw a state that was too early
    // to show.
    last_ = progress;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100))
        return;
    lastDraw_ = now;
    const double wall = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\r%s\x1b[K", Line(progress, wall).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::Show(double done, double total, const std::string& text) {
    if (!terminal_)
        return;
    const double part = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 0.0;
    std::string bar(static_cast<size_t>(part * kCells), '#');
    bar.resize(kCells, '.');
    char line[64];
    std::snprintf(line, sizeof line, "[%s] %3d%% ", bar.c_str(), static_cast<int>(part * 100));
    const std::string next = line + text;
    // Redraws on a visible change, not by time.
    if (next == plain_)
        return;
    plain_ = next;
    std::fprintf(stderr, "\r%s\x1b[K", plain_.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::Finish() {
    if (!drawn_)
        return;
    // A plain bar, once drawn, takes precedence over the capture line here.
    if (!plain_.empty()) {
        std::fprintf(stderr, "\r%s\x1b[K\n", plain_.c_str());
        std::fflush(stderr);
        drawn_ = false;
        return;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(stderr, "\r%s\x1b[K\n", Line(last_, wall).c_str());
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace qncap
