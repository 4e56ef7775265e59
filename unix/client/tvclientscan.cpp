#include "unix/client/tvclientscan.h"

#include <cstring>
#include <vector>

#include "unix/client/tvclientrequest.h"

const char ClientErrorEmptyObject[] = "empty object";
const char ClientErrorTooLarge[] = "object too large";
const char ClientErrorReadObject[] = "cannot read object";
const char ClientErrorNameTooLong[] = "name too long";

namespace {

// Result bits that decide what follows the lists: the object was cured, deleted or moved; it was
// deleted or moved.
constexpr uint32_t kResultTreated = 0x100;
constexpr uint32_t kResultRemoved = 0x80000;

// Contents go out in pieces of this size; one piece is all the library holds of them.
constexpr size_t kContentsPiece = 65536;

// The bytes of a cured object that the daemon sends back: read and dropped, so that the
// connection stays in step for the next request.
int SkipBytes(const DaemonConnection& connection, uint32_t size) {
    char buffer[16384];
    while (size > 0) {
        const size_t piece = size < sizeof buffer ? size : sizeof buffer;
        if (ReadBytes(connection, buffer, piece) != 0) return -1;
        size -= static_cast<uint32_t>(piece);
    }
    return 0;
}

// Command 1 up to its data: the command, the option word, the name and the size word (0: the name
// is a path on the daemon's side). Null when sent, else the error.
const char* SendScanHead(const DaemonConnection& connection, const char* name, uint64_t size, uint32_t want) {
    if (size > kScanMaxContents) return ClientErrorTooLarge;
    if (strlen(name) > kScanMaxName) return ClientErrorNameTooLong;
    if (WriteWordBE(connection, kCommandScan) != 0 || WriteWordBE(connection, want) != 0 ||
        WriteDaemonString(connection, name, strlen(name)) != 0 ||
        WriteWordBE(connection, static_cast<uint32_t>(size)) != 0)
        return ClientErrorCannotConnection;
    return nullptr;
}

// The reply to command 1, read to its end. After contents sent over the connection, a treated object
// is followed by a word: 0 when it was removed, else the size of its cured contents and those bytes.
// After a path nothing follows, as the option bit that would ask for it is never sent.
std::optional<ScanAnswer> ReadScanReply(const DaemonConnection& connection, uint32_t want, bool contents,
                                        const char** error) {
    ScanAnswer answer;
    if (ReadWordBE(connection, answer.result) != 0)
        return ClientFailed<ScanAnswer>(error, ClientErrorNoResponse);
    const auto readList = [&](uint32_t bit, StringArray& list) {
        if (!(want & bit)) return true;
        std::optional<StringArray> got = ReadStringArray(connection, true, error);
        if (got) list = std::move(*got);
        return got.has_value();
    };
    if (!readList(kScanWantFound, answer.found) || !readList(kScanWantReport, answer.report))
        return std::nullopt;
    if (contents && (answer.result & kResultTreated)) {
        uint32_t length = 0;
        if (ReadWordBE(connection, length) != 0)
            return ClientFailed<ScanAnswer>(error, ClientErrorNoResponse);
        if (!(answer.result & kResultRemoved) && SkipBytes(connection, length) != 0)
            return ClientFailed<ScanAnswer>(error, ClientErrorNoResponse);
    }
    return answer;
}

} // namespace

int WriteDaemonString(const DaemonConnection& connection, const char* text, size_t length) {
    if (length >= UINT32_MAX) return -1;
    if (WriteWordBE(connection, static_cast<uint32_t>(length + 1)) != 0) return -1;
    if (length > 0 && WriteBytes(connection, text, length) != 0) return -1;
    const char nul = '\0';
    return WriteBytes(connection, &nul, 1);
}

std::optional<ScanAnswer> ScanContents(const DaemonConnection& connection, const char* name, const void* data,
                                       size_t size, uint32_t want, const char** error) {
    size_t offset = 0;
    const ContentsReader read = [&](char* buffer, size_t capacity) {
        memcpy(buffer, static_cast<const char*>(data) + offset, capacity);
        offset += capacity;
        return static_cast<long>(capacity);
    };
    return ScanPieces(connection, name, size, read, want, error);
}

std::optional<ScanAnswer> ScanPieces(const DaemonConnection& connection, const char* name, uint64_t size,
                                     const ContentsReader& read, uint32_t want, const char** error) {
    if (error != nullptr) *error = nullptr;
    if (size == 0) return ClientFailed<ScanAnswer>(error, ClientErrorEmptyObject);
    want &= kScanWantFound | kScanWantReport;
    if (const char* failed = SendScanHead(connection, name ? name : "", size, want))
        return ClientFailed<ScanAnswer>(error, failed);
    std::vector<char> piece(size < kContentsPiece ? static_cast<size_t>(size) : kContentsPiece);
    for (uint64_t left = size; left > 0;) {
        const size_t take = left < piece.size() ? static_cast<size_t>(left) : piece.size();
        const long got = read(piece.data(), take);
        if (got <= 0 || static_cast<size_t>(got) > take)
            return ClientFailed<ScanAnswer>(error, ClientErrorReadObject);
        if (WriteBytes(connection, piece.data(), static_cast<size_t>(got)) != 0)
            return ClientFailed<ScanAnswer>(error, ClientErrorCannotConnection);
        left -= static_cast<uint64_t>(got);
    }
    return ReadScanReply(connection, want, true, error);
}

std::optional<ScanAnswer> ScanServerPath(const DaemonConnection& connection, const char* path, uint32_t want,
                                         const char** error) {
    if (error != nullptr) *error = nullptr;
    if (path == nullptr || path[0] == '\0') return ClientFailed<ScanAnswer>(error, ClientErrorEmptyObject);
    want &= kScanWantFound | kScanWantReport;
    if (const char* failed = SendScanHead(connection, path, 0, want))
        return ClientFailed<ScanAnswer>(error, failed);
    return ReadScanReply(connection, want, false, error);
}

std::optional<OwnedText> QueryVersionText(const DaemonConnection& connection, const char** error) {
    if (error != nullptr) *error = nullptr;
    if (WriteWordBE(connection, kCommandVersionText) != 0)
        return ClientFailed<OwnedText>(error, ClientErrorCannotConnection);
    OwnedText text;
    size_t length = 0;
    const ClientReadEnd end = ReadStringBE(connection, text, &length);
    if (end != ClientReadEnd::kDone) return ClientFailed<OwnedText>(error, ClientReadError(end));
    return text; // the NUL it was sent with ends it
}
