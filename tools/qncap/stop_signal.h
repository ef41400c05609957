// Ctrl-C and SIGTERM during a capture: the first one asks the capture to stop after the frame in
// hand, so that every file is left whole; a second one ends the program at once.
#pragma once

namespace qncap {

// Catches SIGINT and SIGTERM from now on (and ignores SIGPIPE, so that a reader going away shows
// as a failed write).
void CatchStopSignals();
// The signal that asked to stop, or 0.
int StopSignal();

// Exit status of a capture stopped by a signal: 128 plus its number, as a shell reports it.
inline int StoppedStatus(int signal) {
    return 128 + signal;
}

}  // namespace qncap
