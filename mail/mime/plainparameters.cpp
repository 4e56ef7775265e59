/*
 * Reads a field body's parameters the way readers that cut the field at its semicolons do, apart
 * from the tokenizer. PlainParameterTexts finds the raw value texts of one parameter, the two
 * Unquoted functions take each text as Python's email and GMime do, and PlainParameterValues
 * gathers their results without repeats.
 */
#include "mail/mime/plainparameters.h"

#include <algorithm>

#include "mail/mime/charclass.h"

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Stripped(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::string_view();
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Whether the byte at i of text is a double quote that no backslash after start precedes: an odd number
// of them from start on puts a ';' after them inside quotes.
bool IsBareQuote(std::string_view text, size_t start, size_t i) {
    // Only the byte just before is looked at, inside quotes or out, and a quote at start never
    // counts as escaped.
    return text[i] == '"' && !(i > start && text[i - 1] == '\\');
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && EqualNoCaseC(a.data(), a.size(), b.data(), b.size());
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search goes on after the inserted text, so a replacement is never matched again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void DropLineEnds(std::string& text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
               text.end());
}

} // namespace

std::vector<std::string_view> PlainParameterTexts(std::string_view fieldBody, std::string_view name) {
    std::vector<std::string_view> texts;
    size_t at = 0;
    bool first = true;
    for (;;) {
        size_t end = fieldBody.find(';', at);
        // The quotes are counted once, on from where the last ';' was looked at.
        size_t counted = at;
        bool inQuotes = false;
        // A ';' inside quotes stays in the piece: b="x;y"; c=1 is cut only at the ';' after the
        // closing quote. A quote never closed makes the rest of the field one piece, and a ';'
        // right at at leaves an empty piece, as between ";;".
        while (end != std::string_view::npos && end > at) {
            for (; counted < end; ++counted)
                if (IsBareQuote(fieldBody, at, counted)) inQuotes = !inQuotes;
            if (!inQuotes) break;
            end = fieldBody.find(';', end + 1);
        }
        const std::string_view piece = fieldBody.substr(at, end == std::string_view::npos ? end : end - at);
        const size_t equals = piece.find('=');
        // The attribute is what precedes the first '=', so in "a=b=c" the value text is "b=c".
        if (!first && equals != std::string_view::npos &&
            SameNameNoCase(Stripped(piece.substr(0, equals)), name))
            texts.push_back(Stripped(piece.substr(equals + 1)));
        first = false;
        if (end == std::string_view::npos) return texts;
        at = end + 1;
    }
}

std::string UnquotedLikePython(std::string_view text) {
    if (text.size() > 1 && text.front() == '"' && text.back() == '"')
        return ReplaceAll(ReplaceAll(std::string(text.substr(1, text.size() - 2)), "\\\\", "\\"), "\\\"",
                          "\"");
    if (text.size() > 1 && text.front() == '<' && text.back() == '>')
        return std::string(text.substr(1, text.size() - 2));
    return std::string(text);
}

std::string UnquotedLikeGmime(std::string_view text) {
    std::string value;
    if (!text.empty() && text.front() == '"') {
        // A backslash takes the next byte as it is; without a closing quote the value runs to the
        // end of the text.
        for (size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
            value += text[i];
        }
    } else {
        // An unquoted text with a quoted ';' in it, such as a"x;y", is cut at that ';' to a"x.
        value.assign(Stripped(text.substr(0, text.find(';'))));
    }
    DropLineEnds(value);
    return value;
}

std::vector<std::string> PlainParameterValues(std::string_view fieldBody, std::string_view name) {
    std::vector<std::string> values;
    const auto add = [&values](std::string value) {
        // Empty values and ones already found are skipped, so the values keep the order they first
        // appear in.
        if (!value.empty() && std::find(values.begin(), values.end(), value) == values.end())
            values.push_back(std::move(value));
    };
    for (std::string_view text : PlainParameterTexts(fieldBody, name)) {
        add(UnquotedLikePython(text));
        add(UnquotedLikeGmime(text));
    }
    return values;
}
