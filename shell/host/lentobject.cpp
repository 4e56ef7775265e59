/*
 * Keeps at most one lent descriptor, its name, its status and a head of its bytes, and answers
 * opens, stats and reads for that object. LendObject records the descriptor and its fstat result.
 * Lookups match the name byte for byte. Status is asked of the descriptor again only after
 * LentObjectMayHaveChanged, which also stops head reads. EndObjectLoan drops the descriptor and
 * the head together.
 */
#include "shell/host/lentobject.h"

#include <cstring>
#include <string>

int32_t LentHandle = -1;

namespace {

std::string LentName;
struct stat LentStatus;
bool LentStatusFresh = false;
const uint8_t* LentHead = nullptr;
size_t LentHeadSize = 0;
bool LentHeadWhole = false;

} // namespace

void LendObject(const char* name, int32_t fd, const struct stat& st) {
    LentName.assign(name ? name : "");
    LentHandle = fd;
    LentStatus = st;
    LentStatusFresh = true;
}

void EndObjectLoan() {
    LentHead = nullptr;
    LentHandle = -1;
    LentName.clear();
    LentStatusFresh = false;
}

int32_t LentHandleFor(const char* name, size_t length) {
    // Length is compared first, so memcmp never reads past LentName; for example "a.txt" with
    // length 5 never matches a lent "a.tx".
    if (LentHandle == -1 || !name || length != LentName.size()) return -1;
    return std::memcmp(name, LentName.data(), length) == 0 ? LentHandle : -1;
}

bool LentHandleStat(int32_t handle, struct stat* st) {
    if (LentHandle == -1 || handle != LentHandle) return false;
    // The status recorded at lending, or at the last refresh, is reused until
    // LentObjectMayHaveChanged clears the flag; a failed fstat leaves the flag cleared, so the
    // next call asks again.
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
    LentHead = nullptr;
}

void LendObjectHead(const uint8_t* head, size_t size, bool whole) {
    LentHead = head;
    LentHeadSize = size;
    LentHeadWhole = whole;
}

int64_t ReadLentHead(int64_t offset, void* buffer, size_t length) {
    // An offset equal to the head size passes here and leaves nothing to copy.
    if (!LentHead || offset < 0 || static_cast<uint64_t>(offset) > LentHeadSize) return -1;
    const size_t left = LentHeadSize - static_cast<size_t>(offset);
    // A read past the head is shortened only when the head is the whole file, so a short count
    // means end of file. Example: a 100-byte whole head, offset 90 and length 20 copies 10 bytes;
    // a partial head refuses with -1, leaving the read to the descriptor.
    if (length > left) {
        if (!LentHeadWhole) return -1;
        length = left;
    }
    std::memcpy(buffer, LentHead + offset, length);
    return static_cast<int64_t>(length);
}
