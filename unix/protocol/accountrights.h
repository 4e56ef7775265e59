// What an account may do to a file itself, judged as the kernel would from
// the modes: the owner's, the group's (the account's groups) or the others'
// bits, search rights on every folder above, and the sticky bit of the
// file's folder. Access control lists are not read.
#pragma once

#include <sys/stat.h>

#include <string>

#include "unix/protocol/clientaccount.h"

// Whether account may write the file at path (an absolute path without links), whose status is file.
bool AccountMayWriteFile(const ClientAccount& account, const std::string& path, const struct stat& file);
// Whether account may remove or rename the name path (an absolute path without links) from its
// folder: the file's status is file.
bool AccountMayRemoveName(const ClientAccount& account, const std::string& path, const struct stat& file);
