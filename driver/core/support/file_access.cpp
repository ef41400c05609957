#include "driver/core/support/file_access.h"

#include "driver/core/support/object_name.h"

NTSTATUS FileOpen(HANDLE* file, PCWSTR path, FileMode mode) {
    UNICODE_STRING name;
    OBJECT_ATTRIBUTES attributes;
    const NTSTATUS status = PrepareNamedOpen(file, path, nullptr, &name, &attributes);
    if (!NT_SUCCESS(status))
        return status;
    ACCESS_MASK access = FILE_GENERIC_READ;
    ULONG disposition = FILE_OPEN;
    if (mode == FileMode::ReadAsCaller)
        attributes.Attributes |= OBJ_FORCE_ACCESS_CHECK;
    if (mode == FileMode::Write) {
        access = FILE_GENERIC_WRITE;
        disposition = FILE_SUPERSEDE;
    } else if (mode == FileMode::ReadWrite) {
        access = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
        disposition = FILE_OVERWRITE_IF;
    }
    IO_STATUS_BLOCK io{};
    return ZwCreateFile(file, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, disposition,
                        FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE | FILE_RANDOM_ACCESS,
                        nullptr, 0);
}

LONGLONG FileSize(HANDLE file) {
    if (file == nullptr)
        return -1;
    FILE_STANDARD_INFORMATION info{};
    IO_STATUS_BLOCK io{};
    if (!NT_SUCCESS(
            ZwQueryInformationFile(file, &io, &info, sizeof(info), FileStandardInformation))) {
        return -1;
    }
    return info.EndOfFile.QuadPart;
}

NTSTATUS FileRead(HANDLE file, PVOID buffer, ULONG length, ULONG* read) {
    if (read == nullptr)
        return STATUS_INVALID_PARAMETER;
    *read = 0;
    if (file == nullptr || (buffer == nullptr && length > 0))
        return STATUS_INVALID_PARAMETER;
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        ZwReadFile(file, nullptr, nullptr, nullptr, &io, buffer, length, nullptr, nullptr);
    if (NT_SUCCESS(status))
        *read = static_cast<ULONG>(io.Information);
    return status;
}

void FileClose(HANDLE file) {
    if (file != nullptr)
        ZwClose(file);
}
