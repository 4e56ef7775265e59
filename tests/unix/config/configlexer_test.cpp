/*
 * TokenizeConfigLine is checked against a table of lines: a key followed by values separated by
 * commas, blanks or '=', quoting, section headers, the 64-token cap and the flaw it reports
 * through an optional out-parameter. Each row gives a returned count and, when useful, the exact
 * tokens. The last test steps a ConfigLexer through one short stream, one call per token kind.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "unix/config/configlexer.h"

namespace {

using Tokens = std::vector<std::string>;

// A row's tokens are compared only when its count is positive and its token list is not empty. An
// empty list therefore checks the count alone, as in the long Values rows.
struct TokenCase {
    std::string line;
    int count; // -1 for a line that cannot be read
    Tokens tokens;
};

// Builds "Key =" followed by n values with commas between them and none after the last. For
// example, Values(3) is "Key = v1, v2, v3", which splits into n + 1 = 4 tokens.
std::string Values(int n) {
    std::string line = "Key =";
    for (int i = 1; i <= n; ++i) line += " v" + std::to_string(i) + (i < n ? "," : "");
    return line;
}

TEST(TokenizeConfigLine, Table) {
    const TokenCase cases[] = {
        {"Key = a, b\n", 3, {"Key", "a", "b"}},
        {"Key a, b", 3, {"Key", "a", "b"}},
        {"Key\ta b, c d\t\n", 3, {"Key", "a b", "c d"}},
        {"Key=value", 2, {"Key", "value"}},
        {"Key = \"a, b\"", 2, {"Key", "a, b"}},
        {"Key = \"  [x] = y \"\r\n", 2, {"Key", "  [x] = y "}},
        {"Key = x=y", 2, {"Key", "x=y"}},
        {"Key = = x", 2, {"Key", "= x"}},
        {"Key x=y", 2, {"Key", "x=y"}},
        {"Key = v # text", 2, {"Key", "v # text"}},
        {"Key = ,a,,b,", 3, {"Key", "a", "b"}},
        {"Key", 1, {"Key"}},
        {"Key = ", 1, {"Key"}},
        {"Key = \"\"", 2, {"Key", ""}},
        {"\"Quoted Key\" = v", 2, {"Quoted Key", "v"}},
        {"Key = [x]", 2, {"Key", "[x]"}},
        {"[Daemon]", 1, {"[Daemon]"}},
        {"  [ Daemon ]  \r\n", 1, {"[Daemon]"}},
        {"[Daemon", 0, {}},
        {"", 0, {}},
        {"\r\n", 0, {}},
        {" , , ", 0, {}},
        {std::string("Key = a\0b", 9), 2, {"Key", "a"}},
        // A ']' without '[': the line is not read.
        {"]", -1, {}},
        {"Key = a]", -1, {}},
        // An unterminated quote takes the rest of the text but its line end.
        {"Key = \"open, b", 2, {"Key", "open, b"}},
        {"Key = a, \"open, b\r\n", 3, {"Key", "a", "open, b"}},
        {"[\"open]", 0, {}},
        {Values(63), 64, {}},
        // More than 64 tokens: the first 64.
        {Values(64), 64, {}},
    };
    for (const TokenCase& c : cases) {
        Tokens tokens;
        int count = TokenizeConfigLine(c.line, tokens);
        EXPECT_EQ(count, c.count) << "line: " << c.line;
        // Rows with a count of 0 or -1 leave nothing to compare. Rows built by Values leave their
        // lists empty on purpose.
        if (c.count > 0 && !c.tokens.empty()) {
            EXPECT_EQ(tokens, c.tokens) << "line: " << c.line;
        }
    }
}

// Values(63) gives the key plus 63 values, exactly 64 tokens. Nothing is dropped, so the last
// token is v63.
TEST(TokenizeConfigLine, SixtyFourTokensKeepEveryValue) {
    Tokens tokens;
    ASSERT_EQ(TokenizeConfigLine(Values(63), tokens), 64);
    EXPECT_EQ(tokens.front(), "Key");
    EXPECT_EQ(tokens.back(), "v63");
}

// What the reader is told about a line it read only in part.
TEST(TokenizeConfigLine, FlawsAreToldWithTheTokensKept) {
    const struct {
        std::string line;
        int count;
        ConfigLineFlaw flaw;
        std::string last;
    } cases[] = {
        {"Key = a, b\n", 3, ConfigLineFlaw::None, "b"},
        {Values(63), 64, ConfigLineFlaw::None, "v63"},
        {Values(64), 64, ConfigLineFlaw::TooManyTokens, "v63"},
        {Values(69), 64, ConfigLineFlaw::TooManyTokens, "v63"},
        {"Key = \"a, b\n", 2, ConfigLineFlaw::UnclosedQuote, "a, b"},
        {"Key = \"a\", \"b", 3, ConfigLineFlaw::UnclosedQuote, "b"},
        {"Key = \"\"", 2, ConfigLineFlaw::None, ""},
    };
    // The key takes one of the 64 slots. Values(64) and Values(69) both stop at v63 and report
    // TooManyTokens. An unclosed quote still keeps its text as the last token.
    for (const auto& c : cases) {
        Tokens tokens;
        ConfigLineFlaw flaw = ConfigLineFlaw::None;
        ASSERT_EQ(TokenizeConfigLine(c.line, tokens, &flaw), c.count) << c.line;
        EXPECT_EQ(flaw, c.flaw) << c.line;
        EXPECT_EQ(tokens.back(), c.last) << c.line;
    }
}

// NextConfigValueToken('=') is called where "= b" remains, and Text() returns "= b", keeping the
// passed character at the front of the word. After the comma, "\r\n\n" yields a single
// kConfigLineEnd before kConfigEnd.
TEST(ConfigLexer, KindsAndKeptCharacter) {
    std::istringstream in("[a] = b,\r\n\n");
    ConfigLexer lexer(in);
    EXPECT_EQ(lexer.NextConfigToken(), kConfigOpen);
    EXPECT_EQ(lexer.NextConfigToken(), kConfigWord);
    EXPECT_EQ(lexer.Text(), "a");
    EXPECT_EQ(lexer.NextConfigToken(), kConfigClose);
    EXPECT_EQ(lexer.NextConfigValueToken('='), kConfigWord);
    EXPECT_EQ(lexer.Text(), "= b");
    EXPECT_EQ(lexer.NextConfigToken(), kConfigComma);
    EXPECT_EQ(lexer.NextConfigToken(), kConfigLineEnd);
    EXPECT_EQ(lexer.NextConfigToken(), kConfigEnd);
}

} // namespace
