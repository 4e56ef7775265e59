/*
 * Decides whether an action mask may touch a task's current top-level object and, for a cure,
 * takes the single action lock.
 */
#include "shell/scan/actiongate.h"

#include <unistd.h>

#include "shell/settings/scansettings.h"
#include "shell/scan/scantask.h"

ScanTask* volatile ActionLockOwner = nullptr;
const char* (*ActionTargetRefusal)(const char* path, const FileIdentity& object, uint32_t mask) = nullptr;
uint32_t ActionLockWaitSeconds = 3;

namespace {

bool ActionClass(int32_t cls) {
    // Classes 0 and 3, and any value below 0 or above 9, are refused.
    return cls == 1 || cls == 2 || (cls >= 4 && cls <= 9);
}

} // namespace

int MayApplyAction(ScanTask* task, uint32_t mask, int takeLock) {
    if (!task || task->Depth() != 0) return 0;
    if (mask & kActionLeaveAlone) return 1;
    if (!ActionClass(task->FoundClass())) return 0;
    // A cure without takeLock is refused before the target is even checked.
    if ((mask & kActionCure) && !takeLock) return 0;
    if (!task->MayActOnObject(mask)) return 0;
    if (!(mask & kActionCure)) return 1;
    // Polls once a second while another task holds the lock. With the default of 3, the loop
    // sleeps three times and then refuses with a note to the task.
    for (uint32_t waited = 0; ActionLockOwner && ActionLockOwner != task; ++waited) {
        if (waited >= ActionLockWaitSeconds) {
            task->NoteActionLockBusy();
            return 0;
        }
        sleep(1);
    }
    ActionLockOwner = task;
    return 1;
}
