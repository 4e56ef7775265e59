#include "unix/protocol/accountrights.h"

#include <unistd.h>

namespace {

// The permission bits of st that apply to account: the owner's, else the group's, else the others'.
bool Allows(const ClientAccount& account, const struct stat& st, mode_t want) {
    if (account.uid == 0) return true;
    mode_t bits;
    if (st.st_uid == account.uid)
        bits = (st.st_mode >> 6) & 7;
    else if (account.InGroup(st.st_gid))
        bits = (st.st_mode >> 3) & 7;
    else
        bits = st.st_mode & 7;
    return (bits & want) == want;
}

// The folder part of path ("/" for a name in the root).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Whether account may search every folder from the root down to folder.
bool MayReach(const ClientAccount& account, const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return false;
    for (size_t end = 0;;) {
        const std::string step = end == 0 ? std::string("/") : folder.substr(0, end);
        struct stat st;
        if (stat(step.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !Allows(account, st, S_IXOTH))
            return false;
        if (end == folder.size()) return true;
        end = folder.find('/', end + 1);
        if (end == std::string::npos) end = folder.size();
    }
}

} // namespace

bool AccountMayWriteFile(const ClientAccount& account, const std::string& path, const struct stat& file) {
    return MayReach(account, FolderOf(path)) && Allows(account, file, S_IWOTH);
}

bool AccountMayRemoveName(const ClientAccount& account, const std::string& path, const struct stat& file) {
    const std::string folder = FolderOf(path);
    struct stat st;
    if (!MayReach(account, folder) || stat(folder.c_str(), &st) != 0) return false;
    if (!Allows(account, st, S_IWOTH | S_IXOTH)) return false;
    // In a sticky folder only the file's owner, the folder's owner or root removes a name.
    if ((st.st_mode & S_ISVTX) && account.uid != 0 && account.uid != file.st_uid && account.uid != st.st_uid)
        return false;
    return true;
}
