/*
 * Splits configuration text into tokens. ConfigLexer reads characters from an istream, treating a
 * NUL byte as the end, and hands out brackets, '=', ',', runs of line ends and words, plain or
 * quoted. TokenizeConfigLine drives it to the end of the stream. The first word is the key, read
 * up to a blank, and an optional '=' after it is skipped. Later words are values in which '=' is
 * ordinary text, and a bracketed word becomes one token such as "[sec]".
 */
#include "unix/config/configlexer.h"

#include <sstream>

namespace {

// Differs from eof and from every unsigned char value, so no character is kept.
constexpr int kNoKeep = -2;

bool IsLineEnd(int c) {
    return c == '\r' || c == '\n';
}

bool IsBlank(int c) {
    return c == ' ' || c == '\t';
}

} // namespace

int ConfigLexer::Peek() {
    int c = in_.peek();
    // A NUL byte ends the text like the end of the stream.
    return c == 0 ? std::char_traits<char>::eof() : c;
}

int ConfigLexer::Get() {
    int c = Peek();
    if (c != std::char_traits<char>::eof()) in_.get();
    return c;
}

void ConfigLexer::SkipBlanks() {
    while (IsBlank(Peek())) Get();
}

void ConfigLexer::SkipLineEnds() {
    while (IsLineEnd(Peek())) Get();
}

void ConfigLexer::SkipOptionalEquals() {
    SkipBlanks();
    if (Peek() == '=') Get();
}

int ConfigLexer::NextConfigToken() {
    return Next(kNoKeep, false);
}

int ConfigLexer::NextConfigKeyToken() {
    return Next(kNoKeep, true);
}

int ConfigLexer::NextConfigValueToken(char keep) {
    // Cast through unsigned char so that a byte above 127 compares equal to what Peek returns.
    return Next(static_cast<unsigned char>(keep), false);
}

int ConfigLexer::Next(int keep, bool stopAtBlank) {
    const int eof = std::char_traits<char>::eof();
    unterminated_ = false;
    SkipBlanks();
    int c = Peek();
    if (c == eof) return kConfigEnd;
    // The keep character is not punctuation: it falls through to be read as word text.
    if (c != keep) {
        switch (c) {
        case '[':
            Get();
            return kConfigOpen;
        case ']':
            Get();
            return kConfigClose;
        case '=':
            Get();
            return kConfigEquals;
        case ',':
            Get();
            return kConfigComma;
        default:
            break;
        }
    }
    if (IsLineEnd(c)) {
        SkipLineEnds();
        return kConfigLineEnd;
    }
    text_.clear();
    // A quoted word runs to the next quote, with blanks, brackets, commas and line ends included;
    // there is no escape.
    if (c == '"') {
        Get();
        for (;;) {
            int d = Get();
            if (d == eof) {
                // The line end it ran over is not part of the value.
                while (!text_.empty() && IsLineEnd(static_cast<unsigned char>(text_.back())))
                    text_.pop_back();
                unterminated_ = true;
                break;
            }
            if (d == '"') {
                // Line ends right after the closing quote are consumed; blanks stay for the next
                // call.
                SkipLineEnds();
                break;
            }
            text_.push_back(static_cast<char>(d));
        }
        return kConfigWord;
    }
    // A plain word ends at a line end, at punctuation other than keep, or at a blank when
    // stopAtBlank is set; trailing blanks are then dropped, so "a b  " read as a value gives "a
    // b".
    for (;;) {
        int d = Peek();
        if (d == eof || IsLineEnd(d)) break;
        if (d != keep && (d == '[' || d == ']' || d == '=' || d == ',')) break;
        if (stopAtBlank && IsBlank(d)) break;
        text_.push_back(static_cast<char>(Get()));
    }
    while (!text_.empty() && IsBlank(static_cast<unsigned char>(text_.back()))) text_.pop_back();
    SkipLineEnds();
    return kConfigWord;
}

int TokenizeConfigLine(std::istream& in, std::vector<std::string>& tokens, ConfigLineFlaw* flaw) {
    tokens.clear();
    if (flaw) *flaw = ConfigLineFlaw::None;
    // Keeps only the first flaw seen on the line.
    auto note = [flaw](ConfigLineFlaw what) {
        if (flaw && *flaw == ConfigLineFlaw::None) *flaw = what;
    };
    ConfigLexer lexer(in);
    bool values = false;
    bool inBracket = false;
    std::string bracket;

    for (;;) {
        int kind;
        if (values)
            kind = lexer.NextConfigValueToken('=');
        else if (tokens.empty() && !inBracket)
            kind = lexer.NextConfigKeyToken();
        else
            kind = lexer.NextConfigToken();
        if (lexer.Unterminated()) note(ConfigLineFlaw::UnclosedQuote);

        if (kind == kConfigClose || (kind == kConfigWord && !inBracket)) {
            // What follows the last token kept is not read.
            if (tokens.size() >= static_cast<size_t>(kMaxConfigTokens)) {
                note(ConfigLineFlaw::TooManyTokens);
                return kMaxConfigTokens;
            }
        }
        switch (kind) {
        case kConfigOpen:
            inBracket = true;
            bracket.clear();
            break;
        case kConfigClose:
            // A ']' without a '[' ends the line at once with -1.
            if (!inBracket) return -1;
            inBracket = false;
            tokens.push_back("[" + bracket + "]");
            break;
        case kConfigEquals:
            values = true;
            break;
        case kConfigWord:
            if (inBracket) {
                // Only the last word of a bracket is kept: "[a,b]" gives "[b]".
                bracket = lexer.Text();
                break;
            }
            tokens.push_back(lexer.Text());
            if (!values && tokens.size() == 1) {
                // The key: an '=' after it is optional, every later one is
                // part of a value.
                lexer.SkipOptionalEquals();
                values = true;
            }
            break;
        case kConfigEnd:
            return static_cast<int>(tokens.size());
        default:
            break; // commas and line ends only separate
        }
    }
}

int TokenizeConfigLine(const std::string& line, std::vector<std::string>& tokens, ConfigLineFlaw* flaw) {
    std::istringstream in(line);
    return TokenizeConfigLine(in, tokens, flaw);
}
