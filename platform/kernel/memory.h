// Memory descriptor lists, register windows and register access.
#pragma once

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/io.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

enum MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 };
enum LOCK_OPERATION { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 };
enum MM_PAGE_PRIORITY : ULONG {
    LowPagePriority = 0,
    NormalPagePriority = 16,
    HighPagePriority = 32
};

inline constexpr ULONG PAGE_SIZE = 4096;
inline constexpr ULONG PAGE_SHIFT = 12;
using PFN_NUMBER = ULONG_PTR;
using PPFN_NUMBER = PFN_NUMBER*;

inline constexpr SHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
inline constexpr SHORT MDL_PAGES_LOCKED = 0x0002;
inline constexpr SHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;

// Describes a virtual buffer and, once its pages are locked, their page frame numbers (an array
// that follows the MDL in memory, one entry per page the buffer touches).
struct MDL {
    MDL* Next;
    SHORT Size;
    SHORT MdlFlags;
    PVOID MappedSystemVa;
    PVOID StartVa;  // page-aligned start
    ULONG ByteCount;
    ULONG ByteOffset;
};
using PMDL = MDL*;

inline constexpr ULONG BYTES_TO_PAGES(ULONG_PTR bytes) {
    return static_cast<ULONG>((bytes + PAGE_SIZE - 1) >> PAGE_SHIFT);
}
inline ULONG ADDRESS_AND_SIZE_TO_SPAN_PAGES(const void* va, ULONG size) {
    const ULONG_PTR offset = reinterpret_cast<ULONG_PTR>(va) & (PAGE_SIZE - 1);
    return BYTES_TO_PAGES(offset + size);
}

PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota,
                   PIRP irp);
void IoFreeMdl(PMDL mdl);
// Locks the pages of a non-paged buffer and fills the page frame numbers.
void MmBuildMdlForNonPagedPool(PMDL mdl);
// Locks the pages of any buffer. The kernel raises an exception when the buffer is not
// accessible; here the failure is a status (STATUS_ACCESS_VIOLATION), and the pages stay unlocked.
NTSTATUS MmProbeAndLockPagesChecked(PMDL mdl, KPROCESSOR_MODE accessMode, LOCK_OPERATION operation);
void MmUnlockPages(PMDL mdl);
PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode, MEMORY_CACHING_TYPE cache,
                                   PVOID requestedAddress, ULONG bugCheckOnFailure, ULONG priority);
void MmUnmapLockedPages(PVOID baseAddress, PMDL mdl);
PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority);

inline PVOID MmGetMdlVirtualAddress(const MDL* mdl) {
    return static_cast<char*>(mdl->StartVa) + mdl->ByteOffset;
}
inline ULONG MmGetMdlByteCount(const MDL* mdl) {
    return mdl->ByteCount;
}
inline ULONG MmGetMdlByteOffset(const MDL* mdl) {
    return mdl->ByteOffset;
}
inline PPFN_NUMBER MmGetMdlPfnArray(PMDL mdl) {
    return reinterpret_cast<PPFN_NUMBER>(mdl + 1);
}

// Register windows: the returned address reserves the range but cannot be dereferenced; the
// READ_REGISTER_* and WRITE_REGISTER_* calls reach the device that serves the physical range.
PVOID MmMapIoSpace(PHYSICAL_ADDRESS physicalAddress, SIZE_T numberOfBytes,
                   MEMORY_CACHING_TYPE cacheType);
void MmUnmapIoSpace(PVOID baseAddress, SIZE_T numberOfBytes);

UCHAR READ_REGISTER_UCHAR(volatile UCHAR* reg);
USHORT READ_REGISTER_USHORT(volatile USHORT* reg);
ULONG READ_REGISTER_ULONG(volatile ULONG* reg);
void WRITE_REGISTER_UCHAR(volatile UCHAR* reg, UCHAR value);
void WRITE_REGISTER_USHORT(volatile USHORT* reg, USHORT value);
void WRITE_REGISTER_ULONG(volatile ULONG* reg, ULONG value);
