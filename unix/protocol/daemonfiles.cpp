/*
 * Tells whether a file on the server is one of the daemon's own, and returns a phrase for the log
 * when it is. Single files are matched by device and inode, so any name that reaches them is
 * caught. These are the logs and their .bak copies, the pid file, the configuration, the engine
 * module and the loaded bases. Busy files and base masks are matched by resolved name pattern. The
 * temporary, quarantine and backup folders are matched by path prefix. NoteDaemonLogFile must run
 * before a request switches LogFileName, so that the configured log stays covered.
 */
#include "unix/protocol/daemonfiles.h"

#include <fnmatch.h>
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/logwriter.h"
#include "base/pathutil.h"
#include "shell/engine/engines.h"
#include "shell/engine/virbase.h"
#include "shell/settings/scankeys.h"
#include "unix/config/configreader.h"
#include "unix/config/daemonsettings.h"
#include "unix/protocol/clientlogs.h"

namespace {

std::string ConfiguredLog;

bool SameFileAs(const std::string& name, const struct stat& file) {
    struct stat st;
    return !name.empty() && stat(name.c_str(), &st) == 0 && st.st_dev == file.st_dev &&
           st.st_ino == file.st_ino;
}

bool IsLogFile(const std::string& name, const struct stat& file) {
    if (name.empty() || strcasecmp(name.c_str(), "syslog") == 0) return false;
    return SameFileAs(name, file) || SameFileAs(name + ".bak", file);
}

// path with its links resolved, or as it is when it cannot be (nothing lies below a folder that
// is not there).
std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether path lies below the folder that setting names (expanded against the program's folder).
bool Inside(const std::string& path, const char* setting) {
    char expanded[kPathBufSize];
    // A setting that is empty, or that does not expand, names no folder.
    if (!setting || !setting[0] || !ExpandPath(setting, expanded, 1) || !expanded[0]) return false;
    std::string folder = Resolved(expanded);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The root as such a folder would hold everything: taken as no folder of the daemon's.
    if (folder == "/") return false;
    // The folder must be a proper prefix that ends at a slash. With folder /tmp/d, the path
    // /tmp/d/x matches, but /tmp/dx and /tmp/d itself do not.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// A child's busy file: the BusyFile path, a dot and its pid.
bool IsBusyFile(const std::string& path) {
    char busy[kPathBufSize];
    if (!BusyFile[0] || !ExpandPath(BusyFile, busy, 0) || !busy[0]) return false;
    const std::string name = NameOf(busy);
    const std::string own = NameOf(path);
    // The busy path's folder is resolved and compared with path's folder, which is already
    // resolved. With BusyFile /run/av.busy, the names av.busy and av.busy.123 match, but av.busyx
    // does not.
    if (Resolved(FolderOf(busy)) != FolderOf(path) || own.compare(0, name.size(), name) != 0) return false;
    return own.size() == name.size() || own[name.size()] == '.';
}

bool IsBaseFile(const std::string& path, const struct stat& file) {
    // Each base file that a loaded engine holds is compared by identity first.
    for (uint32_t i = 0; i < kEngineRecordsUsed; ++i) {
        const EngineInstance* engine = EngineAt(i);
        if (!IsEngineLoaded(engine) || !engine->bases) continue;
        for (const BaseRecord& record : engine->bases->records)
            if (SameFileAs(record.path, file)) return true;
    }
    // And what the masks would load next time.
    if (!VirusBase) return false;
    for (auto* mask = static_cast<const char*>(VirusBase->First()); mask;
         mask = static_cast<const char*>(VirusBase->Next())) {
        char pattern[kPathBufSize];
        if (!ExpandPath(mask, pattern, 1) || !pattern[0]) continue;
        struct stat st;
        const bool folder = stat(pattern, &st) == 0 && S_ISDIR(st.st_mode);
        // A mask that names a folder covers each name directly inside it. Otherwise only the
        // folder part is resolved, and the name, which may hold wildcards, is kept as it is. With
        // FNM_PATHNAME a * never crosses a slash, so files in subfolders do not match.
        const std::string resolved =
            folder ? Resolved(pattern) + "/*" : Resolved(FolderOf(pattern)) + "/" + NameOf(pattern);
        if (fnmatch(resolved.c_str(), path.c_str(), FNM_PATHNAME) == 0) return true;
    }
    return false;
}

} // namespace

void NoteDaemonLogFile() {
    ConfiguredLog = LogFileName;
}

const char* DaemonFileRole(const std::string& path, const struct stat& file) {
    // Both the log noted at the session's start and the log now in force are checked, because a
    // request may switch LogFileName.
    if (IsLogFile(ConfiguredLog, file) || IsLogFile(LogFileName, file)) return "it is the daemon's log file";
    for (const auto& target : ClientLogTargets)
        if (IsLogFile(target.second, file)) return "it is a log file of the daemon";
    char expanded[kPathBufSize];
    if (PidFile[0] && ExpandPath(PidFile, expanded, 0) && SameFileAs(expanded, file))
        return "it is the daemon's pid file";
    if (IsBusyFile(path)) return "it is a busy file of the daemon";
    if (SameFileAs(ConfigFilePath, file)) return "it is the daemon's configuration file";
    if (SameFileAs(EngineFilePath, file)) return "it is the daemon's engine module";
    if (IsBaseFile(path, file)) return "it is a virus base of the daemon";
    if (Inside(path, TempPath)) return "it lies in the daemon's temporary folder";
    if (Inside(path, MoveFilesTo)) return "it lies in the daemon's quarantine folder";
    if (Inside(path, BackupFilesTo)) return "it lies in the daemon's backup folder";
    return nullptr;
}
