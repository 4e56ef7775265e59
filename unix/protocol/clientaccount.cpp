/*
 * Holds the single connection being served in the file-level Current, and learns its client's
 * account from a Unix-domain socket. NoteClientConnection must come first. The first call to
 * ConnectedClientAccount then asks the kernel once for the peer's credentials and groups. Later
 * calls return that cached answer, known or not, until ForgetClientConnection resets the state.
 */
#include "unix/protocol/clientaccount.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace {

struct Connection {
    int fd = -1;
    bool unixDomain = false;
    bool asked = false;
    bool known = false;
    ClientAccount account;
};

Connection Current;

// The peer's supplementary groups as the socket holds them.
bool PeerGroups(int fd, std::vector<gid_t>& groups) {
    // Starts with room for 64 groups. On ERANGE the kernel sets length to the size it needs, and
    // the second try uses that size plus one entry.
    groups.assign(64, 0);
    for (int tries = 0; tries < 2; ++tries) {
        socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            groups.resize(length / sizeof(gid_t));
            return true;
        }
        if (errno != ERANGE) break;
        groups.assign(length / sizeof(gid_t) + 1, 0);
    }
    groups.clear();
    return false;
}

// Where the socket cannot tell them: the groups of the account's entry.
void EntryGroups(uid_t uid, gid_t gid, std::vector<gid_t>& groups) {
    groups.clear();
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return;
    int count = 64;
    groups.assign(static_cast<size_t>(count), 0);
    // getgrouplist fails when the user has more groups than count allows, and it sets count to the
    // number needed. So one retry follows with that size, and a second failure leaves no
    // supplementary groups.
    if (getgrouplist(found->pw_name, gid, groups.data(), &count) < 0) {
        groups.assign(static_cast<size_t>(count), 0);
        if (getgrouplist(found->pw_name, gid, groups.data(), &count) < 0) count = 0;
    }
    groups.resize(static_cast<size_t>(count));
}

void AskAccount() {
    Current.asked = true;
    ucred peer{};
    socklen_t length = sizeof peer;
    // If the credentials cannot be read, the account stays unknown. Because asked is already true,
    // the socket is not asked again.
    if (getsockopt(Current.fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return;
    ClientAccount& account = Current.account;
    account.uid = peer.uid;
    account.gid = peer.gid;
    if (!PeerGroups(Current.fd, account.groups)) EntryGroups(peer.uid, peer.gid, account.groups);
    Current.known = true;
}

} // namespace

bool ClientAccount::InGroup(gid_t group) const {
    return group == gid || std::find(groups.begin(), groups.end(), group) != groups.end();
}

void NoteClientConnection(int fd, bool unixDomain) {
    Current = Connection{};
    Current.fd = fd;
    Current.unixDomain = unixDomain;
}

void ForgetClientConnection() {
    Current = Connection{};
}

bool UnixClientConnection() {
    return Current.fd >= 0 && Current.unixDomain;
}

const ClientAccount* ConnectedClientAccount() {
    if (Current.fd < 0 || !Current.unixDomain) return nullptr;
    if (!Current.asked) AskAccount();
    return Current.known ? &Current.account : nullptr;
}
