// The folders that found objects are moved (MoveFilesTo) and backed up
// (BackupFilesTo) to: a symbolic link there would send them wherever it
// points, so such a folder is refused at load, as a bad key is.
#pragma once

#include <string>

// The folder that value names, expanded as the move expands it, without trailing '/'; "" for none.
std::string QuarantineFolder(const char* value);

// Whether the folder value names is a symbolic link.
bool IsLinkedQuarantineFolder(const char* value);

// Prints a line for each of the two folders that is a symbolic link: how many.
int CheckQuarantineFolders();
