// Stopping the system on a broken invariant, as the kernel's bug check does.
#pragma once

#include "platform/kernel/types.h"

// Bug check codes used by this platform.
inline constexpr ULONG IRQL_NOT_LESS_OR_EQUAL = 0x0A;
inline constexpr ULONG THREAD_NOT_MUTEX_OWNER = 0x11;
inline constexpr ULONG SPIN_LOCK_ALREADY_OWNED = 0x0F;
inline constexpr ULONG SPIN_LOCK_NOT_OWNED = 0x10;
inline constexpr ULONG BAD_POOL_CALLER = 0xC2;
inline constexpr ULONG DRIVER_CORRUPTED_EXPOOL = 0xC5;
inline constexpr ULONG KERNEL_SECURITY_CHECK_FAILURE = 0x139;
inline constexpr ULONG IRQL_NOT_GREATER_OR_EQUAL = 0x09;
inline constexpr ULONG INVALID_DATA_ACCESS_TRAP = 0x04;
inline constexpr ULONG NO_MORE_IRP_STACK_LOCATIONS = 0x35;
inline constexpr ULONG MULTIPLE_IRP_COMPLETE_REQUESTS = 0x44;
inline constexpr ULONG PLATFORM_MISUSE = 0xE2;  // a call the platform does not accept

[[noreturn]] void KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4);

namespace plat {
// Bug check with a readable reason; used by the platform's own checks.
[[noreturn]] void BugCheck(ULONG code, const char* reason, ULONG_PTR p1 = 0, ULONG_PTR p2 = 0);
}  // namespace plat

#define QN_KERNEL_CHECK(cond, code, reason) \
    do {                                    \
        if (!(cond))                        \
            plat::BugCheck(code, reason);   \
    } while (0)
