/*
 * Serves the Zw file calls with host files opened for reading only. ZwCreateFile has OpenFile turn
 * the object name into a host path, open it and check what was opened, then wraps the descriptor
 * in a FileObject behind a new handle. ZwReadFile and ZwQueryInformationFile take a reference
 * through that handle and hold it until they return. Once a call has a status block, it reports
 * its result through Complete, so that the block and the return value agree. The current position
 * is shared by all users of a handle and is touched only under the object's lock.
 */
#include "platform/kernel/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/host/requestor.h"
#include "platform/kernel/host/unicode.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/src/kobject.h"
#include "platform/kernel/src/registry_store.h"

namespace {

using plat::detail::KernelObject;
using plat::detail::ObjectKind;

// Owns the host descriptor. It is closed when the object is destroyed rather than when a handle
// closes, so a read in progress can finish on it.
class FileObject final : public KernelObject {
  public:
    explicit FileObject(int fd) : KernelObject(ObjectKind::File), fd(fd) {}
    ~FileObject() override { ::close(fd); }

    const int fd;
    // Held by ZwReadFile for the whole read, so two reads at the current position get successive
    // ranges instead of the same bytes.
    std::mutex lock;
    // Where the next read without an offset of its own begins. A read at an explicit offset moves
    // it too.
    int64_t position = 0;
};

// Drops its reference at the end of the scope, whichever return is taken. Call Acquire once per
// FileRef: a second call would overwrite the first reference without releasing it.
class FileRef {
  public:
    FileRef() = default;
    FileRef(const FileRef&) = delete;
    FileRef& operator=(const FileRef&) = delete;
    ~FileRef() {
        if (object_ != nullptr)
            object_->Release();
    }
    bool Acquire(HANDLE handle) {
        // The cast relies on ReferenceHandle giving null for an object of another kind.
        object_ = static_cast<FileObject*>(plat::detail::ReferenceHandle(handle, ObjectKind::File));
        return object_ != nullptr;
    }
    FileObject* operator->() const { return object_; }

