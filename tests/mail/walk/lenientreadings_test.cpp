// Mail whose attachment a lenient decoder still finds (lenient/cases.txt, made by
// lenient/make_cases.py): encoding names close to a real one, base64 that no encoding declares,
// uuencoded, yEnc and BinHex files where the tree has no file, a second encoding named in the field, a
// body or fields after an empty line, a file as a multipart's epilogue; each at the top, inside a
// multipart and inside a forwarded message, beside a clean control of the same shape. Scanned through
// ScanMailFile with the stand-in engine; ClamAV's verdict on the same bytes is in
// lenient/reference.txt (made once).

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/sha256digest.h"
#include "tests/mail/walk/walk_fixture.h"

namespace {

const std::string kLenient = std::string(TARVO_SOURCE_DIR) + "/tests/mail/walk/lenient/";

struct LenientCase {
    std::string name;
    std::string position;
    std::string expect;
    std::string text;
};

std::vector<LenientCase> ReadCases() {
    std::ifstream in(kLenient + "cases.txt", std::ios::binary);
    std::vector<LenientCase> cases;
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 4, "=== ") == 0) {
            if (!cases.empty() && !cases.back().text.empty()) cases.back().text.pop_back();
            std::istringstream words(line.substr(4));
            LenientCase c;
            words >> c.name >> c.position >> c.expect;
            cases.push_back(c);
        } else if (!cases.empty()) {
            cases.back().text += line + "\n";
        }
    }
    if (!cases.empty() && !cases.back().text.empty()) cases.back().text.pop_back();
    return cases;
}

// reference.txt by "name position": the digest of the message and ClamAV's verdict.
std::map<std::string, std::pair<std::string, std::string>> ReadReference() {
    std::ifstream in(kLenient + "reference.txt", std::ios::binary);
    std::map<std::string, std::pair<std::string, std::string>> reference;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, position, digest, verdict;
        words >> name >> position >> digest >> verdict;
        reference[name + " " + position] = {digest, verdict.substr(verdict.find('=') + 1)};
    }
    return reference;
}

std::string Hex(const Sha256Value& digest) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) hex += std::string{kHex[byte >> 4], kHex[byte & 15]};
    return hex;
}

class LenientReadingsTest : public MailWalkTest {};

// What ClamAV finds, the walk finds; a clean control is answered clean and never rewritten, even with
// every action asked for; an infected one is reported and the message left as it came.
TEST_F(LenientReadingsTest, WhatALenientDecoderFindsIsFoundAndControlsStayClean) {
    const auto reference = ReadReference();
    const std::vector<LenientCase> cases = ReadCases();
    ASSERT_GE(cases.size(), 150u);
    for (const LenientCase& c : cases) {
        const std::string what = c.name + " at " + c.position;
        const auto row = reference.find(c.name + " " + c.position);
        ASSERT_NE(row, reference.end()) << what << ": make_cases.py --clamav was not run";
        ASSERT_EQ(row->second.first, Hex(Sha256Digest(c.text.data(), c.text.size()))) << what;
        const bool clamavFinds = row->second.second == "found";
        if (clamavFinds) {
            EXPECT_EQ("found", c.expect) << what;
        }
        if (c.expect == "clean") {
            EXPECT_FALSE(clamavFinds) << what;
        }

        ASSERT_TRUE(dir.Write("mail", c.text));
        // Clean mail is asked for every action: none may change it.
        const WalkRun run =
            ScanPath(dir / "mail", c.expect == "clean" ? kWantFound | kWantCure | kWantDelete : kWantFound);
        if (c.expect == "found") {
            EXPECT_EQ(0x20u, run.word) << what << std::hex << " word 0x" << run.word << "\n" << run.log;
            EXPECT_EQ(1u, run.found.size()) << what << "\n" << run.log;
            EXPECT_NE(std::string::npos,
                      run.found.empty() ? std::string::npos : run.found[0].find("EICAR-Test-File"))
                << what;
            EXPECT_NE(std::string::npos, run.log.find("infected with EICAR-Test-File")) << what << "\n"
                                                                                        << run.log;
        } else {
            EXPECT_EQ(0x100000u, run.word) << what << std::hex << " word 0x" << run.word << "\n" << run.log;
            EXPECT_TRUE(run.found.empty()) << what;
        }
        EXPECT_EQ(c.text, ReadWholeFile(dir / "mail")) << what;
        EXPECT_EQ(0, run.left.memoryFiles) << what;
        EXPECT_EQ(0, run.left.settingsChanged) << what;
    }
}

// yEnc lines of data: each byte moved by 42, the bytes that would end or break a line escaped.
std::string YencFile(const std::string& data, int number) {
    std::string text = "=ybegin line=128 size=" + std::to_string(data.size()) + " name=f" +
                       std::to_string(number) + ".txt\r\n";
    for (const char c : data) {
        const unsigned char e = static_cast<unsigned char>(static_cast<unsigned char>(c) + 42);
        if (e == 0 || e == '\n' || e == '\r' || e == '=')
            text += std::string{'=', static_cast<char>(e + 64)};
        else
            text += static_cast<char>(e);
    }
    return text + "\r\n=yend size=" + std::to_string(data.size()) + "\r\n";
}

