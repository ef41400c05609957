// Who a request comes from, as the files it opens on its behalf see it.
//
// A driver that opens a file a caller named (rather than one of its own) opens it with the
// caller's rights: OBJ_FORCE_ACCESS_CHECK asks the platform to check the host file's permission
// bits against the requestor of the calling thread. The requestor is the process's own user
// unless a RequestorScope says otherwise (a host that serves clients of other users sets one,
// with the peer's credentials, for the time it runs a client's request).
#pragma once

#include <sys/types.h>

#include <vector>

namespace plat::requestor {

struct Credentials {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups
};

// The requestor of the calling thread: the scope's, or the process's effective credentials.
Credentials Current();

// Makes `credentials` the requestor of the calling thread while it lives (scopes nest).
class RequestorScope {
  public:
    explicit RequestorScope(Credentials credentials);
    ~RequestorScope();
    RequestorScope(const RequestorScope&) = delete;
    RequestorScope& operator=(const RequestorScope&) = delete;

  private:
    const Credentials* previous_;
    Credentials credentials_;
};

// Whether `who` may read the file or search the directory described by `mode`, `owner` and
// `group` (`execute` asks for search rather than read). uid 0 may always.
bool MayAccess(const Credentials& who, mode_t mode, uid_t owner, gid_t group, bool execute);

}  // namespace plat::requestor
