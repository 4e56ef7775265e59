/*
 * Finds the folders named by MoveFilesTo and BackupFilesTo, expanded by ExpandPath and stripped of
 * trailing '/'. It then uses lstat to tell whether either is a symbolic link and prints one line
 * for each one that is.
 */
#include "unix/config/quarantinefolders.h"

#include <sys/stat.h>

#include <string>

#include "base/logwriter.h"
#include "base/pathutil.h"
#include "shell/settings/scankeys.h"
#include "unix/config/daemonsettings.h"

std::string QuarantineFolder(const char* value) {
    char expanded[kPathBufSize];
    // Empty for a null or empty value, a failed expansion or an empty result, and an empty folder
    // is never taken for a link.
    if (!value || !value[0] || !ExpandPath(value, expanded, 1) || !expanded[0]) return std::string();
    std::string folder = expanded;
    // With a trailing '/' a link's target would be looked at instead.
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool IsLinkedQuarantineFolder(const char* value) {
    const std::string folder = QuarantineFolder(value);
    struct stat st;
    return !folder.empty() && lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int CheckQuarantineFolders() {
    int bad = 0;
    const struct {
        const char* key;
        const char* value;
    } folders[] = {{"MoveFilesTo", MoveFilesTo}, {"BackupFilesTo", BackupFilesTo}};
    for (const auto& folder : folders) {
        if (!IsLinkedQuarantineFolder(folder.value)) continue;
        PrintMessage("%s: the folder '%s' is a symbolic link", folder.key,
                     QuarantineFolder(folder.value).c_str());
        EndMessageLine(0);
        ++bad;
    }
    return bad;
}
