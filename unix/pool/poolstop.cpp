#include "unix/pool/poolstop.h"

#include <signal.h>
#include <time.h>

#include "base/logwriter.h"
#include "unix/config/daemonsettings.h"
#include "unix/config/poolparams.h"
#include "unix/pool/processpool.h"

namespace {

int32_t ChildCommandSeconds = 0;

int64_t MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec);
}

// Children that did not end in time: neither their scan nor a signal reaches them (stopped, or
// stuck where nothing ends the wait).
void KillStragglers(int64_t bound, const char* what) {
    for (size_t i = 0; i < ChildSlotCount; ++i) {
        const pid_t pid = ChildSlots[i].pid;
        if (pid <= 0) continue;
        PrintMessage("Scanning child %d did not end within %lld s of the %s. Terminate him!",
                     static_cast<int>(pid), static_cast<long long>(bound), what);
        EndMessageLine(0);
        KillChild(i, 0);
    }
}

} // namespace

void NoteChildCommandTime() {
    ChildCommandSeconds = PipeTimeoutSeconds();
}

int64_t StopBoundSeconds() {
    const int64_t command =
        ChildCommandSeconds > PoolParameters.stopTimeout ? ChildCommandSeconds : PoolParameters.stopTimeout;
    return command > 0 ? 2 * command : 2;
}

void EndAllChildren(int signal, const char* what) {
    SignalAllChildren(signal);
    const int64_t bound = StopBoundSeconds();
    const int64_t deadline = MonotonicSeconds() + bound;
    // Each wait ends within the master's pipe time-out (a second or two once stopping) or at the
    // next timer tick, whichever comes first.
    while (PoolStats.alive > 0) {
        if (MonotonicSeconds() >= deadline) {
            KillStragglers(bound, what);
            break;
        }
        PollChildren(0);
    }
}

void StopAllChildren() {
    EndAllChildren(SIGUSR1, "stop");
}
