#include "unix/daemon/folderchecks.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/pathutil.h"
#include "shell/settings/scankeys.h"
#include "unix/config/daemonsettings.h"
#include "unix/config/quarantinefolders.h"
#include "unix/config/socketconfig.h"
#include "unix/daemon/configaccess.h"
#include "unix/daemon/temppath.h"
#include "unix/protocol/clientlogs.h"

namespace {

using Problems = std::vector<std::string>;

void Add(Problems& out, const char* key, const std::string& folder, const std::string& what) {
    out.push_back(std::string(key) + ": the folder '" + folder + "' " + what);
}

std::string FolderOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// What keeps the account from using the folder, "" when nothing does. With write, files are made in it.
std::string FolderState(const std::string& folder, bool write) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return "does not exist";
        return "cannot be reached by " + RunningAccount() + " - " + strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    if (access(folder.c_str(), write ? W_OK | X_OK : X_OK) != 0)
        return (write ? "cannot be written by " : "cannot be entered by ") + RunningAccount() + " - " +
               strerror(errno);
    return std::string();
}

// A file that the daemon makes in its folder. An existing one will do when the daemon may write it,
// or when the start hands it to the account (handedOver); otherwise the folder must take new files.
void CheckFileFolder(Problems& out, const char* key, const std::string& file, bool existingWillDo,
                     bool handedOver) {
    if (file.empty()) return;
    const std::string folder = FolderOf(file);
    std::string state = FolderState(folder, false);
    if (state.empty() && existingWillDo && Exists(file) && (handedOver || access(file.c_str(), W_OK) == 0))
        return;
    if (state.empty()) state = FolderState(folder, true);
    if (!state.empty()) Add(out, key, folder, state);
}

void CheckSocketFolders(Problems& out) {
    if (!UnixSocketList) return;
    UnixSocketList->SavePos();
    for (void* p = UnixSocketList->First(); p; p = UnixSocketList->Next())
        CheckFileFolder(out, "Socket", static_cast<const UnixSocketSpec*>(p)->path, false, false);
    UnixSocketList->RestorePos();
}

void CheckPidFileFolder(Problems& out) {
    char expanded[kPathBufSize];
    if (PidFile[0] && ExpandPath(PidFile, expanded, 0))
        CheckFileFolder(out, "PidFile", expanded, true, false);
}

void CheckBusyFileFolder(Problems& out) {
    // The children expand the prefix as the pid file's path is.
    char expanded[kPathBufSize];
    if (BusyFile[0] && ExpandPath(BusyFile, expanded, 0))
        CheckFileFolder(out, "BusyFile", expanded, false, false);
}

void CheckLogFileFolder(Problems& out, const FolderCheckInput& input) {
    CheckFileFolder(out, "LogFileName", input.logFile, true, input.startsAsRoot);
}

void CheckClientsLogsFolders(Problems& out) {
    for (const auto& target : ClientLogTargets) {
        const std::string& file = target.second;
        if (file.empty() || strcasecmp(file.c_str(), "syslog") == 0) continue;
        CheckFileFolder(out, "ClientsLogs", file, true, false);
    }
}

// TempPath need not be there: the start makes it, from the nearest folder that is, and gives what
// it made to User when it starts as root.
void CheckTempPathFolder(Problems& out, const FolderCheckInput& input) {
    const std::string folder = WantedTempFolder();
    if (folder.empty()) {
        Add(out, "TempPath", TempPath, "cannot be expanded");
        return;
    }
    if (Exists(folder)) {
        const std::string state = FolderState(folder, true);
        if (!state.empty()) Add(out, "TempPath", folder, state);
        return;
    }
    std::string parent = folder;
    do {
        parent = FolderOf(parent);
    } while (!Exists(parent) && parent != "/" && parent != ".");
    std::string state = FolderState(parent, !input.startsAsRoot);
    if (!state.empty())
        Add(out, "TempPath", folder, "does not exist and cannot be made: '" + parent + "' " + state);
}

// A quarantine folder must be there and writable. One that is a symbolic link is refused, and
// reported, at every load (CheckQuarantineFolders).
void CheckQuarantineFolder(Problems& out, const char* key, const char* configured) {
    if (!configured[0] || IsLinkedQuarantineFolder(configured)) return;
    // The folder the move itself makes its copies in.
    const std::string folder = QuarantineFolder(configured);
    if (folder.empty()) {
        Add(out, key, configured, "cannot be expanded");
        return;
    }
    const std::string state = FolderState(folder, true);
    if (!state.empty()) Add(out, key, folder, state);
}

} // namespace

std::vector<std::string> ConfiguredFolderProblems(const FolderCheckInput& input) {
    Problems out;
    CheckSocketFolders(out);
    CheckPidFileFolder(out);
    CheckBusyFileFolder(out);
    CheckLogFileFolder(out, input);
    CheckClientsLogsFolders(out);
    CheckTempPathFolder(out, input);
    CheckQuarantineFolder(out, "MoveFilesTo", MoveFilesTo);
    CheckQuarantineFolder(out, "BackupFilesTo", BackupFilesTo);
    return out;
}
