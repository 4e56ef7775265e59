// Where an action on a found object may not go: the other names of a file
// that a delete or a move would leave holding its bytes, and a quarantine
// folder that is a link.
#include "shell/scan/scantask.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/filelayer.h"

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
