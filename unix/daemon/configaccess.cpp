/*
 * Checks that the configuration file opens for reading as the process now runs, and reports why
 * not. A descriptor that opens is closed at once. A failure prints the read error, the account and
 * the reason.
 */
#include "unix/daemon/configaccess.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>

#include "base/logwriter.h"
#include "base/messages.h"
#include "unix/config/configreader.h"

namespace {

constexpr uint32_t kMessageErrorReading = 108;

} // namespace

std::string RunningAccount() {
    const uid_t uid = geteuid();
    const passwd* pw = getpwuid(uid);
    if (pw && pw->pw_name) return std::string("user '") + pw->pw_name + "'";
    return "uid " + std::to_string(uid);
}

void ReportConfigUnreadable(const std::string& reason) {
    PrintMessage(MessageText(kMessageErrorReading), ConfigFilePath);
    EndMessageLine(0);
    PrintMessage("'%s' cannot be read by %s - %s", ConfigFilePath, RunningAccount().c_str(), reason.c_str());
    EndMessageLine(0);
    // The reason is compared with the system's text for EACCES, so only a refused permission adds
    // the advice on owner and mode.
    if (reason == strerror(EACCES)) {
        PrintMessage("The configuration must be readable by the account of User: owned by root, and of mode "
                     "0644, or 0640 with that account's group");
        EndMessageLine(0);
    }
    FlushLogLine();
}

bool ConfigReadableNow() {
    std::string reason;
    const int fd = OpenConfigFile(reason);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    ReportConfigUnreadable(reason);
    return false;
}
