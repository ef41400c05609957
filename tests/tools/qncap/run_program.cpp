/*
 * Runs programs as child processes and hands back their exit status and output, with helpers for
 * scratch directories and for reading result files. A run that goes to completion and one that can
 * be signalled half way both send standard output and standard error to files in a temporary
 * directory, reap the child, then read the files back. The terminal run instead collects output
 * through a pseudo-terminal while the child is alive.
 */
#include "tests/tools/qncap/run_program.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace qncap::test {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pointers borrow the strings' own storage, so program and args must outlive the spawn or exec
// call. The closing null marks the end of the list for exec.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Blocks until the child ends and reaps it, so it can succeed once per pid. A child killed by a
// signal gives -1, while one that catches SIGINT and exits with 130 gives 130.
int ExitStatus(int pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}

}  // namespace

// Files rather than pipes let the child write any amount to both streams while the parent just
// waits. The program is looked up on PATH, so a bare name such as "sh" works.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    ScratchDir dir;
    const std::string out = dir.Path("out"), err = dir.Path("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv = Argv(program, args);
    ProgramResult result;
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        result.status = ExitStatus(pid);
    posix_spawn_file_actions_destroy(&actions);
    result.out = Slurp(out);
    result.err = Slurp(err);
    return result;
}

ProgramResult RunQncap(const std::vector<std::string>& args) {
    return RunProgram(QNCAP_PROGRAM, args);
}

RunningQncap::RunningQncap(const std::vector<std::string>& args) {
    char pattern[] = "/tmp/qncap-run-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return;
    dir_ = pattern;
    out_ = dir_ + "/out";
    err_ = dir_ + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string program = QNCAP_PROGRAM;
    std::vector<char*> argv = Argv(program, args);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

// A child not yet waited for is killed and reaped first, so it no longer writes into the directory
// being removed.
RunningQncap::~RunningQncap() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        ExitStatus(pid_);
    }
    std::error_code ignored;
    if (!dir_.empty())
        std::filesystem::remove_all(dir_, ignored);
}

void RunningQncap::Signal(int signal) const {
    if (pid_ > 0)
        kill(pid_, signal);
}

ProgramResult RunningQncap::Wait() {
    ProgramResult result;
    if (pid_ > 0)
        result.status = ExitStatus(pid_);
    // Once reaped, the number may be given to another process; clearing it keeps Signal and the
    // destructor from hitting that one.
    pid_ = -1;
    result.out = Slurp(out_);
    result.err = Slurp(err_);
    return result;
}

// Both output streams of the child reach the one terminal, so everything lands in out and err
// stays empty.
ProgramResult RunQncapInTerminal(const std::vector<std::string>& args) {
    ProgramResult result;
    const std::string program = QNCAP_PROGRAM;
    std::vector<char*> argv = Argv(program, args);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        return result;
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        // Reached only if exec fails; _exit skips the exit handlers and stream buffers copied from
        // the parent.
        _exit(127);
    }
    // Read until the child closes the terminal (EIO once it has gone).
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.out.append(buffer, static_cast<size_t>(n));
    }
    close(terminal);
    // Waiting comes after draining, since a child blocked on a full terminal buffer would never
    // exit.
    result.status = ExitStatus(pid);
    return result;
}

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/qncap-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The fallback directory is shared with other programs and must not be deleted.
    if (path_ != "/tmp")
        std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> ReadPng(const std::string& path, unsigned* width, unsigned* height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return {};
    // Set before the size is computed, which depends on it: three bytes a pixel, so 1280x720 needs
    // 2764800.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0)
        return {};
    *width = image.width;
    *height = image.height;
    return pixels;
}

}  // namespace qncap::test
