// The daemon's own requests, for programs that scan through it (tarvo-scan, the tests): a scan of
// contents sent over the connection (command 1) and the version text (command 4). Unlike the
// requests of tvclientrequest.h, the strings here carry their terminator and count it, as the
// daemon's strings do. Errors are the texts of tvclientrequest.h; nothing is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "unix/client/tvclientarrays.h"
#include "unix/client/tvclientwire.h"
#include "unix/client/tvconnect.h"

constexpr uint32_t kCommandScan = 1;
constexpr uint32_t kCommandVersionText = 4;

// Option bits of a scan request that ask for parts of the reply: the found list and the report
// lines. No other bit is sent, so the daemon neither acts on the object nor sends it back.
constexpr uint32_t kScanWantFound = 0x1;
constexpr uint32_t kScanWantReport = 0x2;

// "empty object": contents of size 0 would be taken by the daemon as a path on its own side.
extern const char ClientErrorEmptyObject[];
// "object too large": the daemon takes a size word of 2^31 or more for no size at all.
extern const char ClientErrorTooLarge[];
// "cannot read object": the contents ran out before the size that was announced for them.
extern const char ClientErrorReadObject[];
// "name too long": the daemon takes names of at most 4095 bytes (4096 with the NUL).
extern const char ClientErrorNameTooLong[];

// The largest object a scan request can carry: the daemon reads its size word as a signed number.
constexpr uint64_t kScanMaxContents = 0x7FFFFFFF;
constexpr size_t kScanMaxName = 4095;

struct ScanAnswer {
    uint32_t result = 0;
    StringArray found;  // with kScanWantFound
    StringArray report; // with kScanWantReport
};

// The string unit of the daemon: its length with the NUL, then the bytes and the NUL; 0 or -1.
int WriteDaemonString(const DaemonConnection& connection, const char* text, size_t length);

// Command 1: `size` bytes at `data` under `name`, with the option bits of `want` (kScanWant*
// only). The reply is read to its end, also the word a removed or cured object is answered with.
std::optional<ScanAnswer> ScanContents(const DaemonConnection& connection, const char* name, const void* data,
                                       size_t size, uint32_t want, const char** error);

// Command 1 with contents that `read` delivers piece by piece: read(buffer, capacity) fills at most
// capacity bytes and returns how many (0 or less: the contents ended early, the request cannot be
// completed and the connection is out of step). Holds one piece in memory at a time.
using ContentsReader = std::function<long(char* buffer, size_t capacity)>;
std::optional<ScanAnswer> ScanPieces(const DaemonConnection& connection, const char* name, uint64_t size,
                                     const ContentsReader& read, uint32_t want, const char** error);

// Command 1 with size 0: the daemon scans the file at `path` on its side, with its own rights.
std::optional<ScanAnswer> ScanServerPath(const DaemonConnection& connection, const char* path, uint32_t want,
                                         const char** error);

// Command 4: the daemon's banner, copyright and engine version lines, without the NUL.
std::optional<OwnedText> QueryVersionText(const DaemonConnection& connection, const char** error);
