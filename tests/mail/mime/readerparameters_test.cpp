// Parameters, header blocks and transfer-encoding names as mail readers read them: values in a
// charset, values folded inside their quotes, values written loosely, lines that are no fields before
// the empty line, and every name a reader decodes by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/mime/charsetreadings.h"
#include "mail/mime/disposition.h"
#include "mail/mime/entity.h"
#include "mail/mime/enums.h"
#include "mail/mime/mechanism.h"
#include "mail/mime/mediatype.h"
#include "mail/mime/plainparameters.h"

namespace {

using Values = std::vector<std::string>;

// Parses the text as a media-type field body with no parent, and returns every reading the parser
// keeps for the named parameter.
Values ValuesOf(const std::string& text, const char* name) {
    DwMediaType type(text, nullptr);
    type.Parse();
    return type.ParameterValues(name);
}

// Returns the one boundary value the media type settles on, where ValuesOf returns all readings.
std::string BoundaryOf(const std::string& text) {
    DwMediaType type(text, nullptr);
    type.Parse();
    return type.Boundary();
}

// Expected readings are listed in order: each UTF-8 conversion first, then the bytes as they
// stand. A UTF-8 or charset-less value is given only once. UTF-16 without a mark yields two
// conversions, one per byte order, before the raw bytes.
TEST(ReaderParameters, ValuesInACharsetAreConvertedAndReadAsTheyStandToo) {
    const std::string nul(1, '\0');
    const struct {
        const char* what;
        std::string text;
        Values values;
    } cases[] = {
        {"UTF-16 with a byte-order mark",
         "x/y; boundary*=utf-16''%FE%FF%00S%00E%00P",
         {"SEP", "\xFE\xFF" + nul + "S" + nul + "E" + nul + "P"}},
        {"UTF-16LE", "x/y; boundary*=UTF-16LE''S%00E%00P%00", {"SEP", "S" + nul + "E" + nul + "P" + nul}},
        {"UTF-16 without a mark, both byte orders",
         "x/y; boundary*=utf-16''%00S%00E",
         {"SE", "\xE5\x8C\x80\xE4\x94\x80", nul + "S" + nul + "E"}},
        {"pieces joined, then converted",
         "x/y; boundary*0*=utf-16''%FE%FF%00S; boundary*1*=%00E",
         {"SE", "\xFE\xFF" + nul + "S" + nul + "E"}},
        {"Latin-1", "x/y; boundary*=iso-8859-1''caf%E9", {"caf\xC3\xA9", "caf\xE9"}},
        {"UTF-8 as it stands", "x/y; boundary*=utf-8''caf%C3%A9", {"caf\xC3\xA9"}},
        {"a charset not known", "x/y; boundary*=x-none''SEP", {"SEP"}},
        {"no charset", "x/y; boundary*=''SEP", {"SEP"}},
        {"a plain value first",
         "x/y; boundary=A; boundary*=utf-16''%FE%FF%00B",
         {"A", "B", "\xFE\xFF" + nul + "B"}},
    };
    // The whole ordered list must match, not just its first entry.
    for (const auto& c : cases) EXPECT_EQ(ValuesOf(c.text, "boundary"), c.values) << c.what;
    // Boundary() settles on the converted reading, not the raw bytes that contain NULs.
    EXPECT_EQ(BoundaryOf("multipart/mixed; boundary*=utf-16''%FE%FF%00S%00E%00P"), "SEP");
    // Here the mark comes first in the other byte order. Filename() still gives the converted
    // name.
    DwDispositionType disposition("attachment; filename*=utf-16''%FF%FEa%00.%00z%00i%00p%00", nullptr);
    disposition.Parse();
    EXPECT_EQ(disposition.Filename(), "a.zip");
}

TEST(ReaderParameters, ConvertToUtf8) {
    std::string out;
    // Four bytes, two 16-bit units, convert fully to "ab" and return true.
    EXPECT_TRUE(ConvertToUtf8("UTF-16BE", std::string("\0a\0b", 4), out));
    EXPECT_EQ(out, "ab");
    // Cut short: what converted, and false.
    EXPECT_FALSE(ConvertToUtf8("UTF-16BE", std::string("\0a\0", 3), out));
    // The odd trailing byte cannot convert. The first unit's "a" is still written to out, but the
    // call returns false.
    EXPECT_EQ(out, "a");
    EXPECT_FALSE(ConvertToUtf8("x-none", "ab", out));
    // The eight-byte charset name is taken with its embedded NUL, so it is not read as utf-16 and
    // conversion fails.
    EXPECT_FALSE(ConvertToUtf8(std::string("utf-16\0x", 8), "ab", out));
    Values readings;
    // Even a conversion that stops short is appended, as "a", followed by the three raw bytes.
    AppendCharsetReadings("UTF-16BE", std::string("\0a\0", 3), readings);
    EXPECT_EQ(readings, (Values{"a", std::string("\0a\0", 3)}));
}

TEST(ReaderParameters, QuotedValuesFoldedInsideTheQuotesAreUnfolded) {
    // A CR LF inside the quotes is dropped and the blank after it is kept, so "b_1\r\n 2" reads as
    // "b_1 2". A bare LF before a tab folds the same way.
    EXPECT_EQ(BoundaryOf("multipart/mixed; boundary=\"b_1\r\n 2\""), "b_1 2");
    EXPECT_EQ(BoundaryOf("multipart/mixed; boundary=\"b_1\n\t2\""), "b_1\t2");
    EXPECT_EQ(BoundaryOf("multipart/mixed; boundary=\"b_1\r\n 2\"; x=y"), "b_1 2");
    EXPECT_EQ(ValuesOf("x/y; name=\"a\r\n .zip\"", "name"), Values{"a .zip"});
    DwDispositionType disposition("attachment; filename=\"a\r\n\t.zip\"", nullptr);
    disposition.Parse();
    EXPECT_EQ(disposition.Filename(), "a\t.zip");
}

// PlainParameterValues returns the distinct readings that loose readers give, in order. A missing
// parameter, an empty value, or text without a type before the first semicolon gives an empty
// list. The name matches case-insensitively, and "filename" does not count as "name".
TEST(ReaderParameters, LooseValuesAsReadersThatSplitAtSemicolonsReadThem) {
    // An unclosed quote before many semicolons: each one lies inside it.
    const std::string semicolons(200000, ';');
    const struct {
        std::string text;
        Values values;
    } cases[] = {
        {"x/y; name=file\\\".zip", {"file\\\".zip"}},
        {"x/y; name=file\".zip", {"file\".zip"}},
        {"x/y; name=\"file\".zip", {"\"file\".zip", "file"}},
        {"x/y; name=\"file\".zip\"", {"file\".zip", "file"}},
        {"x/y; name=\"a\\\\b\\\"c\"", {"a\\b\"c"}},
        {"x/y; name=\"a\\bc\"", {"a\\bc", "abc"}},
        {"x/y; name=file\".zip; x=1", {"file\".zip; x=1", "file\".zip"}},
        {"x/y; NAME = \"a.zip\" ; filename=b", {"a.zip"}},
        {"x/y; name=<a.zip>", {"a.zip", "<a.zip>"}},
        {"x/y; name=\"a\r\n .zip\"", {"a\r\n .zip", "a .zip"}},
        {"x/y; name=", {}},
        {"x/y; filename=a.zip", {}},
        {"name=a.zip", {}},
        {"x/y; name=\"a;b\"c;d\"; x=1", {"\"a;b\"c", "a;b"}},
        {"x/y; name=\"a\\\";b\"; x=1", {"a\";b"}},
        {"x/y; name=\"a" + semicolons + " b", {"\"a" + semicolons + " b", "a" + semicolons + " b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(PlainParameterValues(c.text, "name"), c.values) << c.text;
}

// When lines that are not fields come before an empty line in the body, the call returns true. Out
// then holds the block, any real fields found among those lines, the empty line and the rest. So
// "XYZ\r\nB: 2\r\n\r\nbody" gives "A: 1\r\nB: 2\r\n\r\nbody". With no such empty line, or one at
// the very start, it returns false and out is not checked.
TEST(ReaderParameters, LinesThatAreNoFieldsBeforeTheEmptyLine) {
    const struct {
        const char* what;
        std::string block;
        std::string body;
        bool differs;
        std::string reading;
    } cases[] = {
        {"one line", "A: 1\r\n", "XYZ\r\n\r\nbody\r\n", true, "A: 1\r\n\r\nbody\r\n"},
        {"a lone =", "A: 1\r\n", "=\r\n\r\nbody", true, "A: 1\r\n\r\nbody"},
        {"a field among them", "A: 1\r\n", "XYZ\r\nB: 2\r\n\r\nbody", true, "A: 1\r\nB: 2\r\n\r\nbody"},
        {"no empty line", "A: 1\r\n", "XYZ\r\nbody\r\n", false, ""},
        {"the body starts with it", "A: 1\r\n", "\r\nbody", false, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(FieldsUpToEmptyLine(c.block, c.body, out), c.differs) << c.what;
        if (c.differs) {
            EXPECT_EQ(out, c.reading) << c.what;
        }
    }
}

// Each name must map to the same code through the string lookup, the word lookup and a parsed
// Content-Transfer-Encoding mechanism. The mechanism text carries a trailing comment that parsing
// must skip.
TEST(ReaderParameters, EveryTransferEncodingNameReadersDecodeByIsKnownEverywhere) {
    const struct {
        const char* name;
        int cte;
    } names[] = {
        {"base64", kCteBase64},       {"quoted-printable", kCteQuotedPrintable},
        {"uue", kCteUuencode},        {"UUE", kCteUuencode},
        {"x-uue", kCteUuencode},      {"uuencode", kCteUuencode},
        {"x-uuencode", kCteUuencode}, {"x-uu", kCteUuencode},
    };
    for (const auto& n : names) {
        EXPECT_EQ(CteStrToEnum(n.name), n.cte) << n.name;
        EXPECT_EQ(CteWordToEnum(n.name), n.cte) << n.name;
        DwMechanism mechanism(std::string(n.name) + " (c)", nullptr);
        mechanism.Parse();
        EXPECT_EQ(mechanism.AsEnum(), n.cte) << n.name;
    }
    // An empty word and "uuex" give kCteNull, while "gzip" gives kCteUnknown, so the two results
    // are distinct outcomes.
    EXPECT_EQ(CteWordToEnum(""), kCteNull);
    EXPECT_EQ(CteWordToEnum("uuex"), kCteNull);
    EXPECT_EQ(CteWordToEnum("gzip"), kCteUnknown);
}

} // namespace