// A BinHex text of fork as the data fork, declared long declared bytes (fork's size by default).
std::string BinHexText(const std::string& fork, size_t declared = std::string::npos) {
    if (declared == std::string::npos) declared = fork.size();
    std::string file = std::string{1, 'f', 0} + "TEXTttxt" + std::string(2, '\0');
    for (int shift = 24; shift >= 0; shift -= 8) file += static_cast<char>(declared >> shift & 0xFF);
    file += std::string(4 + 2, '\0') + fork;
    static const char kSymbols[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
    std::string text = "(This file must be converted with BinHex 4.0)\r\n\r\n:";
    uint32_t bits = 0;
    int count = 0;
    for (const char c : file) {
        bits = bits << 8 | static_cast<unsigned char>(c);
        count += 8;
        while (count >= 6) {
            count -= 6;
            text += kSymbols[bits >> count & 63];
            if (text.size() % 66 == 0) text += "\r\n";
        }
    }
    if (count > 0) text += kSymbols[bits << (6 - count) & 63];
    return text + ":\r\n";
}

std::string MailWith(const std::string& type, const std::string& body) {
    return "From: a@example.org\r\nSubject: files\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
           "boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nsee the files\r\n--B\r\n"
           "Content-Type: " +
           type + "\r\n\r\n" + body + "\r\n--B--\r\n";
}

struct CutCase {
    const char* name;
    std::string mail;
    uint32_t word;
};

// Files a lenient decoder finds that the walk does not read whole (more than it looks for, a BinHex
// file cut short or with runs past the bound) leave the message not wholly examined; whole ones clean.
TEST_F(LenientReadingsTest, FilesNotReadWholeAreNotExamined) {
    std::string eightFiles, nineFiles;
    for (int i = 0; i < 9; ++i) {
        const std::string file = YencFile("clean text of file " + std::to_string(i) + "\r\n", i);
        if (i < 8) eightFiles += file;
        nineFiles += file;
    }
    std::string runs = "A";
    for (int i = 0; i < 400; ++i) runs += "\x90\xff";
    const std::string binhex = "application/mac-binhex40";
    const std::vector<CutCase> cases = {
        {"eight yEnc files", MailWith("application/octet-stream", eightFiles), 0x100000u},
        {"nine yEnc files", MailWith("application/octet-stream", nineFiles), 0x100001u},
        {"whole BinHex file", MailWith(binhex, BinHexText("clean text in a file\r\n")), 0x100000u},
        {"BinHex file shorter than it says", MailWith(binhex, BinHexText("clean text in a file\r\n", 5000)),
         0x100001u},
        {"BinHex runs past the bound", MailWith(binhex, BinHexText(runs, 1 + 400 * 254)), 0x100001u},
    };
    for (const CutCase& c : cases) {
        ASSERT_TRUE(dir.Write("mail", c.mail));
        const WalkRun run = ScanPath(dir / "mail", kWantFound);
        EXPECT_EQ(c.word, run.word) << c.name << std::hex << " word 0x" << run.word << "\n" << run.log;
        EXPECT_TRUE(run.found.empty()) << c.name;
        if (c.word != 0x100000u) {
            EXPECT_NE(std::string::npos, run.log.find("read too many ways")) << c.name << "\n" << run.log;
        }
        EXPECT_EQ(c.mail, ReadWholeFile(dir / "mail")) << c.name;
    }
}

// A large text with messages forwarded inline, each from its "Content-Type:" line on, is read within
// the walk's bounds and answered clean.
TEST_F(LenientReadingsTest, LargeTextWithInlineForwardsIsClean) {
    std::string text;
    for (int forward = 0; forward < 5; ++forward) {
        for (int line = 0; line < 700; ++line)
            text += "line " + std::to_string(line) + " of a long and ordinary letter, nothing in it\r\n";
        text += "\r\n-------- Forwarded message --------\r\nContent-Type: text/plain; charset=utf-8\r\n"
                "Subject: forwarded " +
                std::to_string(forward) + "\r\n\r\n";
    }
    text += "the end\r\n";
    const std::string mail = "From: a@example.org\r\nSubject: fwd\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: text/plain\r\n\r\n" +
                             text;
    ASSERT_GT(mail.size(), 100000u);
    ASSERT_TRUE(dir.Write("mail", mail));
    const WalkRun run = ScanPath(dir / "mail", kWantFound);
    EXPECT_EQ(0x100000u, run.word) << std::hex << " word 0x" << run.word << "\n" << run.log;
    EXPECT_EQ(mail, ReadWholeFile(dir / "mail"));
}

} // namespace
