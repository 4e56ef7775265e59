#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "body_decode_cases.h"
#include "mail/mime/quotedprintable.h"

namespace {

using namespace std::string_literals;

struct EncodeCase {
    std::string input;
    std::string output;
};

TEST(QpEncodeTest, Table) {
    const std::string letters100(100, 'a');
    const EncodeCase cases[] = {
        {"a b", "a b"},
        {"a \r\nb", "a=20\r\nb"},
        {"a ", "a=20"},
        {"=", "=3D"},
        {".x", "=2Ex"},
        {".", "=2E"},
        {"a\r\n.\r\n", "a\r\n=2E\r\n"},
        {"x.", "x."},
        {"From me", "=46rom me"},
        {"a\r\nFrom me", "a\r\n=46rom me"},
        {"From", "From"},
        {"from me", "from me"},
        {"Fromage", "Fromage"},
        {"tab\there", "tab=09here"},
        {"lone\nLF and lone\rCR", "lone=0ALF and lone=0DCR"},
        {"\r\r\n", "=0D\r\n"},
        {"caf\xe9\x7f\x00"s, "caf=E9=7F=00"},
        {letters100, std::string(73, 'a') + "=\r\n" + std::string(27, 'a')},
        {std::string(73, 'a'), std::string(73, 'a') + "=\r\n"},
        {std::string(73, 'a') + "\r\nb", std::string(73, 'a') + "\r\nb"},
        {std::string(72, 'a') + "=b", std::string(72, 'a') + "=3D=\r\nb"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string out = "old";
        EXPECT_EQ(QpEncode(c.input, out), 0);
        EXPECT_EQ(out, c.output) << c.input;
    }
}

// The encoding rules byte by byte, as simply as they can be written: what QpEncode must give for
// any input, however it goes through it.
std::string QpByTheRules(const std::string& in) {
    auto crLfAt = [&](size_t i) { return i + 1 < in.size() && in[i] == '\r' && in[i + 1] == '\n'; };
    auto escape = [](unsigned char c) {
        const char* hex = "0123456789ABCDEF";
        return std::string{'=', hex[c >> 4], hex[c & 15]};
    };
    std::string out;
    size_t column = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (crLfAt(i)) {
            out += "\r\n";
            ++i;
            column = 0;
        } else if (column == 0 && (c == '.' || in.compare(i, 5, "From ") == 0)) {
            out += escape(c);
            column = 3;
        } else {
            if ((c >= 0x21 && c <= 0x7E && c != '=') || (c == ' ' && i + 1 < in.size() && !crLfAt(i + 1))) {
                out += static_cast<char>(c);
                ++column;
            } else {
                out += escape(c);
                column += 3;
            }
            if (column > 72 && !crLfAt(i + 1)) {
                out += "=\r\n";
                column = 0;
            }
        }
    }
    return out;
}

// Long inputs full of what the rules single out (line ends alone and in pairs, blanks before them,
// full stops and "From " where a line may start, long runs, 8-bit bytes), across the lengths at
// which the encoder works in chunks.
TEST(QpEncodeTest, LongInputsFollowTheRules) {
    const char* const pieces[] = {"\r\n", "\r", "\n", " ",    " \r\n", ".",        "From ",
                                  "F",    "=",  "\t", "\xe9", "word",  "two words"};
    std::mt19937 rng(73);
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const size_t size = 1000 + rng() % 5000;
        while (input.size() < size) {
            if (rng() % 4 == 0) {
                input.append(rng() % 100, static_cast<char>('a' + rng() % 26));
            } else if (round % 3 == 0) {
                input += static_cast<char>(rng());
            } else {
                input += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
            }
        }
        std::string out;
        ASSERT_EQ(QpEncode(input, out), 0);
        ASSERT_EQ(out, QpByTheRules(input)) << round;
    }
}

int PlainQpDecode(const std::string& input, std::string& output, bool collapseCr) {
    return qp_decode::Plain(input, output, collapseCr);
}

