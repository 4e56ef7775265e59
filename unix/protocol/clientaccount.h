// The account of the client on the connection being served, as the kernel
// told it when the client connected. Known only on a Unix-domain connection:
// over TCP nobody can say who connects.
#pragma once

#include <sys/types.h>

#include <vector>

struct ClientAccount {
    uid_t uid = 0;
    gid_t gid = 0;
    // The supplementary groups it had when it connected.
    std::vector<gid_t> groups;

    bool InGroup(gid_t group) const;
};

// Notes the connection of a session for as long as the session lasts. Its
// account is asked of the socket once, when an action first needs it.
void NoteClientConnection(int fd, bool unixDomain);
void ForgetClientConnection();

// Whether the noted connection is a Unix-domain one, whose account ought to be known.
bool UnixClientConnection();
// The account of the noted connection, or null when none is known.
const ClientAccount* ConnectedClientAccount();
