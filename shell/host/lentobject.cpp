#include "shell/host/lentobject.h"

#include <cstring>
#include <string>

int32_t LentHandle = -1;

namespace {

std::string LentName;
struct stat LentStatus;
bool LentStatusFresh = false;

} // namespace

void LendObject(const char* name, int32_t fd, const struct stat& st) {
    LentName.assign(name ? name : "");
    LentHandle = fd;
    LentStatus = st;
    LentStatusFresh = true;
}

void EndObjectLoan() {
    LentHandle = -1;
    LentName.clear();
    LentStatusFresh = false;
}

int32_t LentHandleFor(const char* name, size_t length) {
    if (LentHandle == -1 || !name || length != LentName.size()) return -1;
    return std::memcmp(name, LentName.data(), length) == 0 ? LentHandle : -1;
}

bool LentHandleStat(int32_t handle, struct stat* st) {
    if (LentHandle == -1 || handle != LentHandle) return false;
    if (!LentStatusFresh) {
        if (fstat(LentHandle, &LentStatus) != 0) return false;
        LentStatusFresh = true;
    }
    *st = LentStatus;
    return true;
}

bool LentObjectStat(const char* name, struct stat* st) {
    return name && LentHandleStat(LentHandleFor(name, std::strlen(name)), st);
}

void LentObjectMayHaveChanged() {
    LentStatusFresh = false;
}
