#include "mail/mime/charsetreadings.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

#include "mail/mime/charclass.h"

namespace {

// Longer charset names are no names iconv knows.
constexpr size_t kMaxCharsetName = 64;

std::string LowerName(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(CToLower(static_cast<unsigned char>(c)));
    return lower;
}

// Charsets whose bytes are UTF-8 as they stand.
bool IsUtf8Name(const std::string& lower) {
    return lower.empty() || lower == "utf-8" || lower == "utf8" || lower == "us-ascii" || lower == "ascii";
}

bool PushNew(std::vector<std::string>& out, std::string value) {
    if (std::find(out.begin(), out.end(), value) != out.end()) return false;
    out.push_back(std::move(value));
    return true;
}

// The byte orders a value in a Unicode form without a byte-order mark may be read in: the form named
// for big-endian first (what the C library assumes), then little-endian (what some readers assume).
// Empty for other charsets and for a value that starts with a mark.
std::vector<const char*> ByteOrderGuesses(const std::string& lower, std::string_view bytes) {
    const auto starts = [&bytes](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (lower == "utf-16" || lower == "utf16" || lower == "ucs-2" || lower == "ucs2" || lower == "unicode") {
        if (starts("\xFE\xFF") || starts("\xFF\xFE")) return {};
        return {"UTF-16BE", "UTF-16LE"};
    }
    if (lower == "utf-32" || lower == "utf32" || lower == "ucs-4" || lower == "ucs4") {
        if (starts(std::string_view("\0\0\xFE\xFF", 4)) || starts(std::string_view("\xFF\xFE\0\0", 4)))
            return {};
        return {"UTF-32BE", "UTF-32LE"};
    }
    return {};
}

} // namespace

bool ConvertToUtf8(std::string_view charset, std::string_view bytes, std::string& out) {
    out.clear();
    const std::string lower = LowerName(charset);
    if (IsUtf8Name(lower)) {
        out.assign(bytes);
        return true;
    }
    if (lower.size() > kMaxCharsetName || lower.find('\0') != std::string::npos) return false;
    iconv_t cd = iconv_open("UTF-8", lower.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in(bytes);
    char* inAt = in.data();
    size_t inLeft = in.size();
    bool whole = true;
    char buffer[1024];
    while (inLeft > 0) {
        char* outAt = buffer;
        size_t outLeft = sizeof buffer;
        const size_t done = iconv(cd, &inAt, &inLeft, &outAt, &outLeft);
        out.append(buffer, static_cast<size_t>(outAt - buffer));
        if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // A byte that is not in the charset, or a sequence cut short: left out.
        whole = false;
        ++inAt;
        --inLeft;
    }
    char* outAt = buffer;
    size_t outLeft = sizeof buffer;
    if (iconv(cd, nullptr, nullptr, &outAt, &outLeft) == static_cast<size_t>(-1)) whole = false;
    out.append(buffer, static_cast<size_t>(outAt - buffer));
    iconv_close(cd);
    return whole;
}

void AppendCharsetReadings(std::string_view charset, const std::string& bytes,
                           std::vector<std::string>& out) {
    const std::string lower = LowerName(charset);
    // Most values have no charset, or one that reads their bytes as they stand.
    if (IsUtf8Name(lower)) {
        PushNew(out, bytes);
        return;
    }
    std::string converted;
    const std::vector<const char*> guesses = ByteOrderGuesses(lower, bytes);
    if (guesses.empty()) {
        ConvertToUtf8(lower, bytes, converted);
        if (!converted.empty()) PushNew(out, converted);
    }
    for (const char* guess : guesses) {
        ConvertToUtf8(guess, bytes, converted);
        if (!converted.empty()) PushNew(out, converted);
    }
    PushNew(out, bytes);
}