TEST(QpDecodeTest, Table) {
    const BodyDecodeCase cases[] = {
        {"escape", "a=3Db", false, "a=b", 0},
        {"escape of an 8-bit byte", "=E9", false, "\xe9", 0},
        {"lower-case digits", "=e9=3d", false, "\xe9=", 0},
        {"soft break", "abc=\r\ndef\r\n", false, "abcdef\r\n", 0},
        {"soft break after trailing blanks", "abc=  \t\r\ndef", false, "abcdef", 0},
        {"bad escape kept", "a=ZZb", false, "a=ZZb", -1},
        {"half an escape", "a=3Zb", false, "a=3Zb", -1},
        {"bytes after a bad escape are read again", "==41", false, "=A", -1},
        {"'=' and one byte at the line end", "ab=C\r\nd", false, "abC\r\nd", -1},
        {"bare LF line end", "x\n", false, "x\n", 0},
        {"bare LF line keeps the CR LF before it", "a\r\n\nb", false, "a\r\n\r\nb", 0},
        {"first line bare LF", "\nb", false, "\r\nb", 0},
        {"trailing blanks dropped", "a \t \r\nb  ", false, "a\r\nb", 0},
        {"leading blanks are data", "  a\r\n", false, "  a\r\n", 0},
        {"no line end at the end", "abc", false, "abc", 0},
        {"NUL is data", "a\0b=3Dc"s, false, "a\0b=c"s, 0},
        {"8-bit bytes copied unchanged", "\xe9\xa0x", false, "\xe9\xa0x", 0},
        {"0xBD is no '='",
         "a\xbd"
         "41",
         false,
         "a\xbd"
         "41",
         0},
        {"0xA0 is no blank to trim", "a\xa0\r\nb", false, "a\xa0\r\nb", 0},
        {"0x8A is no line end",
         "a\x8a"
         "b",
         false,
         "a\x8a"
         "b",
         0},
        {"collapse CR before a line end", "a=0D\r\nb", true, "a\r\nb", 0},
        {"no collapse", "a=0D\r\nb", false, "a\r\r\nb", 0},
        {"collapse raw CRs", "a\r\r\rb", true, "a\rb", 0},
        {"empty", "", false, "", 0},
        {"'=' alone at the end", "ab=", false, "ab", 0},
        {"'=' and one byte at the end", "ab=4", false, "ab4", -1},
        {"blanks after a soft break", std::string(14, 'a') + "= \t\nb", false, std::string(14, 'a') + "b", 0},
        {"'=' and a blank before the line end", std::string(15, 'a') + "=4 \r\nb", false,
         std::string(15, 'a') + "4\r\nb", -1},
        {"trailing blanks of a last line without a line end", "x\r\n" + std::string(30, 'd') + "\t ", false,
         "x\r\n" + std::string(30, 'd'), 0},
        {"blanks before a bad escape's line end", std::string(20, 'a') + " \t=ZZ \r\n", false,
         std::string(20, 'a') + " \t=ZZ\r\n", -1},
        {"an escaped blank is kept before the line end", std::string(17, 'a') + "=20 \r\nb", false,
         std::string(17, 'a') + " \r\nb", 0},
        {"LF after a CR LF soft break", std::string(16, 'a') + "=\r\n\nb", false,
         std::string(16, 'a') + "\r\nb", 0},
        {"LF after an LF soft break", std::string(16, 'a') + "=\n\nb", false, std::string(16, 'a') + "\nb",
         0},
        {"collapse CRs across a block edge", std::string(15, 'a') + "\r=0D\r\r\n" + std::string(20, 'b'),
         true, std::string(15, 'a') + "\r\n" + std::string(20, 'b'), 0},
    };
    ExpectDecodes(QpDecode, cases);
    ExpectDecodes(PlainQpDecode, cases);
}