  private:
    FileObject* object_ = nullptr;
};

// Sole owner of a descriptor, where -1 stands for none. Release hands the descriptor over and
// leaves nothing for the destructor to close.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void Reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Any one of these bits makes ZwCreateFile refuse the open, including rights that change only
// attributes, security or existence.
constexpr ACCESS_MASK kWriteAccess = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                     FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER |
                                     GENERIC_WRITE | GENERIC_ALL;

// Where a name leads on the host.
struct HostPath {
    // Tells which field ParsePath fills: parts when true, absolute when false.
    bool systemRoot = false;
    std::vector<std::string> parts;  // below SystemRoot
    std::string absolute;            // a \DosDevices path
};

// With intermediate set, the failing component was a directory on the way, so ENOENT means a
// missing path rather than a missing name. ZwCreateFile depends on the difference for
// FILE_OPEN_IF.
NTSTATUS OpenError(int error, bool intermediate) {
    switch (error) {
        case ENOENT:
            return intermediate ? STATUS_OBJECT_PATH_NOT_FOUND : STATUS_OBJECT_NAME_NOT_FOUND;
        case ENOTDIR:
            return STATUS_OBJECT_PATH_NOT_FOUND;
        case ENAMETOOLONG:
            return STATUS_OBJECT_NAME_INVALID;
        case ELOOP:  // a symbolic link
        case ENXIO:  // a socket
        case EACCES:
        case EPERM:
            return STATUS_ACCESS_DENIED;
        default:
            return STATUS_UNSUCCESSFUL;
    }
}

// Leaves name untouched when the prefix does not match, so ParsePath can try the next prefix on
// the same view.
bool StripPrefix(std::u16string_view& name, std::u16string_view prefix) {
    if (name.size() < prefix.size() ||
        !plat::detail::reg::SameName(name.substr(0, prefix.size()), prefix)) {
        return false;
    }
    name.remove_prefix(prefix.size());
    return true;
}

NTSTATUS ParsePath(PCUNICODE_STRING objectName, HostPath& out) {
    // Length counts bytes, so an odd value cannot be a whole number of UTF-16 units.
    if (objectName == nullptr || objectName->Length % 2 != 0 ||
        objectName->Length > objectName->MaximumLength ||
        (objectName->Buffer == nullptr && objectName->Length > 0)) {
        return STATUS_INVALID_PARAMETER;
    }
    std::u16string_view name(objectName->Buffer, objectName->Length / 2);
    if (StripPrefix(name, u"\\SystemRoot\\")) {
        out.systemRoot = true;
    } else if (!StripPrefix(name, u"\\DosDevices\\") && !StripPrefix(name, u"\\??\\")) {
        return STATUS_OBJECT_PATH_NOT_FOUND;
    }
    const auto utf8 = plat::unicode::ToUtf8Strict(name);
    // An embedded NUL would end the path early once it is passed on through c_str().
    if (!utf8 || utf8->empty() || utf8->find('\0') != std::string::npos) {
        return STATUS_OBJECT_NAME_INVALID;
    }
    std::string path = *utf8;
    if (out.systemRoot) {
        // Below SystemRoot only '\' separates; a '/' inside a component would let the host
        // take it apart differently.
        if (path.find('/') != std::string::npos)
            return STATUS_OBJECT_NAME_INVALID;
    } else {
        for (char& c : path) {
            if (c == '\\')
                c = '/';
        }
        // A relative path would be resolved against the process's current directory. A drive name
        // such as C:\x fails here as well.
        if (path[0] != '/')
            return STATUS_OBJECT_NAME_INVALID;
        out.absolute = path;
    }
    const char separator = out.systemRoot ? '\\' : '/';
    size_t start = 0;
    // The test is <= so that the part after the last separator is looked at too. For "a\" the
    // second round starts at 2, finds an empty part and skips it.
    while (start <= path.size()) {
        size_t end = path.find(separator, start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        // Refused for both kinds of name, since ".." would climb out of SystemRoot and is no
        // symbolic link that O_NOFOLLOW could stop. For absolute paths the loop runs for this
        // check alone.
        if (part == "..")
            return STATUS_OBJECT_NAME_INVALID;
        if (!part.empty() && out.systemRoot)
            out.parts.push_back(part);
        start = end + 1;
    }
    return STATUS_SUCCESS;
}

// Opens a file below <state directory>/SystemRoot without following any symbolic link.
NTSTATUS OpenBelowSystemRoot(const HostPath& path, Fd& file) {
    const std::string root =
        plat::registry::StateDirectory() + "/" + plat::registry::kSystemRootFolder;
    Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0)
        return OpenError(errno, true);
    // A name with nothing but separators below SystemRoot yields no parts, and parts.back()
    // further down needs at least one.
    if (path.parts.empty())
        return STATUS_FILE_IS_A_DIRECTORY;
    // Opens one component at a time relative to its parent's descriptor. O_NOFOLLOW covers only
    // the last component of a path, so one open of the joined path would follow links in the
    // middle.
    for (size_t i = 0; i + 1 < path.parts.size(); ++i) {
        const int next = ::openat(dir.get(), path.parts[i].c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Saved first because fstatat may overwrite errno.
            const int error = errno;
            struct stat st;
            // Opening a link with O_DIRECTORY and O_NOFOLLOW can fail with ENOTDIR, which
            // OpenError would report as a missing path. Looking at the entry itself lets a link be
            // reported as access denied.
            const bool link =
                ::fstatat(dir.get(), path.parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode);
            return link ? STATUS_ACCESS_DENIED : OpenError(error, true);
        }
        dir.Reset(next);
    }
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting. OpenFile then turns the
    // FIFO away as not a regular file.
    file.Reset(::openat(dir.get(), path.parts.back().c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return file.get() < 0 ? OpenError(errno, false) : STATUS_SUCCESS;
}

// Whether the requestor of the calling thread may read the opened file `st`: it must be allowed
// to read the file and to search every directory on the way to it.
bool RequestorMayRead(const HostPath& path, const struct stat& st) {
    // The file was opened with the process's own rights, so the requestor's rights are worked out
    // here from mode and owner. The last argument of MayAccess is false for reading a file and
    // true for searching a directory.
    const plat::requestor::Credentials who = plat::requestor::Current();
    if (!plat::requestor::MayAccess(who, st.st_mode, st.st_uid, st.st_gid, false))
        return false;
    std::string directory;
    if (path.systemRoot) {
        directory = plat::registry::StateDirectory() + "/" + plat::registry::kSystemRootFolder;
    } else {
        const size_t slash = path.absolute.find_last_of('/');
        // /etc/hosts gives /etc. For /hosts the slash is at 0, and one character is kept so that
        // the result is / and not empty.
        directory = path.absolute.substr(0, slash == 0 ? 1 : slash);
    }
    std::vector<std::string> below;
    if (path.systemRoot && path.parts.size() > 1)
        below.assign(path.parts.begin(), path.parts.end() - 1);
    // Every directory from the root down to the file's own.
    std::vector<std::string> chain;
    // Walks upwards: /a/b adds /a/b, /a and /. The order does not matter, because a single refusal
    // denies the read.
    for (std::string d = directory;;) {
        chain.push_back(d);
        if (d == "/" || d.empty())
            break;
        const size_t slash = d.find_last_of('/');
        d = slash == 0 ? "/" : d.substr(0, slash);
    }
    // Adds the directories between SystemRoot and the file: parts a, b and f add SystemRoot/a and
    // SystemRoot/a/b.
    std::string deeper = directory;
    for (const std::string& part : below) {
        deeper += "/" + part;
        chain.push_back(deeper);
    }
    for (const std::string& d : chain) {
        struct stat ds;
        // A directory that cannot be examined counts as a refusal.
        if (::stat(d.c_str(), &ds) != 0 ||
            !plat::requestor::MayAccess(who, ds.st_mode, ds.st_uid, ds.st_gid, true))
            return false;
    }
    return true;
}

// On failure the descriptor may already be in file, for example when a directory was opened; the
// caller's Fd closes it.
NTSTATUS OpenFile(POBJECT_ATTRIBUTES attributes, Fd& file) {
    if (attributes == nullptr || attributes->Length != sizeof(OBJECT_ATTRIBUTES) ||
        attributes->RootDirectory != nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    HostPath path;
    NTSTATUS status = ParsePath(attributes->ObjectName, path);
    if (!NT_SUCCESS(status))
        return status;
    // Comes after parsing, so a malformed name reports its own error even when a failure is
    // injected.
    if (plat::faults::ShouldFail(plat::registry::kFaultFileOpen))
        return STATUS_INSUFFICIENT_RESOURCES;
    if (path.systemRoot) {
        if (status = OpenBelowSystemRoot(path, file); !NT_SUCCESS(status))
            return status;
    } else {
        file.Reset(::open(path.absolute.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.get() < 0)
            return OpenError(errno, false);
    }
    struct stat st;
    // Asks the descriptor and not the path, so type and permissions belong to the very file that
    // was opened.
    if (::fstat(file.get(), &st) != 0)
        return STATUS_UNSUCCESSFUL;
    if (S_ISDIR(st.st_mode))
        return STATUS_FILE_IS_A_DIRECTORY;
    if (!S_ISREG(st.st_mode))
        return STATUS_ACCESS_DENIED;
    // Without OBJ_FORCE_ACCESS_CHECK, the successful host open is the only permission test.
    if ((attributes->Attributes & OBJ_FORCE_ACCESS_CHECK) != 0 && !RequestorMayRead(path, st))
        return STATUS_ACCESS_DENIED;
    return STATUS_SUCCESS;
}

// Information is forced to 0 on failure, so no caller sees a stale count. ioStatus must not be
// null.
NTSTATUS Complete(PIO_STATUS_BLOCK ioStatus, NTSTATUS status, ULONG_PTR information) {
    ioStatus->Status = status;
    ioStatus->Information = NT_SUCCESS(status) ? information : 0;
    return status;
}

}  // namespace

NTSTATUS ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess,
                      POBJECT_ATTRIBUTES ObjectAttributes, PIO_STATUS_BLOCK IoStatusBlock,
                      PLARGE_INTEGER AllocationSize, ULONG FileAttributes, ULONG ShareAccess,
                      ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer,
                      ULONG EaLength) {
    UNREFERENCED_PARAMETER(AllocationSize);
    UNREFERENCED_PARAMETER(FileAttributes);
    UNREFERENCED_PARAMETER(ShareAccess);
    UNREFERENCED_PARAMETER(EaBuffer);
    UNREFERENCED_PARAMETER(EaLength);
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "ZwCreateFile");
    // Returned directly because there may be no status block for Complete to write to.
    if (FileHandle == nullptr || IoStatusBlock == nullptr)
        return STATUS_INVALID_PARAMETER;
    *FileHandle = nullptr;
    if (CreateDisposition > FILE_OVERWRITE_IF || (CreateOptions & FILE_DIRECTORY_FILE) != 0) {
        return Complete(IoStatusBlock, STATUS_INVALID_PARAMETER, 0);
    }
    // Settled before the name is looked at, so a request to write is denied whether or not the
    // file exists. FILE_OPEN_IF passes because it merely opens a file that is there.
    if ((DesiredAccess & kWriteAccess) != 0 ||
        (CreateDisposition != FILE_OPEN && CreateDisposition != FILE_OPEN_IF)) {
        return Complete(IoStatusBlock, STATUS_ACCESS_DENIED, 0);
    }
    // Holds the descriptor until file.Release() gives it to the FileObject; a failing return
    // before that closes it.
    Fd file;
    NTSTATUS status = OpenFile(ObjectAttributes, file);
    // FILE_OPEN_IF would create a missing file, which is a write.
    if (status == STATUS_OBJECT_NAME_NOT_FOUND && CreateDisposition == FILE_OPEN_IF) {
        status = STATUS_ACCESS_DENIED;
    }
    if (!NT_SUCCESS(status))
        return Complete(IoStatusBlock, status, 0);
    *FileHandle = plat::detail::InsertHandle(new FileObject(file.Release()));
    return Complete(IoStatusBlock, STATUS_SUCCESS, FILE_OPENED);
}

NTSTATUS ZwReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                    PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length,
                    PLARGE_INTEGER ByteOffset, PULONG Key) {
    UNREFERENCED_PARAMETER(ApcContext);
    UNREFERENCED_PARAMETER(Key);
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "ZwReadFile");
    if (IoStatusBlock == nullptr)
        return STATUS_INVALID_PARAMETER;
    // The read is finished when the call returns, so completion by event or APC is refused rather
    // than ignored.
    if (Event != nullptr || ApcRoutine != nullptr || (Buffer == nullptr && Length > 0)) {
        return Complete(IoStatusBlock, STATUS_INVALID_PARAMETER, 0);
    }
    const bool atPosition =
        ByteOffset == nullptr || ByteOffset->QuadPart == FILE_USE_FILE_POINTER_POSITION;
    // Written as a subtraction because offset + Length could overflow: with Length 10 the highest
    // offset accepted is INT64_MAX - 10.
    if (!atPosition && (ByteOffset->QuadPart < 0 ||
                        ByteOffset->QuadPart > INT64_MAX - static_cast<int64_t>(Length))) {
        return Complete(IoStatusBlock, STATUS_INVALID_PARAMETER, 0);
    }
    FileRef file;
    if (!file.Acquire(FileHandle))
        return Complete(IoStatusBlock, STATUS_INVALID_HANDLE, 0);
    if (plat::faults::ShouldFail(plat::registry::kFaultFileRead)) {
        return Complete(IoStatusBlock, STATUS_IO_DEVICE_ERROR, 0);
    }
    std::lock_guard lock(file->lock);
    const int64_t offset = atPosition ? file->position : ByteOffset->QuadPart;
    // Repeats the range check for the stored position, which is known only once the lock is held.
    if (offset > INT64_MAX - static_cast<int64_t>(Length)) {
        return Complete(IoStatusBlock, STATUS_INVALID_PARAMETER, 0);
    }
    size_t done = 0;
    auto* out = static_cast<char*>(Buffer);
    // pread may deliver less than asked, so the loop goes on until Length is reached or a 0 marks
    // the end of the file.
    while (done < Length) {
        const ssize_t n =
            ::pread(file->fd, out + done, Length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The position stays where it was, although earlier rounds may already have filled
            // part of Buffer.
            return Complete(IoStatusBlock, STATUS_IO_DEVICE_ERROR, 0);
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    file->position = offset + static_cast<int64_t>(done);
    // A short read succeeds: in a 100-byte file, 40 bytes asked at 80 return 20, and the next read
    // at 100 gives end of file. A read of length 0 succeeds anywhere.
    if (done == 0 && Length > 0)
        return Complete(IoStatusBlock, STATUS_END_OF_FILE, 0);
    return Complete(IoStatusBlock, STATUS_SUCCESS, done);
}

NTSTATUS ZwQueryInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock,
                                PVOID FileInformation, ULONG Length,
                                FILE_INFORMATION_CLASS FileInformationClass) {
    plat::CheckIrqlAtMost(PASSIVE_LEVEL, "ZwQueryInformationFile");
    if (IoStatusBlock == nullptr)
        return STATUS_INVALID_PARAMETER;
    if (FileInformationClass != FileStandardInformation) {
        return Complete(IoStatusBlock, STATUS_INVALID_INFO_CLASS, 0);
    }
    if (FileInformation == nullptr)
        return Complete(IoStatusBlock, STATUS_INVALID_PARAMETER, 0);
    // A larger buffer is accepted; just the structure's size is written and reported.
    if (Length < sizeof(FILE_STANDARD_INFORMATION)) {
        return Complete(IoStatusBlock, STATUS_INFO_LENGTH_MISMATCH, 0);
    }
    FileRef file;
    if (!file.Acquire(FileHandle))
        return Complete(IoStatusBlock, STATUS_INVALID_HANDLE, 0);
    struct stat st;
    if (::fstat(file->fd, &st) != 0)
        return Complete(IoStatusBlock, STATUS_IO_DEVICE_ERROR, 0);
    FILE_STANDARD_INFORMATION info{};
    // st_blocks counts 512-byte units whatever the file system's block size: 8 units are 4096
    // bytes. A sparse file can therefore have less allocated than its EndOfFile.
    info.AllocationSize.QuadPart = static_cast<LONGLONG>(st.st_blocks) * 512;
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(st.st_size);
    info.NumberOfLinks = static_cast<ULONG>(st.st_nlink);
    // Copied bytewise, so the caller's buffer need not be aligned for the structure. Fields not
    // set above are zero.
    std::memcpy(FileInformation, &info, sizeof info);
    return Complete(IoStatusBlock, STATUS_SUCCESS, sizeof info);
}
