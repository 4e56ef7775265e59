/*
 * Connects the shell's object-access and version-screen hooks to the host. Object opens, reads,
 * lengths and closes go through the host file layer with no caller context, and memory-object
 * checks ask MemoryFiles. ConnectHostServices copies both tables into ShellObjectAccess and
 * VersionSource, so callers reach these functions only through those copies.
 */
#include "shell/host/hosthooks.h"

#include "engine/tarvo_engine_api.h"
#include "shell/engine/engines.h"
#include "shell/host/hostfiles.h"
#include "shell/host/memfile.h"

namespace {

int OpenObject(const char* name) {
    return HostOpenFile(nullptr, name, TARVO_OPEN_READ);
}

int32_t ReadObject(int handle, void* buf, uint32_t len) {
    return HostReadFile(nullptr, handle, buf, len);
}

int64_t ObjectLength(int handle) {
    return OpenFileLength(handle);
}

void CloseObject(int handle) {
    HostCloseFile(nullptr, handle);
}

bool IsMemoryObject(const char* name) {
    // With no memory-file set, every name counts as a real file.
    return MemoryFiles && MemoryFiles->FindName(name);
}

const char* ShellVersion() {
    // The text is built on the first ask only; an empty first character means it has not been
    // built yet.
    if (!ShellVersionText[0]) BuildVersionString();
    return ShellVersionText;
}

const char* EngineVersion() {
    return EngineVersionText;
}

} // namespace

const ObjectAccess HostObjectAccess = {OpenObject, ReadObject, ObjectLength, CloseObject, IsMemoryObject};
const VersionScreenSource EngineVersionSource = {ShellVersion, LoadEngine, EngineVersion};

void ConnectHostServices() {
    ShellObjectAccess = HostObjectAccess;
    VersionSource = EngineVersionSource;
}
