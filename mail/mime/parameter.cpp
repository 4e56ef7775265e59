/*
 * Holds one parameter of a field body as an attribute and a value. Parse walks the tokens of the
 * text for the first word, the '=' after it, and the first word or quoted string after that, then
 * hands them to ParseTokens. ParseTokens keeps the attribute and lets ParseValue unquote, unescape
 * and unfold the value. SetAttribute and SetValue mark the tree modified, and Assemble then
 * rebuilds the text as attribute="value" with quotes and backslashes escaped.
 */
#include "mail/mime/parameter.h"

#include <algorithm>

#include "mail/mime/charclass.h"
#include "mail/mime/tokenizer.h"

DwCreationHook<DwParameter> DwParameter::sNewParameterHook = nullptr;

namespace {

void DropTrailingLineEnds(std::string& s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
}

// The contents of a quoted string without its backslash escapes (the quotes already trimmed).
void AssignUnescaped(std::string& out, std::string_view s) {
    if (s.find('\\') == std::string_view::npos) {
        out.assign(s);
        return;
    }
    // Each backslash is dropped and the byte after it kept, so a\"b\\c gives a"b\c; a backslash
    // that ends the string is kept.
    out.clear();
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        out += s[i];
    }
}

// A quoted string's contents: '"' and '\' escaped, CR and LF left out.
void AppendQuotable(std::string& out, const std::string& s) {
    for (char c : s) {
        // CR and LF are dropped, not escaped: the value a"b becomes a\"b, and no line end reaches
        // the assembled text.
        if (c == '\r' || c == '\n') continue;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
}

} // namespace

DwParameter::DwParameter() {
    SetClass(kCidParameter, "DwParameter");
}

DwParameter::DwParameter(const std::string& text, DwMessageComponent* parent)
    : DwMessageComponent(text, parent) {
    SetClass(kCidParameter, "DwParameter");
}

DwParameter::DwParameter(const char* chars, size_t length, DwMessageComponent* parent)
    : DwMessageComponent(chars, length, parent) {
    SetClass(kCidParameter, "DwParameter");
}

DwParameter::DwParameter(const DwParameter& other)
    : DwMessageComponent(other), attribute_(other.attribute_), value_(other.value_) {
    SetClass(kCidParameter, "DwParameter");
}

DwParameter& DwParameter::operator=(const DwParameter& other) {
    if (this != &other) {
        DwMessageComponent::operator=(other);
        attribute_ = other.attribute_;
        value_ = other.value_;
        // Unlike the copy constructor, assignment also trims trailing CR and LF from the copied
        // attribute and value.
        DropTrailingLineEnds(attribute_);
        DropTrailingLineEnds(value_);
    }
    return *this;
}

DwParameter::~DwParameter() = default;

DwMessageComponent* DwParameter::Clone() const {
    return new DwParameter(*this);
}

DwParameter* DwParameter::NewParameter(const std::string& text, DwMessageComponent* parent) {
    return DwCreateNode(sNewParameterHook, text, parent);
}

void DwParameter::SetAttribute(const std::string& attribute) {
    attribute_ = attribute;
    DropTrailingLineEnds(attribute_);
    MarkModified();
}

void DwParameter::SetValue(const std::string& value) {
    value_ = value;
    DropTrailingLineEnds(value_);
    MarkModified();
}

void DwParameter::Parse() {
    SetModified(false);
    attribute_.clear();
    value_.clear();
    const std::string_view text = TextView();
    if (text.empty()) return;
    DwMimeTokenCursor tokens(text);
    int type = tokens.Type();
    while (type != kTokenNull && type != kTokenMimeToken) type = tokens.Next();
    // Without any word the text holds no parameter, and the attribute and value stay empty.
    if (type == kTokenNull) return;
    const std::string_view attribute = tokens.Token();
    type = tokens.Next();
    while (type != kTokenNull && !tokens.Is('=')) type = tokens.Next();
    if (type != kTokenNull) type = tokens.Next();
    while (type != kTokenNull && type != kTokenMimeToken && type != kTokenQuotedString) type = tokens.Next();
    const bool found = type == kTokenMimeToken || type == kTokenQuotedString;
    // A quoted string is passed with its quotes; ParseValue takes them off.
    ParseTokens(attribute, found ? tokens.Token() : std::string_view(), type == kTokenQuotedString);
}

void DwParameter::ParseTokens(std::string_view attribute, std::string_view value, bool quoted) {
    SetModified(false);
    attribute_.assign(attribute);
    DropTrailingLineEnds(attribute_);
    ParseValue(value_, attribute, value, quoted);
}

void DwParameter::ParseValue(std::string& out, std::string_view attribute, std::string_view value,
                             bool quoted) {
    if (quoted && value.size() >= 2) {
        AssignUnescaped(out, value.substr(1, value.size() - 2));
        // A value folded inside its quotes is unfolded, as readers do: the line ends go, the blanks
        // after them stay.
        if (out.find_first_of("\r\n") != std::string::npos)
            out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }),
                      out.end());
    } else {
        out.assign(value);
    }
    // A boundary value wrapped in single quotes, with the attribute compared without case, loses
    // them: 'abc' gives abc, while '' is kept since its size is not above 2.
    if (EqualNoCaseC(attribute.data(), attribute.size(), "boundary", 8) && out.size() > 2 &&
        out.front() == '\'' && out.back() == '\'') {
        out.pop_back();
        out.erase(0, 1);
    }
    DropTrailingLineEnds(out);
}

void DwParameter::Assemble() {
    // An unmodified parameter keeps its parsed text byte for byte; only a changed one is
    // rewritten, always quoted: attribute boundary and value x give boundary="x".
    if (!IsModified()) return;
    std::string text;
    for (char c : attribute_)
        if (c != '\r' && c != '\n') text += c;
    text += "=\"";
    AppendQuotable(text, value_);
    text += '"';
    text_ = std::move(text);
    SetModified(false);
}
