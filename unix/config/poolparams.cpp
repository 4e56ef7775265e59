/*
 * Parses the ProcessesPool key: tokens[1] is "auto", "MIN" or "MIN-MAX", and later tokens are
 * "timeout=N", "stop_timeout=N" and "stat=yes". Values are built in a local copy and reach
 * PoolParameters, EngineInstanceLimit and PoolReport only when every token is accepted; a refusal
 * returns 0 and leaves them as they were.
 */
#include "unix/config/poolparams.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "unix/config/configreader.h"

ProcessPoolParameters PoolParameters = {1, 1024, 120, 0, 1, 25};
int32_t PoolAutoFlag = 0;
PoolReportCopies PoolReport = {1, 1024, 1024, 121};
uint32_t EngineInstanceLimit = kEngineInstanceCount;

namespace {

// A decimal integer with optional blanks around it. False when there are no digits, when anything
// else follows them (a typo must not pass for another number) or when the value does not fit 32 bits.
bool ReadInteger(const std::string& text, int32_t& out) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    long value = strtol(start, &end, 10);
    // strtol skips leading blanks itself, so only trailing ones need the loop. Example: " 12 "
    // gives 12, while "12x", "" and "99999999999" are refused.
    bool number = end != start && errno != ERANGE && value >= INT32_MIN && value <= INT32_MAX;
    if (number)
        while (*end == ' ' || *end == '\t') ++end;
    if (!number || *end != '\0') {
        NoteConfigProblem("bad number");
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

} // namespace

void SplitNameValue(const std::string& text, std::string& name, std::string& value, const char* delimiters) {
    size_t first = text.find_first_of(delimiters);
    if (first == std::string::npos) {
        name = text;
        return;
    }
    name = text.substr(0, first);
    // The value starts after the last delimiter, so "1-5-9" gives name "1" and value "9". Without
    // a delimiter, value is left unchanged.
    value = text.substr(text.find_last_of(delimiters) + 1);
}

int32_t ParseProcessesPool(const char* const* tokens, int count) {
    if (count < 2) return 0;
    ProcessPoolParameters work = {1, 1024, 120, 0, 1, 0};

    std::string size = tokens[1];
    if (size == "auto") {
        // With "auto" the bounds keep their defaults of 1 and 1024; the flag is set at once.
        PoolAutoFlag = 1;
    } else {
        std::string minText, maxText;
        SplitNameValue(size, minText, maxText, "-");
        if (!ReadInteger(minText, work.minChildren)) return 0;
        // "4-" keeps the maximum of 1024, "8" alone gives 8 to 1024, and "20-10" is refused below.
        if (!maxText.empty() && !ReadInteger(maxText, work.maxChildren)) return 0;
    }
    if (work.minChildren <= 0 || work.maxChildren <= 0 || work.minChildren > work.maxChildren) return 0;

    for (int i = 2; i < count; ++i) {
        std::string name, value;
        SplitNameValue(tokens[i], name, value, "=");
        if (name == "timeout" || name == "stop_timeout") {
            int32_t seconds = 0;
            if (!ReadInteger(value, seconds) || seconds <= 0) return 0;
            (name == "timeout" ? work.idleTimeout : work.stopTimeout) = seconds;
        } else if (name == "stat") {
            // Any value other than exactly "yes" turns statistics off.
            work.statistics = value == "yes" ? 1 : 0;
        } else {
            return 0;
        }
    }
    // Example: timeout=120 gives 25; timeout=10 gives 3, which is raised to 5.
    work.timerPeriod = work.idleTimeout / 5 + 1;
    if (work.timerPeriod < 5) work.timerPeriod = 5;

    PoolParameters = work;
    // Only as many engine instances as exist can be used.
    EngineInstanceLimit = static_cast<uint32_t>(work.maxChildren) < kEngineInstanceCount
                              ? static_cast<uint32_t>(work.maxChildren)
                              : kEngineInstanceCount;
    PoolReport.minChildren = work.minChildren;
    PoolReport.maxChildren = work.maxChildren;
    PoolReport.maxChildrenCopy = work.maxChildren;
    // Summed in 64 bits so that two large timeouts cannot overflow, then clamped.
    int64_t idlePlusStop = static_cast<int64_t>(work.idleTimeout) + work.stopTimeout;
    PoolReport.idlePlusStop = idlePlusStop > INT32_MAX ? INT32_MAX : static_cast<int32_t>(idlePlusStop);
    return 1;
}
