#include "unix/config/quarantinefolders.h"

#include <sys/stat.h>

#include <string>

#include "base/logwriter.h"
#include "base/pathutil.h"
#include "shell/settings/scankeys.h"
#include "unix/config/daemonsettings.h"

namespace {

// Whether the folder that value names (expanded as the move expands it) is a symbolic link.
bool IsLinkedFolder(const char* value) {
    char expanded[kPathBufSize];
    if (!value || !value[0] || !ExpandPath(value, expanded, 1) || !expanded[0]) return false;
    std::string folder = expanded;
    // With a trailing '/' the link's target would be looked at instead.
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat st;
    return lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

int CheckQuarantineFolders() {
    int bad = 0;
    const struct {
        const char* key;
        const char* value;
    } folders[] = {{"MoveFilesTo", MoveFilesTo}, {"BackupFilesTo", BackupFilesTo}};
    for (const auto& folder : folders) {
        if (!IsLinkedFolder(folder.value)) continue;
        PrintMessage("%s = %s: the folder is a symbolic link, refused", folder.key, folder.value);
        EndMessageLine(0);
        ++bad;
    }
    return bad;
}
