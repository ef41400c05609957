/*
 * Prints a stop line to standard error and ends the process with abort, so neither function
 * returns; BugCheck prints a readable reason first and passes zero for the last two parameters.
 */
#include "platform/kernel/bugcheck.h"

#include <cstdio>
#include <cstdlib>

void KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4) {
    std::fprintf(stderr, "*** STOP 0x%08X (0x%llX, 0x%llX, 0x%llX, 0x%llX)\n", code,
                 static_cast<unsigned long long>(p1), static_cast<unsigned long long>(p2),
                 static_cast<unsigned long long>(p3), static_cast<unsigned long long>(p4));
    // Flushed explicitly, because abort does not promise to flush open streams.
    std::fflush(stderr);
    std::abort();
}

namespace plat {
void BugCheck(ULONG code, const char* reason, ULONG_PTR p1, ULONG_PTR p2) {
    std::fprintf(stderr, "*** bug check: %s\n", reason);
    KeBugCheckEx(code, p1, p2, 0, 0);
}
}  // namespace plat
