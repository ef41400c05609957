// File access of the driver: open by absolute path, size, sequential reads. PASSIVE_LEVEL.
#pragma once

#include "platform/kernel/file.h"

enum class FileMode {
    Read,          // an existing file, for reading
    ReadAsCaller,  // an existing file the caller named, for reading with the caller's rights
    Write,         // a file replaced by new content (supersede)
    ReadWrite,     // a file opened or created for reading and writing (overwrite-if)
};

// Opens the file at `path` (synchronous non-alert I/O, random access, sharing reading and
// writing). STATUS_INVALID_PARAMETER for a null handle or path; otherwise the system's status.
NTSTATUS FileOpen(HANDLE* file, PCWSTR path, FileMode mode);
// The file's size in bytes, or -1 when it cannot be had.
LONGLONG FileSize(HANDLE file);
// Reads up to `length` bytes at the current position, which moves past them; `*read` tells how
// many. At the end of the file: STATUS_END_OF_FILE with nothing read.
NTSTATUS FileRead(HANDLE file, PVOID buffer, ULONG length, ULONG* read);
// Closes a file handle; null is ignored.
void FileClose(HANDLE file);
