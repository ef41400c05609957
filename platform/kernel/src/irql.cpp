/*
 * Tracks the interrupt request level as a plain per-thread variable, starting at PASSIVE_LEVEL.
 * Raising and lowering stop the system when asked to move the wrong way, though staying at the
 * same level is allowed. Changing one thread's level neither affects nor holds back another
 * thread.
 */
#include "platform/kernel/irql.h"

#include <string>

#include "platform/kernel/bugcheck.h"

namespace {
thread_local KIRQL t_irql = PASSIVE_LEVEL;
}

KIRQL KeGetCurrentIrql() {
    return t_irql;
}

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) {
    if (newIrql < t_irql)
        plat::BugCheck(IRQL_NOT_GREATER_OR_EQUAL, "KeRaiseIrql to a lower level");
    *oldIrql = t_irql;
    t_irql = newIrql;
}

void KeLowerIrql(KIRQL newIrql) {
    if (newIrql > t_irql)
        plat::BugCheck(IRQL_NOT_LESS_OR_EQUAL, "KeLowerIrql to a higher level");
    t_irql = newIrql;
}

KIRQL KeRaiseIrqlToDpcLevel() {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

namespace plat {
void CheckIrqlAtMost(KIRQL max, const char* what) {
    if (t_irql > max) {
        static thread_local std::string message;
        message = std::string(what) + " called at IRQL " + std::to_string(t_irql);
        BugCheck(IRQL_NOT_LESS_OR_EQUAL, message.c_str(), t_irql, max);
    }
}
}  // namespace plat