// The decoder reads sixteen bytes at a time where it can and line by line else: both ways must give
// the same bytes and result for any input. Inputs of the pieces its choices turn on, placed at every
// offset of a block by runs of letters, up to lengths past a few blocks, with and without collapsing.
TEST(QpDecodeTest, BlocksAgreeWithThePlainWay) {
    const std::string pieces[] = {"=",    "=\r\n", "=\n",    "= \r\n", "=\t\n", "=4",  "=4\r\n", "=e9",
                                  "=E9",  "=3D",   "=ZZ",    "=4Z",    " ",     "\t",  "\r",     "\n",
                                  "\r\n", " \r\n", "\r\r\n", "\xe9",   "==41",  "=\r", "= ",     "\0"s};
    std::mt19937 rng(45);
    for (int round = 0; round < 20000; ++round) {
        std::string input;
        const size_t size = rng() % (round % 10 == 0 ? 400 : 60);
        while (input.size() < size) {
            if (rng() % 3 == 0)
                input.append(rng() % 40, static_cast<char>('a' + rng() % 10));
            else
                input += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        }
        for (const bool collapseCr : {false, true}) {
            std::string blocks = "old", plain = "old";
            const int blocksResult = QpDecode(input, blocks, collapseCr);
            const int plainResult = qp_decode::Plain(input, plain, collapseCr);
            ASSERT_EQ(blocks, plain) << round << " " << collapseCr;
            ASSERT_EQ(blocksResult, plainResult) << round << " " << collapseCr;
        }
    }
}

// The decoding rules line by line and byte by byte, as simply as they can be written: what QpDecode
// must give for any input, however it goes through it. A line is cut at its LF; blanks, CR and LF at
// its end are dropped; an '=' that then ends it is a soft line break (no line end written); "=x" at
// its end gives x (an error); an '=' before two hex digits is their byte; any other '=' is kept (an
// error) and what follows it read as usual. A line end is CR LF where the last line end met in the
// input was, else LF. With collapseCr, a CR is not written after a CR.
int QpDecodeByTheRules(const std::string& in, std::string& out, bool collapseCr) {
    out.clear();
    int error = 0;
    bool crLf = true;
    const auto put = [&](char c) {
        if (!(collapseCr && c == '\r' && !out.empty() && out.back() == '\r')) out += c;
    };
    const auto hex = [](char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (size_t start = 0; start < in.size();) {
        const size_t lf = in.find('\n', start);
        const size_t lineEnd = lf == std::string::npos ? in.size() : lf;
        if (lf != std::string::npos && lineEnd != start) crLf = in[lineEnd - 1] == '\r';
        size_t trimmed = lineEnd;
        const auto blank = [](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; };
        while (trimmed > start && blank(in[trimmed - 1])) --trimmed;
        bool soft = false;
        for (size_t i = start; i < trimmed;) {
            if (in[i] != '=') {
                put(in[i++]);
            } else if (i + 1 == trimmed) {
                soft = true;
                break;
            } else if (i + 2 == trimmed) {
                error = 1;
                put(in[i + 1]);
                break;
            } else if (hex(in[i + 1]) && hex(in[i + 2])) {
                put(static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16)));
                i += 3;
            } else {
                error = 1;
                put(in[i++]);
            }
        }
        if (lf != std::string::npos && !soft) {
            if (crLf) put('\r');
            put('\n');
        }
        start = lf == std::string::npos ? in.size() : lf + 1;
    }
    return error ? -1 : 0;
}

// Long inputs full of what the rules single out (escapes whole, cut short or bad, '=' before blanks
// and line ends, blanks and CRs before line ends, bare LF lines, 8-bit bytes, NUL), in runs of every
// length across the sixteen-byte steps of the decoder, with and without collapseCr.
TEST(QpDecodeTest, LongInputsFollowTheRules) {
    const std::string pieces[] = {"=",   "=4",  "=41",  "=e9",  "=3D", "==",   "=\r\n", "= \r\n",
                                  "=\n", " ",   "\t",   "\r",   "\n",  "\r\n", " \r\n", "=0D",
                                  "=20", "=\t", "\xe9", "\xbd", "=Z",  "=4 ",  "=\r",   std::string(1, '\0')};
    std::mt19937 rng(2045);
    for (int round = 0; round < 2000; ++round) {
        std::string input;
        const size_t size = round < 1000 ? rng() % 64 : 100 + rng() % 6000;
        while (input.size() < size) {
            if (rng() % 3 == 0)
                input.append(rng() % 40, static_cast<char>('a' + rng() % 26));
            else
                input += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        }
        for (const bool collapseCr : {false, true}) {
            std::string expected, out = "old";
            const int expectedResult = QpDecodeByTheRules(input, expected, collapseCr);
            ASSERT_EQ(expectedResult, QpDecode(input, out, collapseCr)) << round;
            ASSERT_EQ(expected, out) << round << " collapse " << collapseCr;
        }
    }
}

} // namespace
