// Running a program (qncap, ffprobe, ffmpeg) from a test and collecting what it said.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qncap::test {

struct ProgramResult {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `program` with `args` (no shell involved) and waits for it.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args);
// qncap itself.
ProgramResult RunQncap(const std::vector<std::string>& args);

// qncap started in the background, its output going to files, for a test to signal it while it
// runs.
class RunningQncap {
  public:
    explicit RunningQncap(const std::vector<std::string>& args);
    ~RunningQncap();  // kills it if it still runs
    bool Started() const { return pid_ > 0; }
    // Sends it a signal.
    void Signal(int signal) const;
    // Waits for it to end.
    ProgramResult Wait();

  private:
    int pid_ = -1;
    std::string out_, err_;
    std::string dir_;
};

// Runs qncap on a pseudo-terminal (standard input, output and error): what the terminal showed.
ProgramResult RunQncapInTerminal(const std::vector<std::string>& args);

// A fresh directory for a test's files, removed with the object.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::vector<uint8_t> ReadFile(const std::string& path);
// A PNG file's pixels as 8-bit RGB, read with libpng; empty when it cannot be read.
std::vector<uint8_t> ReadPng(const std::string& path, unsigned* width, unsigned* height);

}  // namespace qncap::test
