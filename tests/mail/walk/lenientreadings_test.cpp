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

} // namespace
