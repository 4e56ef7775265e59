/*
 * Resolves TempPath into SpoolPath. An empty TempPath takes SpoolPath's current value. The
 * expanded folder is either created or required to exist already; on success it becomes SpoolPath,
 * otherwise SpoolPath falls back to /tmp. The folders this call made are remembered for
 * HandOverTempFolders, and the expanded path is kept for WantedTempFolder.
 */
#include "unix/daemon/temppath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/logwriter.h"
#include "base/pathutil.h"
#include "unix/config/daemonsettings.h"

static_assert(sizeof TempPath == kPathBufSize && sizeof SpoolPath == kPathBufSize, "path buffers");

namespace {

// The folders the last ApplyTempPath made itself, parents first.
std::vector<std::string> CreatedFolders;
// The expanded TempPath of the last ApplyTempPath.
std::string WantedFolder;

// The folders of path, parents first, that do not exist yet.
std::vector<std::string> MissingFolders(const std::string& path) {
    std::vector<std::string> missing;
    // Each prefix that ends just before a '/' or at the end of the path is tested, and repeated
    // slashes are skipped. For "/var/a//b" the prefixes are "/var", "/var/a" and "/var/a//b".
    // Because lstat is used, a symbolic link counts as present.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        if (path[i - 1] == '/') continue;
        std::string part = path.substr(0, i);
        struct stat st;
        if (lstat(part.c_str(), &st) != 0) missing.push_back(part);
    }
    return missing;
}

} // namespace

int ApplyTempPath(int create) {
    CreatedFolders.clear();
    WantedFolder.clear();
    if (!TempPath[0]) memcpy(TempPath, SpoolPath, sizeof TempPath);
    char expanded[kPathBufSize];
    if (ExpandPath(TempPath, expanded, 1) && expanded[0]) {
        WantedFolder = expanded;
        std::vector<std::string> missing = MissingFolders(expanded);
        struct stat st;
        const bool there = stat(expanded, &st) == 0 && S_ISDIR(st.st_mode);
        // With create, a nonzero MakeDirs result counts as success; without it, the folder must
        // already be a directory. Because missing was listed before MakeDirs ran, it holds only
        // what this call made.
        if (create ? MakeDirs(expanded) != 0 : there) {
            CreatedFolders = std::move(missing);
            memcpy(SpoolPath, expanded, sizeof SpoolPath);
            return 1;
        }
    }
    strcpy(SpoolPath, "/tmp");
    return 0;
}

const char* WantedTempFolder() {
    return WantedFolder.c_str();
}

void HandOverTempFolders(uid_t uid, gid_t gid, int (*chownFolder)(const char*, uid_t, gid_t)) {
    for (const std::string& folder : CreatedFolders) {
        if (chownFolder(folder.c_str(), uid, gid) != 0) {
            PrintMessage("'chown' failed for '%s' - %s", folder.c_str(), strerror(errno));
            EndMessageLine(0);
        }
    }
}

int CheckTempPathWritable() {
    if (access(SpoolPath, W_OK | X_OK) == 0) return 1;
    PrintMessage("Warning: the folder for temporary files '%s' cannot be written - %s: objects too big for "
                 "memory cannot be scanned",
                 SpoolPath, strerror(errno));
    EndMessageLine(0);
    return 0;
}
