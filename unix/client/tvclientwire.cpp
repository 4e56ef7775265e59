/*
 * Moves raw bytes, big-endian 32-bit words and length-prefixed strings between the client and the
 * daemon over a DaemonConnection. Every ReadBytes or WriteBytes call gets its own time budget from
 * connection.timeout. When that time-out is non-zero, the call runs with the descriptor switched
 * to non-blocking by a scoped guard, which puts the caller's flags back when the call ends. The
 * word and string helpers are built on these two calls, so they share the same time-out rules.
 */
#include "unix/client/tvclientwire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "unix/protocol/transfer.h"

namespace {

// A new budget per call means each ReadBytes or WriteBytes gets the full time-out on its own; a
// request made of several writes is not held to a single shared limit.
TimeBudget FreshBudget(const DaemonConnection& connection) {
    return BudgetFromSeconds(connection.timeout);
}

// The descriptor is handed to the caller blocking; a transfer with a time-out makes it non-blocking
// for its own time, so that it waits in poll against the budget rather than in read or write, and
// then puts the caller's flags back.
class NonBlockingForTransfer {
public:
    explicit NonBlockingForTransfer(const DaemonConnection& connection) : fd_(connection.fd) {
        if (connection.timeout == 0) return;
        flags_ = fcntl(fd_, F_GETFL);
        // If the flags cannot be read, the descriptor is already non-blocking, or setting the flag
        // fails, flags_ stays -1, so the destructor leaves the descriptor untouched.
        if (flags_ < 0 || (flags_ & O_NONBLOCK) || fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK) < 0) flags_ = -1;
    }
    ~NonBlockingForTransfer() {
        if (flags_ < 0) return;
        // errno is saved so that the error of the transfer just made is still there after the
        // restoring fcntl.
        const int saved = errno;
        fcntl(fd_, F_SETFL, flags_);
        errno = saved;
    }
    NonBlockingForTransfer(const NonBlockingForTransfer&) = delete;
    NonBlockingForTransfer& operator=(const NonBlockingForTransfer&) = delete;

private:
    int fd_;
    int flags_ = -1; // the flags to put back; -1: nothing was changed
};

} // namespace

int WriteBytes(const DaemonConnection& connection, const void* data, size_t size) {
    if (connection.fd < 0) return -1;
    const NonBlockingForTransfer timed(connection);
    TimeBudget budget = FreshBudget(connection);
    // Returns 0 only when all size bytes went out; a short write, an error or a spent budget all
    // give -1.
    return WriteExact(connection.fd, data, size, budget, false).end == TransferEnd::kDone ? 0 : -1;
}

int ReadBytes(const DaemonConnection& connection, void* data, size_t size) {
    if (connection.fd < 0) return -1;
    const NonBlockingForTransfer timed(connection);
    TimeBudget budget = FreshBudget(connection);
    return ReadExact(connection.fd, data, size, budget, false).end == TransferEnd::kDone ? 0 : -1;
}

int WriteWordBE(const DaemonConnection& connection, uint32_t word) {
    const uint32_t wire = htonl(word);
    return WriteBytes(connection, &wire, sizeof wire);
}

int WriteStringBE(const DaemonConnection& connection, const char* text) {
    if (text == nullptr) text = "";
    const size_t length = strlen(text);
    // Unlike WriteDaemonString, the length word here counts no terminator and no NUL is sent.
    if (length > UINT32_MAX) return -1;
    if (WriteWordBE(connection, static_cast<uint32_t>(length)) != 0) return -1;
    return WriteBytes(connection, text, length);
}

int ReadWordBE(const DaemonConnection& connection, uint32_t& word) {
    uint32_t wire = 0;
    if (ReadBytes(connection, &wire, sizeof wire) != 0) return -1;
    word = ntohl(wire);
    return 0;
}

// text is reset first, so on any failure the caller holds nothing. A size above kClientMaxText is
// refused before anything is allocated. The buffer gets one extra byte for the NUL: a size word of
// 5 allocates 6 bytes, reads 5, sets byte 5 to NUL and reports *length = 5.
ClientReadEnd ReadStringBE(const DaemonConnection& connection, OwnedText& text, size_t* length) {
    text.reset();
    uint32_t size = 0;
    if (ReadWordBE(connection, size) != 0) return ClientReadEnd::kNoResponse;
    if (size > kClientMaxText) return ClientReadEnd::kTooLong;
    OwnedText buffer(static_cast<char*>(malloc(size_t{size} + 1)));
    if (!buffer) return ClientReadEnd::kNoMemory;
    if (ReadBytes(connection, buffer.get(), size) != 0) return ClientReadEnd::kNoResponse;
    buffer.get()[size] = '\0';
    if (length != nullptr) *length = size;
    text = std::move(buffer);
    return ClientReadEnd::kDone;
}
