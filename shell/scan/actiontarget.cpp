// Where an action on a found object may not go: a file that the daemon refuses
// to change for this request, the other names of a file that a delete or a
// move would leave holding its bytes, and a quarantine folder that is a link.
#include "shell/scan/scantask.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/filelayer.h"
#include "shell/scan/actiongate.h"
#include "shell/settings/scansettings.h"

namespace {

// The actions of mask as the log names them.
std::string ActionNames(uint32_t mask) {
    if (mask & kActionCure) return "cure";
    std::string names;
    const struct {
        uint32_t bit;
        const char* name;
    } actions[] = {{kActionRename, "rename"}, {kActionMove, "move"}, {kActionDelete, "delete"}};
    for (const auto& action : actions) {
        if (!(mask & action.bit)) continue;
        if (!names.empty()) names += '/';
        names += action.name;
    }
    return names.empty() ? "action" : names;
}

} // namespace

bool ScanTask::MayActOnObject(uint32_t mask) {
    if (!ActionTargetRefusal || mask == kActionLeaveAlone || IsMemoryObject(currentPath_)) return true;
    const char* why = ActionTargetRefusal(currentPath_, objectId_, mask);
    if (!why) return true;
    char text[1024];
    snprintf(text, sizeof text, " - %s refused: %s", ActionNames(mask).c_str(), why);
    PrintText(text);
    return false;
}

bool ScanTask::KeepsOtherNames(const ObjectEntry& entry, const char* what) {
    const int links = entry.LinkCount();
    if (links <= 1) return false;
    char text[256];
    snprintf(text, sizeof text, " - not %s: the file has %d names, the others would keep its bytes", what,
             links);
    PrintText(text);
    return true;
}

int ScanTask::OpenMoveFolder(const char* dir) {
    std::string folder = dir;
    // A trailing '/' would have the open follow a link after all.
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const int fd = FileOpen(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        char text[kPathBufSize + 128];
        snprintf(text, sizeof text, " - not moved: the folder %s is a symbolic link", folder.c_str());
        PrintText(text);
    }
    return fd;
}
