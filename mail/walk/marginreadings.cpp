#include "mail/walk/marginreadings.h"

#include <strings.h>

namespace {

// Where data is past its leading empty lines (CR LF, LF or a lone CR each).
size_t PastEmptyLines(std::string_view data) {
    size_t at = 0;
    while (at < data.size() && (data[at] == '\r' || data[at] == '\n')) ++at;
    return at;
}

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether text starts with a field about the content, in any case.
bool StartsWithContentField(std::string_view text) {
    constexpr std::string_view kContent = "content-";
    return text.size() > kContent.size() && strncasecmp(text.data(), kContent.data(), kContent.size()) == 0;
}

} // namespace

bool BodyAfterEmptyLinesReading(std::string_view block, std::string_view body, bool text,
                                std::vector<EntityReading>& out) {
    const size_t from = PastEmptyLines(body);
    if (from == body.size()) return false;
    const std::string_view rest = body.substr(from);
    // Fields after the empty line ending the part's own join them, as the peer scanner reads them.
    const bool fields = StartsWithContentField(rest);
    if (!fields && (from == 0 || text)) return false;
    std::string reading;
    reading.reserve(block.size() + 2 + rest.size());
    reading.append(block);
    if (!fields) reading += "\r\n";
    reading.append(rest);
    out.push_back({std::move(reading), false,
                   fields ? "its fields read on past an empty line"
                          : "its body read from its first line that is not empty"});
    return true;
}

bool EpilogueFileReading(std::string_view epilogue, std::vector<EntityReading>& out) {
    size_t from = 0;
    while (from < epilogue.size() && IsWhiteSpace(epilogue[from])) ++from;
    if (from == epilogue.size()) return false;
    from = PastEmptyLines(epilogue);
    out.push_back({"Content-Type: application/octet-stream\r\n\r\n" + std::string(epilogue.substr(from)),
                   true, "its epilogue as a file"});
    return true;
}
