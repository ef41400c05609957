/*
 * Supplies the credentials that requests run under and decides from Unix mode bits whether they
 * may read or execute a file. A thread uses the effective ids of the process unless a scope
 * overrides them. Scopes nest through a thread-local pointer and each restores the one before it,
 * so they have to end in reverse order on their own thread.
 */
#include "platform/kernel/host/requestor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace plat::requestor {
namespace {

thread_local const Credentials* t_scope = nullptr;

Credentials ProcessCredentials() {
    Credentials c;
    c.uid = ::geteuid();
    c.gid = ::getegid();
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        c.groups.resize(static_cast<size_t>(count));
        const int got = ::getgroups(count, c.groups.data());
        c.groups.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    return c;
}

}  // namespace

Credentials Current() {
    return t_scope != nullptr ? *t_scope : ProcessCredentials();
}

RequestorScope::RequestorScope(Credentials credentials)
    : previous_(t_scope), credentials_(std::move(credentials)) {
    t_scope = &credentials_;
}

RequestorScope::~RequestorScope() {
    t_scope = previous_;
}

bool MayAccess(const Credentials& who, mode_t mode, uid_t owner, gid_t group, bool execute) {
    if (who.uid == 0)
        return true;
    const mode_t ownerBit = execute ? S_IXUSR : S_IRUSR;
    const mode_t groupBit = execute ? S_IXGRP : S_IRGRP;
    const mode_t otherBit = execute ? S_IXOTH : S_IROTH;
    // The first matching class decides alone: with mode 0077 the owner is refused although group
    // and others are allowed.
    if (who.uid == owner)
        return (mode & ownerBit) != 0;
    const bool member = who.gid == group ||
                        std::find(who.groups.begin(), who.groups.end(), group) != who.groups.end();
    if (member)
        return (mode & groupBit) != 0;
    return (mode & otherBit) != 0;
}

}  // namespace plat::requestor
