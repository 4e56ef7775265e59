/*
 * Decides whether a client's request may have the daemon change a file on the server. A
 * ClientSessionRights object notes the connection and the configured log for one session, installs
 * RefuseActionTarget as ActionTargetRefusal, and forgets the connection when destroyed.
 * RefuseActionTarget resolves the path and checks that it still names the scanned file. It then
 * refuses the daemon's own files, and judges the rest by the peer account's rights.
 */
#include "unix/protocol/actionrights.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/scan/actiongate.h"
#include "shell/scan/objectentry.h"
#include "shell/settings/scansettings.h"
#include "unix/protocol/accountrights.h"
#include "unix/protocol/clientaccount.h"
#include "unix/protocol/daemonfiles.h"
#include "unix/protocol/scanrequest.h"

namespace {

// The last reason given, for the log line.
char Reason[160];

// The text is written into the one shared Reason buffer, so each refusal overwrites the last one.
// The caller must log it before the next call.
const char* Refused(const char* format, unsigned uid) {
    snprintf(Reason, sizeof Reason, format, uid);
    return Reason;
}

} // namespace

ClientSessionRights::ClientSessionRights(int fd, bool unixDomain) {
    NoteClientConnection(fd, unixDomain);
    NoteDaemonLogFile();
    ActionTargetRefusal = RefuseActionTarget;
}

ClientSessionRights::~ClientSessionRights() {
    ForgetClientConnection();
}

const char* RefuseActionTarget(const char* path, const FileIdentity& object, uint32_t mask) {
    // The object the client sent, received into a temporary file of the request.
    if (ServerPathBuffer[0] && strcmp(path, ServerPathBuffer) == 0) return nullptr;
    char resolved[PATH_MAX];
    struct stat file;
    if (!realpath(path, resolved) || stat(resolved, &file) != 0) return "its path cannot be resolved";
    // When the scan recorded a device and inode, the resolved name must still lead to that same
    // file. A name that was swapped after the scan is refused.
    if (object.known && (file.st_dev != object.dev || file.st_ino != object.ino))
        return "its name no longer leads to the file scanned";
    if (const char* role = DaemonFileRole(resolved, file)) return role;
    const ClientAccount* account = ConnectedClientAccount();
    if (!account) return UnixClientConnection() ? "the client's account cannot be told" : nullptr;
    if (account->uid == 0) return nullptr;
    const unsigned uid = static_cast<unsigned>(account->uid);
    if ((mask & kActionCure) && !AccountMayWriteFile(*account, resolved, file))
        return Refused("the client (uid %u) may not write it", uid);
    if ((mask & (kActionDelete | kActionRename | kActionMove)) &&
        !AccountMayRemoveName(*account, resolved, file))
        return Refused("the client (uid %u) may not remove it from its folder", uid);
    return nullptr;
}
