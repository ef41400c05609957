/*
 * Reads a file up to a size limit, and replaces a file so that its name refers to either the
 * complete old content or the complete new one. A replacement is written to a temporary file
 * beside the target, flushed, renamed over it, and then the directory is flushed. The temporary's
 * name ends in the process ID, which lets the cleanup tell leftovers of ended processes from files
 * still being written.
 */
#include "platform/kernel/src/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::detail {
namespace {

using plat::registry::SaveStage;

// Reads errno, so it must run before cleanup such as unlink can overwrite the cause.
std::string ErrorText(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the result (a failed close can mean lost data).
    bool Close() {
        // The member is cleared before closing, so the destructor cannot close the same number
        // again after it may have been reused for another file.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // A write may take only part of the data, so the loop advances by what was accepted and
        // retries when a signal interrupts it.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string TemporaryPrefix(const std::string& name) {
    return name + ".tmp.";
}

}  // namespace

ReadOutcome ReadWholeFile(const std::string& path, size_t maxBytes, std::string& content, bool& cut,
                          std::string& error) {
    content.clear();
    cut = false;
    // O_NOFOLLOW refuses a symbolic link as the last path component. O_NONBLOCK keeps the open
    // from waiting on a FIFO, which the regular-file check below then rejects.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return ReadOutcome::Missing;
        error = ErrorText("cannot open", path);
        return ReadOutcome::Failed;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        return ReadOutcome::Failed;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = ErrorText("cannot read", path);
            return ReadOutcome::Failed;
        }
        if (n == 0)
            return ReadOutcome::Read;
        // Content never exceeds maxBytes, so this cannot wrap. With a limit of 100000, a first
        // read of 65536 leaves room for 34464; a longer second read is trimmed to that and sets
        // cut. A file of exactly maxBytes ends with a zero read and is not cut.
        const size_t room = maxBytes - content.size();
        if (static_cast<size_t>(n) > room) {
            content.append(chunk, room);
            cut = true;
            return ReadOutcome::Read;
        }
        content.append(chunk, static_cast<size_t>(n));
    }
}

bool ReplaceFileAtomically(const std::string& directory, const std::string& name,
                           std::string_view content, const std::function<void(SaveStage)>& hook,
                           std::string& error) {
    const auto stage = [&](SaveStage s) {
        if (hook)
            hook(s);
    };
    const std::string target = directory + "/" + name;
    // Staying in the target's directory keeps the rename within one file system. Threads of one
    // process would share this name, so saves of the same file must not overlap.
    const std::string temporary =
        directory + "/" + TemporaryPrefix(name) + std::to_string(::getpid());
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        error = ErrorText("cannot create", temporary);
        return false;
    }
    stage(SaveStage::TemporaryCreated);
    // Writing in two parts lets the hook run while the file is incomplete; 5 bytes are split into
    // 2 and 3.
    const size_t half = content.size() / 2;
    bool ok = WriteAll(fd.get(), content.data(), half);
    if (ok)
        stage(SaveStage::TemporaryHalfWritten);
    ok = ok && WriteAll(fd.get(), content.data() + half, content.size() - half);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    ok = ok && ::fsync(fd.get()) == 0;
    if (!ok || !fd.Close()) {
        error = ErrorText("cannot write", temporary);
        ::unlink(temporary.c_str());
        return false;
    }
    stage(SaveStage::TemporaryFlushed);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = ErrorText("cannot rename over", target);
        ::unlink(temporary.c_str());
        return false;
    }
    stage(SaveStage::Renamed);
    // The new content is in place from here on: a directory that cannot be flushed does not undo
    // that (the next save flushes it again), so the replacement counts as done.
    Fd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0 && ::fsync(dir.get()) == 0)
        stage(SaveStage::DirectoryFlushed);
    return true;
}

void RemoveStaleTemporaryFiles(const std::string& directory, const std::string& name) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        return;
    const std::string prefix = TemporaryPrefix(name);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view file = entry->d_name;
        if (!file.starts_with(prefix))
            continue;
        const std::string digits(file.substr(prefix.size()));
        // Nine digits give at most 999999999, which fits a 32-bit pid, so stol cannot throw and
        // the cast loses nothing.
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH permits
        // removal: a permission error means the process is alive under another user, so its file
        // stays.
        if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

}  // namespace plat::detail
