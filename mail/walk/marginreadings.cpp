#include "mail/walk/marginreadings.h"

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

} // namespace

bool BodyAfterEmptyLinesReading(std::string_view block, std::string_view body,
                                std::vector<EntityReading>& out) {
    if (body.empty() || (body[0] != '\r' && body[0] != '\n')) return false;
    const size_t from = PastEmptyLines(body);
    if (from == body.size()) return false;
    std::string text;
    text.reserve(block.size() + 2 + body.size() - from);
    text.append(block);
    text += "\r\n";
    text.append(body.substr(from));
    out.push_back({std::move(text), false, "its body read from its first line that is not empty"});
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
