// The folders that the configuration names, looked at by --check-only as the daemon's account will
// reach them: what the start would fail on, or what the daemon would run without.
#pragma once

#include <string>
#include <vector>

// What the check looks at besides the settings themselves.
struct FolderCheckInput {
    // The log file as configured: a check writes no log, so the setting itself is empty by then.
    std::string logFile;
    // The start would run as root before its switch to User: it makes TempPath and gives it and the
    // log file to User itself.
    bool startsAsRoot = false;
};

// One line "<key>: the folder '<folder>' <what is wrong>" for each problem, in the order of the keys;
// empty when there is none. Run after the switch to User, so that access is User's (a switch that
// failed leaves the account that runs the check, and the lines name it).
std::vector<std::string> ConfiguredFolderProblems(const FolderCheckInput& input);
