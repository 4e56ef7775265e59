#include "unix/config/quarantinefolders.h"

#include <sys/stat.h>

#include <string>

#include "base/logwriter.h"
#include "base/pathutil.h"
#include "shell/settings/scankeys.h"
#include "unix/config/daemonsettings.h"

namespace {

// The folder that value names, expanded as the move expands it, without trailing '/' (with one, the
// link's target would be looked at instead); "" when there is none.
std::string QuarantineFolder(const char* value) {
    char expanded[kPathBufSize];
    if (!value || !value[0] || !ExpandPath(value, expanded, 1) || !expanded[0]) return std::string();
    std::string folder = expanded;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

} // namespace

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
