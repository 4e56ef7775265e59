// Which server files a client's request may have the daemon change: never
// the daemon's own, and on a Unix-domain connection only what the client's
// account could change itself. Over TCP no account is known: there only the
// daemon's own files are refused.
#pragma once

#include <cstdint>

struct FileIdentity;

// For the time of one client's session on the connection fd: the action gate of the scan task
// asks RefuseActionTarget, and the account is that of the connection's peer.
class ClientSessionRights {
public:
    ClientSessionRights(int fd, bool unixDomain);
    ~ClientSessionRights();
    ClientSessionRights(const ClientSessionRights&) = delete;
    ClientSessionRights& operator=(const ClientSessionRights&) = delete;
};

// Null when mask may change the file at path, which the scan read as object; else why not. The
// request's own temporary file is always its to change.
const char* RefuseActionTarget(const char* path, const FileIdentity& object, uint32_t mask);
