// Reading files: regular files only, opened for reading, synchronously.
//
// Names: "\SystemRoot\<path>" is <state directory>/SystemRoot/<path> (see host/registry.h), and
// "\DosDevices\<absolute host path>" or "\??\<absolute host path>" is that host file ('\' and '/'
// both separate its components, so "\??\/tmp/a.png" and "\??\\tmp\a.png" are the same file).
// The prefixes are matched without regard to case, the rest as it is. A ".." component, an
// empty name or one with NUL characters is refused (STATUS_OBJECT_NAME_INVALID); below
// \SystemRoot no component may be a symbolic link either. Only an existing regular file opens:
// a directory gives STATUS_FILE_IS_A_DIRECTORY; a symbolic link, device, FIFO or socket
// STATUS_ACCESS_DENIED; a missing file STATUS_OBJECT_NAME_NOT_FOUND. Asking for any write access
// (or a disposition that creates or replaces) gives STATUS_ACCESS_DENIED. Calls need
// PASSIVE_LEVEL; handles are closed with ZwClose.
#pragma once

#include "platform/kernel/access.h"
#include "platform/kernel/io.h"
#include "platform/kernel/object.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

inline constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;
inline constexpr ACCESS_MASK FILE_WRITE_DATA = 0x0002;
inline constexpr ACCESS_MASK FILE_APPEND_DATA = 0x0004;
inline constexpr ACCESS_MASK FILE_READ_EA = 0x0008;
inline constexpr ACCESS_MASK FILE_WRITE_EA = 0x0010;
inline constexpr ACCESS_MASK FILE_EXECUTE = 0x0020;
inline constexpr ACCESS_MASK FILE_READ_ATTRIBUTES = 0x0080;
inline constexpr ACCESS_MASK FILE_WRITE_ATTRIBUTES = 0x0100;
inline constexpr ACCESS_MASK FILE_GENERIC_READ =
    STANDARD_RIGHTS_READ | FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_READ_EA | SYNCHRONIZE;
inline constexpr ACCESS_MASK FILE_GENERIC_WRITE = STANDARD_RIGHTS_WRITE | FILE_WRITE_DATA |
                                                  FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA |
                                                  FILE_APPEND_DATA | SYNCHRONIZE;
static_assert(FILE_GENERIC_READ == 0x120089 && FILE_GENERIC_WRITE == 0x120116);

inline constexpr ULONG FILE_SHARE_READ = 0x1;
inline constexpr ULONG FILE_SHARE_WRITE = 0x2;
inline constexpr ULONG FILE_SHARE_DELETE = 0x4;
inline constexpr ULONG FILE_ATTRIBUTE_NORMAL = 0x80;

// Create dispositions: only FILE_OPEN, and FILE_OPEN_IF of a file that exists, are served.
inline constexpr ULONG FILE_SUPERSEDE = 0;
inline constexpr ULONG FILE_OPEN = 1;
inline constexpr ULONG FILE_CREATE = 2;
inline constexpr ULONG FILE_OPEN_IF = 3;
inline constexpr ULONG FILE_OVERWRITE = 4;
inline constexpr ULONG FILE_OVERWRITE_IF = 5;

// Create options (I/O is synchronous whichever is given; FILE_DIRECTORY_FILE is refused).
inline constexpr ULONG FILE_DIRECTORY_FILE = 0x0001;
inline constexpr ULONG FILE_SEQUENTIAL_ONLY = 0x0004;
inline constexpr ULONG FILE_SYNCHRONOUS_IO_ALERT = 0x0010;
inline constexpr ULONG FILE_SYNCHRONOUS_IO_NONALERT = 0x0020;
inline constexpr ULONG FILE_NON_DIRECTORY_FILE = 0x0040;
inline constexpr ULONG FILE_RANDOM_ACCESS = 0x0800;

// IO_STATUS_BLOCK.Information after a successful open.
inline constexpr ULONG_PTR FILE_OPENED = 1;

enum FILE_INFORMATION_CLASS {
    FileStandardInformation = 5,
};

struct FILE_STANDARD_INFORMATION {
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;  // the size in bytes
    ULONG NumberOfLinks;
    BOOLEAN DeletePending;
    BOOLEAN Directory;
};
using PFILE_STANDARD_INFORMATION = FILE_STANDARD_INFORMATION*;
static_assert(sizeof(FILE_STANDARD_INFORMATION) == 24);
static_assert(offsetof(FILE_STANDARD_INFORMATION, EndOfFile) == 8);

using PIO_APC_ROUTINE = void (*)(PVOID apcContext, PIO_STATUS_BLOCK ioStatusBlock, ULONG reserved);

// Reads at ByteOffset, or at the current position when ByteOffset is null (or holds
// FILE_USE_FILE_POINTER_POSITION); the position moves past what was read. At most Length bytes
// are read: IoStatusBlock->Information tells how many. Reading at or past the end of the file
// gives STATUS_END_OF_FILE with nothing read. Event and ApcRoutine must be null.
inline constexpr LONGLONG FILE_USE_FILE_POINTER_POSITION = -2;

NTSTATUS ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess,
                      POBJECT_ATTRIBUTES ObjectAttributes, PIO_STATUS_BLOCK IoStatusBlock,
                      PLARGE_INTEGER AllocationSize, ULONG FileAttributes, ULONG ShareAccess,
                      ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer, ULONG EaLength);
NTSTATUS ZwReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                    PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length,
                    PLARGE_INTEGER ByteOffset, PULONG Key);
// FileStandardInformation only (others: STATUS_INVALID_INFO_CLASS); a buffer smaller than the
// record gives STATUS_INFO_LENGTH_MISMATCH.
NTSTATUS ZwQueryInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock,
                                PVOID FileInformation, ULONG Length,
                                FILE_INFORMATION_CLASS FileInformationClass);
