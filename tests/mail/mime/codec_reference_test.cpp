// Our codecs against expected values that Python's base64, binascii, quopri and email modules
// gave for the same inputs (codec_fixtures.inc, written by make_codec_fixtures.py).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "mail/mime/base64.h"
#include "mail/mime/decodewords.h"
#include "mail/mime/qcodec.h"
#include "mail/mime/quotedprintable.h"
#include "mail/mime/uuencode.h"

namespace {

// Holds a fixture as a pointer and an explicit length, so inputs may contain NUL bytes. str()
// copies exactly size bytes, embedded NULs included, rather than stopping at the first one.
struct FixtureBytes {
    const char* data;
    size_t size;
    std::string str() const { return std::string(data, size); }
};

#include "codec_fixtures.inc"

// Removes every CR, so the decoder is also checked on the same text with LF-only line ends.
std::string WithoutCr(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out += c;
    return out;
}

// Each fixture row is {raw bytes, the encoding as one unbroken word, the encoding broken into
// lines}. Decoding is checked on the lined form with and without CRs, and on the one-word form.
TEST(CodecReferenceTest, Base64) {
    for (const auto& c : kBase64Cases) {
        const std::string raw = c[0].str();
        std::string out;
        EXPECT_EQ(Base64EncodeWord(raw, out), 0);
        EXPECT_EQ(out, c[1].str()) << raw.size();
        // Python ends the lines alike; an input of whole lines gets one more empty line here.
        EXPECT_EQ(Base64Encode(raw, out), 0);
        // 57 raw bytes encode to 76 characters, one full line. So at 57 or 114 bytes the expected
        // text gains a CR LF. Size 0 also gives 0 % 57 == 0, so empty input is expected to encode
        // to a single CR LF.
        EXPECT_EQ(out, c[2].str() + (raw.size() % 57 == 0 ? "\r\n" : "")) << raw.size();
        EXPECT_EQ(Base64Decode(c[2].str(), out, false), 0);
        EXPECT_EQ(out, raw) << raw.size();
        EXPECT_EQ(Base64Decode(WithoutCr(c[2].str()), out, false), 0);
        EXPECT_EQ(out, raw) << raw.size();
        EXPECT_EQ(Base64Decode(c[1].str(), out, false), 0);
        EXPECT_EQ(out, raw) << raw.size();
    }
}

TEST(CodecReferenceTest, QuotedPrintable) {
    for (const auto& c : kQpDecodeCases) {
        std::string out;
        EXPECT_EQ(QpDecode(c[0].str(), out, false), 0) << c[0].str();
        EXPECT_EQ(out, c[1].str()) << c[0].str();
    }
    // Foreign rows hold the columns the other way round: c[1] is the encoded text and c[0] the
    // bytes it must decode to.
    for (const auto& c : kQpForeignCases) {
        std::string out;
        EXPECT_EQ(QpDecode(c[1].str(), out, false), 0) << c[1].str();
        EXPECT_EQ(out, c[0].str()) << c[1].str();
    }
}

// Python says nothing of a bad escape: only the bytes are compared, for both ways of decoding.
TEST(CodecReferenceTest, QuotedPrintableEdges) {
    for (const auto& c : kQpEdgeCases) {
        std::string out;
        // The return value is ignored here. QpDecode and the line-by-line qp_decode::Plain must
        // still produce the same bytes.
        QpDecode(c[0].str(), out, false);
        EXPECT_EQ(out, c[1].str()) << c[0].str();
        qp_decode::Plain(c[0].str(), out, false);
        EXPECT_EQ(out, c[1].str()) << c[0].str();
    }
}

TEST(CodecReferenceTest, Q) {
    for (const auto& c : kQDecodeCases) {
        std::string out;
        EXPECT_EQ(QDecode(c[0].str(), out), 0) << c[0].str();
        EXPECT_EQ(out, c[1].str()) << c[0].str();
    }
    for (const auto& c : kQForeignCases) {
        std::string out;
        EXPECT_EQ(QDecode(c[1].str(), out), 0) << c[1].str();
        EXPECT_EQ(out, c[0].str()) << c[1].str();
    }
}

TEST(CodecReferenceTest, Uuencode) {
    for (const auto& c : kUuCases) {
        const std::string raw = c[0].str();
        const std::string name = c[1].str();
        std::string out;
        // UuEncode reports success as true, unlike the other encoders, which return 0.
        EXPECT_TRUE(UuEncode(raw, out, name.c_str()));
        EXPECT_EQ(out, c[2].str()) << name;
        DwUuencode uu;
        // Decodes the reference text back into the raw bytes, and also reads the name and mode
        // from its begin line. The mode is expected to be 0644 for every row.
        uu.SetEncodedData(c[2].str());
        EXPECT_EQ(uu.Decode(false), 0) << name;
        EXPECT_EQ(uu.RawData(), raw) << name;
        EXPECT_EQ(uu.TargetName(), name);
        EXPECT_EQ(uu.TargetMode(), 0644);
    }
}

TEST(CodecReferenceTest, EncodedWordsIntoKoi8) {
    for (const auto& c : kDecodeWordsKoi8Cases) {
        // DecodeEncodedWords works in place on a NUL-terminated buffer, so the fixture is copied
        // and terminated. The result is read back only up to the first NUL.
        std::vector<char> text(c[0].data, c[0].data + c[0].size);
        text.push_back('\0');
        DecodeEncodedWords(text.data(), "koi8-r");
        EXPECT_EQ(std::string(text.data()), c[1].str()) << c[0].str();
    }
}

} // namespace
