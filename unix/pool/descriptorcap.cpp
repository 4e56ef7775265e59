#include "unix/pool/descriptorcap.h"

#include <sys/resource.h>

#include "base/filelayer.h"
#include "base/logwriter.h"
#include "unix/config/poolparams.h"
#include "unix/pool/listeners.h"
#include "unix/pool/processpool.h"

namespace {

// Descriptors the master keeps per child: status read end, reply write end, socket-pair end.
constexpr int kMasterDescriptorsPerChild = 3;
// Held back for the standard handles, the log, the six ends of a spawn in progress and the engine.
constexpr int kMasterSpareDescriptors = 16;

} // namespace

long long DescriptorChildBudget(size_t pending) {
    const long long spare = static_cast<long long>(OpenFileLimit) - OpenFileCount -
                            static_cast<long long>(Listeners.Count()) - static_cast<long long>(pending) -
                            kMasterSpareDescriptors;
    return spare / kMasterDescriptorsPerChild;
}

void ReportDescriptorCap() {
    long long wanted = PoolParameters.maxChildren;
    if (wanted > static_cast<long long>(ChildSlotCount)) wanted = static_cast<long long>(ChildSlotCount);
    long long budget = DescriptorChildBudget(0);
    if (budget < 1) budget = 1;
    if (budget >= wanted) return;
    rlimit limit{};
    const long long files = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                ? static_cast<long long>(limit.rlim_cur)
                                : -1;
    PrintMessage("The limit of %lld open files leaves room for %lld scanning children, fewer than the "
                 "ProcessesPool maximum of %lld: raise the limit (ulimit -n, LimitNOFILE=) to reach it",
                 files, budget, wanted);
    EndMessageLine(0);
}
