#pragma once
// The object of a scan request and its scan under the alarm: a file on the server or the temporary
// file of sent data is opened once and scanned through that descriptor; sent data in memory in
// place. A mail envelope at the start of any of them is left out of the message, which the engine
// then sees as mail, and its lines are scanned as an object of their own, in the same request.

#include <cstdint>
#include <string>

class ScanTask;

// alarm(FileTimeout) with OnScanTimeout for the time of one scan.
class ScanAlarm {
public:
    ScanAlarm();
    ~ScanAlarm();
    ScanAlarm(const ScanAlarm&) = delete;
    ScanAlarm& operator=(const ScanAlarm&) = delete;
};

// The file at path on the server (command 1 with size 0; command 5 with the file window set). The
// file is opened without following a link in its place (unless links are followed) and without
// waiting (a FIFO there does not block), checked by its descriptor and scanned through it. Sets
// *nothingRead when a window lies wholly past the end of the file (reported as a read error).
uint32_t ScanServerObject(ScanTask* task, const char* path, bool* nothingRead);

// The temporary file at path that holds sent data, open on fd (which stays open).
uint32_t ScanTemporaryObject(ScanTask* task, const char* path, int fd);

// The memory file name of size bytes that holds sent data. A mail envelope's lines and the message
// after them are scanned from memory files of their own that share its bytes; what a cure changes in
// them comes back to it.
uint32_t ScanMemoryObjectOfRequest(ScanTask* task, const std::string& name, uint32_t size,
                                   const char* displayName);
