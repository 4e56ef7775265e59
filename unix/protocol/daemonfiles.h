// The files and folders of the daemon itself, which no client's request may
// have it change: its log (and the log's backup), the logs of client types,
// the pid file, the busy files of the children, the configuration file, the
// engine module, the virus bases, and the temporary, quarantine and backup
// folders with all they hold.
#pragma once

#include <sys/stat.h>

#include <string>

// Notes the log file as configured, before a request can switch to a client type's own.
void NoteDaemonLogFile();

// Why the file at path (absolute, without links), whose status is file, is the daemon's, as a
// phrase for the log ("it is the daemon's log file"); null when it is none of them.
const char* DaemonFileRole(const std::string& path, const struct stat& file);
