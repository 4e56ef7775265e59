// Mail that mail readers decode in more than one way (readers/cases.txt and readers/cases-*.txt),
// scanned through ScanMailFile with the stand-in engine: each answer next to what Python's email
// package and GMime 3 decode from the same bytes, and ClamAV's verdict where it was taken
// (readers/reference.txt and reference-*.txt, made once by readers/make_reference.py).

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/sha256digest.h"
#include "mail/mime/base64.h"
#include "mail/mime/body.h"
#include "mail/mime/bodypart.h"
#include "mail/mime/headers.h"
#include "mail/mime/mechanism.h"
#include "mail/mime/mediatype.h"
#include "mail/mime/message.h"
#include "mail/walk/mailwalk.h"
#include "mail/walk/readings.h"
#include "mail/walk/walkparts.h"
#include "tests/mail/walk/walk_fixture.h"

namespace {

// Folder that holds the case and reference files. It ends in a slash, so a file name can be
// appended directly.
const std::string kReaders = std::string(TARVO_SOURCE_DIR) + "/tests/mail/walk/readers/";

// One "=== name" block of a case file. positions lists the wrappings handed to Wrap. expect is
// compared with CheckCase's answer: "found", "marked" or "clean". log is an optional substring the
// scan log must contain. shape names the reader whose tree leaves must match ours. When nest is
// nonzero, Nest replaces the positions' wrapping. text is the raw body, still holding its
// placeholders.
struct ReaderCase {
    std::string name;
    std::vector<std::string> positions;
    std::string expect;
    std::string log;
    std::string shape;
    int nest = 0;
    std::string text;
};

// Replaces every occurrence of from. Each search starts just past the inserted text, so a
// replacement that contains from is not expanded again. Example: for "a\nb" with "\n" → "\r\n",
// after the insertion at 1 the search resumes at 3.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The case files, each with its reference file.
const std::pair<const char*, const char*> kCaseFiles[] = {
    {"cases.txt", "reference.txt"},
    {"cases-params.txt", "reference-params.txt"},
};

// Parses one case file. A "=== " line opens a case. "key: value" field lines count only until the
// first other line, and every line after that belongs to the body, even one that looks like a
// field. A file that cannot be opened yields no cases.
std::vector<ReaderCase> ReadCases(const std::string& file = "cases.txt") {
    std::ifstream in(kReaders + file, std::ios::binary);
    std::vector<ReaderCase> cases;
    std::string line;
    std::vector<std::string> body;
    // Trims trailing blank lines and joins the rest with "\n", leaving no final newline. Before
    // the first case there is nothing to attach the lines to.
    const auto finish = [&] {
        if (cases.empty()) return;
        while (!body.empty() && body.back().empty()) body.pop_back();
        for (size_t i = 0; i < body.size(); ++i) cases.back().text += (i ? "\n" : "") + body[i];
        body.clear();
    };
    bool inFields = false;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "=== ") == 0) {
            finish();
            cases.push_back(ReaderCase{});
            cases.back().name = line.substr(4);
            inFields = true;
            continue;
        }
        // Lines ahead of the first "=== " header are ignored.
        if (cases.empty()) continue;
        const size_t colon = line.find(": ");
        const std::string key = colon == std::string::npos ? std::string() : line.substr(0, colon);
        // A known key is taken only while still in the field block. Once a body line has been
        // seen, the same line is kept as text.
        if (inFields &&
            (key == "positions" || key == "expect" || key == "log" || key == "nest" || key == "shape")) {
            // The key is one of the five names here, so colon was found and colon + 2 stays in
            // range.
            const std::string value = line.substr(colon + 2);
            ReaderCase& c = cases.back();
            if (key == "positions") {
                std::istringstream words(value);
                for (std::string word; words >> word;) c.positions.push_back(word);
            } else if (key == "expect") {
                c.expect = value;
            } else if (key == "log") {
                c.log = value;
            } else if (key == "shape") {
                c.shape = value;
            } else {
                // std::stoi throws on a nest value that is not a number, so the test stops there.
                c.nest = std::stoi(value);
            }
            continue;
        }
        // The first line that is not a field ends the field block, and a blank line counts as such
        // a line. It goes into the body; finish drops it only if it ends up trailing.
        inFields = false;
        body.push_back(line);
    }
    finish();
    return cases;
}

// Returns Base64EncodeWord's output as a value. Base64Lines cuts this single string into
// 76-character lines, and Pieces cuts it into the spaced and junk forms.
std::string Base64OneLine(const std::string& data) {
    std::string out;
    Base64EncodeWord(data, out);
    return out;
}

// Cuts text into size-byte pieces with glue between them, never before the first. Example:
// "abcdefghij", 4, " " gives "abcd efgh ij". Empty text gives "".
std::string Pieces(const std::string& text, size_t size, const std::string& glue) {
    std::string out;
    for (size_t at = 0; at < text.size(); at += size) out += (at ? glue : "") + text.substr(at, size);
    return out;
}

std::string Base64Lines(const std::string& data) {
    return Pieces(Base64OneLine(data), 76, "\n");
}

// Escapes every byte with the printf format digits (upper- or lowercase hex in Expand). A soft
// break "=\n" goes before every 25th byte. escape[4] holds the three characters "=XX" plus the
// terminator.
std::string Qp(const std::string& data, const char* digits) {
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        char escape[4];
        snprintf(escape, sizeof escape, digits, static_cast<unsigned char>(data[i]));
        out += std::string(i && i % 25 == 0 ? "=\n" : "") + escape;
    }
    return out;
}

// Produces uuencoded text. It starts with "begin 644 name", followed by lines of up to 45 input
// bytes, each led by its length character. Each 3-byte group becomes four 6-bit characters, and a
// value of 0 is written as a backquote. Example: a 50-byte input gives an 'M' line (45 + 32 = 77)
// and then a '%' line (5 + 32) padded to 6 bytes.
std::string Uu(const std::string& data, const std::string& name) {
    const auto character = [](unsigned v) { return v == 0 ? '`' : static_cast<char>(v + 32); };
    std::string out = "begin 644 " + name;
    for (size_t at = 0; at < data.size(); at += 45) {
        std::string chunk = data.substr(at, 45);
        out += "\n";
        out += character(static_cast<unsigned>(chunk.size()));
        chunk.append((3 - chunk.size() % 3) % 3, '\0');
        for (size_t i = 0; i < chunk.size(); i += 3) {
            const unsigned v = static_cast<unsigned char>(chunk[i]) << 16 |
                               static_cast<unsigned char>(chunk[i + 1]) << 8 |
                               static_cast<unsigned char>(chunk[i + 2]);
            for (int shift : {18, 12, 6, 0}) out += character((v >> shift) & 63);
        }
    }
    return out + "\n`\nend";
}

// A harmless payload of three identical lines, used for attachments that must stay clean.
const std::string kClean = [] {
    std::string clean;
    for (int i = 0; i < 3; ++i) clean += "just some clean data, nothing to see here\n";
    return clean;
}();
// Headers that go ahead of every wrapped case; Wrap and Nest add the blank line or content-type
// after them.
const std::string kTop =
    "From: sender@example.org\nTo: someone@example.org\nSubject: test\nMIME-Version: 1.0";
const std::string kAttach = "Content-Type: application/octet-stream; name=\"eicar.com\"\n"
                            "Content-Transfer-Encoding: base64\n"
                            "Content-Disposition: attachment; filename=\"eicar.com\"\n\n{B64}";
const std::string kCleanAttach = "Content-Type: application/octet-stream; name=\"notes.bin\"\n"
                                 "Content-Transfer-Encoding: base64\n"
                                 "Content-Disposition: attachment; filename=\"notes.bin\"\n\n{CLEAN_B64}";
// A small inner message around {ATTACH}. Expand base64-encodes it, with CRLF line ends, for
// {B64_MESSAGE}.
const std::string kInner =
    "Subject: inner\nContent-Type: multipart/mixed; boundary=\"IN\"\n\n--IN\n{ATTACH}\n--IN--\n";

// Order matters here. "\n" becomes CRLF first, so a bare CR written as {CR} is not paired. {SP}
// spells out a space that would be invisible at a line end in the case file, and {BOM} gives the
// UTF-8 byte order mark.
std::string ExpandLines(const std::string& text) {
    return Replace(Replace(Replace(Replace(text, "\n", "\r\n"), "{CR}", "\r"), "{SP}", " "), "{BOM}",
                   "\xEF\xBB\xBF");
}

// Substitutes placeholders until a whole pass changes nothing. Several values contain placeholders
// themselves, for example {ATTACH} brings in {B64}. An unknown placeholder survives unchanged, and
// the loop still ends.
std::string Expand(std::string text) {
    const std::string eicar = Eicar();
    const std::string oneLine = Base64OneLine(eicar);
    const std::pair<const char*, std::string> values[] = {
        {"{ATTACH}", kAttach},
        {"{CLEAN_ATTACH}", kCleanAttach},
        {"{TOP}", kTop},
        {"{B64}", Base64Lines(eicar)},
        {"{B64_STAR}", Replace(Base64Lines(eicar), "\n", "*\n") + "*"},
        {"{B64_FILLS}", "====\n" + Base64Lines(eicar)},
        {"{B64_SPACED}", Pieces(oneLine, 4, " ")},
        {"{B64_ONELINE}", oneLine},
        {"{B64_JUNK}", Pieces(oneLine, 10, "#")},
        {"{B64_SPLIT}", Base64OneLine(eicar.substr(0, 40)) + "\n" + Base64OneLine(eicar.substr(40))},
        {"{QP}", Qp(eicar, "=%02X")},
        {"{QP_LOWER}", Qp(eicar, "=%02x")},
        {"{UU}", Uu(eicar, "eicar.com")},
        {"{CLEAN_B64}", Base64Lines(kClean)},
        {"{CLEAN_UU}", Uu(kClean, "notes.bin")},
        {"{EICAR}", eicar},
    };
    for (;;) {
        const std::string before = text;
        // The inner message is expanded and given CRLF ends before encoding, so the base64 carries
        // real message bytes.
        if (text.find("{B64_MESSAGE}") != std::string::npos)
            text = Replace(text, "{B64_MESSAGE}", Base64Lines(ExpandLines(Expand(kInner))));
        for (const auto& value : values) text = Replace(text, value.first, value.second);
        if (text == before) return text;
    }
}

// Wraps inner in levels multipart/mixed layers, built from the inside out. For levels 2 the outer
// boundary is "L1=" and the inner one "L2=", and kTop goes in front of the result.
std::string Nest(int levels, const std::string& inner) {
    std::string text = inner;
    for (int i = levels; i >= 1; --i) {
        const std::string n = std::to_string(i) + "=";
        text = "Content-Type: multipart/mixed; boundary=\"L" + n + "\"\n\n--L" + n + "\n" + text + "\n--L" +
               n + "--\n";
    }
    return kTop + "\n" + text;
}

// whole returns the case as is, and top puts kTop in front. mixed makes the case the second part
// after a text part, and forwarded puts it inside a message/rfc822 second part. Any other name
// lands in a multipart/digest part that opens with a blank line.
std::string Wrap(const std::string& position, const std::string& part) {
    const std::string outer = kTop + "\nContent-Type: multipart/mixed; boundary=\"=outer=\"\n\n--=outer=\n"
                                     "Content-Type: text/plain\n\n";
    if (position == "whole") return part;
    if (position == "top") return kTop + "\n" + part;
    if (position == "mixed") return outer + "See the attachment.\n--=outer=\n" + part + "\n--=outer=--\n";
    if (position == "forwarded")
        return outer + "See the message below.\n--=outer=\nContent-Type: message/rfc822\n\n" + kTop + "\n" +
               part + "\n--=outer=--\n";
    return kTop + "\nContent-Type: multipart/digest; boundary=\"=dig=\"\n\n--=dig=\n\n" + kTop + "\n" + part +
           "\n--=dig=--\n";
}

// Gives the exact bytes that are scanned and hashed. A nonzero nest overrides position.
std::string MessageBytes(const ReaderCase& c, const std::string& position) {
    return ExpandLines(Expand(c.nest ? Nest(c.nest, c.text) : Wrap(position, c.text)));
}

// Lowercase hex, two digits per byte, matching the digest column of the reference files.
std::string Hex(const Sha256Value& digest) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) hex += std::string{kHex[byte >> 4], kHex[byte & 15]};
    return hex;
}

// reference.txt by "name position": the message's digest, then "reader=verdict" and "reader-shape=..."
// words.
std::map<std::string, std::map<std::string, std::string>>
ReadReference(const std::string& file = "reference.txt") {
    std::ifstream in(kReaders + file, std::ios::binary);
    std::map<std::string, std::map<std::string, std::string>> reference;
    for (std::string line; std::getline(in, line);) {
        // Blank lines and lines starting with '#' are skipped. Every other line is "name position
        // digest" followed by key=value words. A later line for the same name and position
        // overwrites the earlier keys.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, position, digest;
        words >> name >> position >> digest;
        // The key joins name and position with one space, just as CheckCase and the shape test
        // look it up.
        auto& row = reference[name + " " + position];
        row["digest"] = digest;
        for (std::string word; words >> word;) {
            const size_t equals = word.find('=');
            row[word.substr(0, equals)] = word.substr(equals + 1);
        }
    }
    return reference;
}

class MailReadersTest : public MailWalkTest {
protected:
    // One case at one position scanned, its answer checked against what the readers make of it.
    void CheckCase(const ReaderCase& c, const std::string& position,
                   const std::map<std::string, std::map<std::string, std::string>>& reference);
};

// Builds the message and first proves the reference describes these very bytes. It then scans and
// classifies the reply, cross-checks the walk's result flags, and finally checks that the file is
// untouched and nothing is left behind.
void MailReadersTest::CheckCase(const ReaderCase& c, const std::string& position,
                                const std::map<std::string, std::map<std::string, std::string>>& reference) {
    const std::string what = c.name + " at " + position;
    const std::string mail = MessageBytes(c, position);
    const auto row = reference.find(c.name + " " + position);
    // A missing row or a different digest means the readers' verdicts belong to other bytes, so
    // the case cannot be judged.
    ASSERT_NE(row, reference.end()) << what << ": make_reference.py was not run after the cases changed";
    ASSERT_EQ(row->second.at("digest"), Hex(Sha256Digest(mail.data(), mail.size())))
        << what << ": not the bytes the readers were given";
    // True only when the reader's word is present and equals verdict exactly.
    const auto says = [&row](const char* reader, const char* verdict) {
        const auto word = row->second.find(reader);
        return word != row->second.end() && word->second == verdict;
    };
    // If any of the four reference verdicts found the test file, expecting "clean" would
    // contradict that reader.
    const bool readerFinds = says("compat32", "found") || says("default", "found") ||
                             says("gmime", "found") || says("clamscan", "FOUND");
    // What a reader decodes may never be answered clean.
    if (readerFinds) {
        EXPECT_NE(c.expect, "clean") << what;
    }

    ASSERT_TRUE(dir.Write("mail", mail));
    // Clean mail is asked for every action: none may change it.
    const WalkRun run =
        ScanPath(dir / "mail", c.expect == "clean" ? kWantFound | kWantCure | kWantDelete : kWantFound);
    // The found bit 0x20 takes precedence over the marked bit 0x1. Only a word of exactly 0x100000
    // counts as clean, and any other combination becomes "other", which no case expects.
    const bool found = run.word & 0x20;
    const bool marked = !found && (run.word & 0x1);
    const std::string answer = found ? "found" : marked ? "marked" : run.word == 0x100000 ? "clean" : "other";
    EXPECT_EQ(c.expect, answer) << what << std::hex << " word 0x" << run.word << "\n" << run.log;
    // The walk's own result says the same as the reply.
    const uint32_t result = static_cast<uint32_t>(run.left.result);
    // The walk's left.result must agree with the reply: infection or modification for found, read
    // error without infection for marked, zero for clean.
    if (c.expect == "found") {
        EXPECT_FALSE(run.found.empty()) << what;
        EXPECT_TRUE(result & (TARVO_RESULT_INFECTED | TARVO_RESULT_MODIFICATION))
            << what << std::hex << result;
    } else if (c.expect == "marked") {
        EXPECT_EQ(TARVO_RESULT_READ_ERROR, result & (TARVO_RESULT_READ_ERROR | TARVO_RESULT_INFECTED))
            << what << std::hex << " result 0x" << result;
    } else if (c.expect == "clean") {
        EXPECT_EQ(0u, result) << what << std::hex << " result 0x" << result;
        EXPECT_TRUE(run.found.empty()) << what;
    }
    if (!c.log.empty()) {
        EXPECT_NE(std::string::npos, run.log.find(c.log)) << what << "\n" << run.log;
    }
    // The mail on disk is byte-identical, no memory files remain, and the settings are as they
    // were.
    EXPECT_EQ(mail, ReadWholeFile(dir / "mail")) << what;
    EXPECT_EQ(0, run.left.memoryFiles) << what;
    EXPECT_EQ(0, run.left.settingsChanged) << what;
}

TEST_F(MailReadersTest, WhatAnyReaderDecodesIsFoundOrTheReplySaysItWasNotExamined) {
    const auto reference = ReadReference();
    const std::vector<ReaderCase> cases = ReadCases();
    // A missing file makes ReadCases return nothing. The lower bound keeps the loop from passing
    // with no cases run.
    ASSERT_GE(cases.size(), 50u);
    for (const ReaderCase& c : cases)
        for (const std::string& position : c.positions) CheckCase(c, position, reference);
}

// Parameters in a charset, folded inside quotes, header blocks with lines that are no fields, and
// every transfer-encoding name readers decode by: each trick at the top, inside a multipart and
// inside a forwarded message, and around a harmless attachment.
TEST_F(MailReadersTest, ParametersHeaderBlocksAndEncodingNamesAsReadersReadThem) {
    // Uses the parameters case file together with its own reference file.
    const auto reference = ReadReference(kCaseFiles[1].second);
    const std::vector<ReaderCase> cases = ReadCases(kCaseFiles[1].first);
    ASSERT_GE(cases.size(), 15u);
    for (const ReaderCase& c : cases)
        for (const std::string& position : c.positions) CheckCase(c, position, reference);
}

// The leaves of the tree, as make_reference.py writes a reader's: "type/subtype:E" for a leaf that
// decodes to the test file, else "type/subtype".
void Leaves(DwEntity& entity, std::vector<std::string>& out) {
    // Multipart parts and nested messages are walked in order. A multipart with no parts, or a
    // message entity with no nested message, counts as a leaf itself.
    DwBody& body = entity.Body();
    const int type = EntityTypeOf(entity).type;
    if (type == kTypeMultipart && body.PartCount() > 0) {
        for (int i = 0; i < body.PartCount(); ++i) Leaves(body.PartAt(i), out);
        return;
    }
    if (type == kTypeMessage && body.NestedMessage()) {
        Leaves(*body.NestedMessage(), out);
        return;
    }
    // With no Content-Type, or a type below kTypeText, the leaf counts as text/plain. The kind is
    // lowercased to match the reference spelling.
    DwMediaType* mediaType = entity.Headers().FindContentType();
    std::string kind = mediaType && mediaType->Type() >= kTypeText
                           ? mediaType->TypeStr() + "/" + mediaType->SubtypeStr()
                           : std::string("text/plain");
    for (char& ch : kind) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    DwMechanism* mechanism = entity.Headers().FindContentTransferEncoding();
    std::string decoded;
    // Decodes with the part's transfer encoding, or with kCteNull when the field is absent. ":E"
    // is added only when the decoded bytes begin with the test file.
    DecodeBody(mechanism ? mechanism->AsEnum() : kCteNull, body.Text(), decoded);
    out.push_back(kind + (decoded.compare(0, Eicar().size(), Eicar()) == 0 ? ":E" : ""));
}

// A reader's leaves without the lengths.
std::vector<std::string> ReaderLeaves(const std::string& shape) {
    // "-" means the reader found no leaves. Items are comma-separated and cut at their last colon.
    // An item whose suffix is "E" is kept whole, and any other item loses that suffix. Example:
    // "text/plain:42" becomes "text/plain".
    std::vector<std::string> leaves;
    if (shape == "-") return leaves;
    std::istringstream items(shape);
    for (std::string item; std::getline(items, item, ',');) {
        const size_t colon = item.rfind(':');
        leaves.push_back(item.substr(colon + 1) == "E" ? item : item.substr(0, colon));
    }
    return leaves;
}

// Boundaries and header lines read as mail readers read them: the tree has the leaves of the reader
// the case names.
TEST(MailReaderShapes, TreeLeavesAreThoseOfTheNamedReader) {
    // Only cases that name a shape are checked, each at its first position only. The tree is
    // parsed directly, without a scan, and compared with the reference word "<shape>-shape".
    const auto reference = ReadReference();
    int checked = 0;
    for (const ReaderCase& c : ReadCases()) {
        if (c.shape.empty()) continue;
        const std::string& position = c.positions.front();
        std::unique_ptr<DwMessage> message(DwMessage::NewMessage(MessageBytes(c, position), nullptr));
        message->Parse();
        std::vector<std::string> ours;
        Leaves(*message, ours);
        const auto& row = reference.at(c.name + " " + position);
        EXPECT_EQ(ReaderLeaves(row.at(c.shape + "-shape")), ours)
            << c.name << " (as " << c.shape << " reads it)";
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

} // namespace

namespace {

// extraFields goes ahead of the base64 field. A second Content-Transfer-Encoding field therefore
// comes first, and the base64 one is last.
std::string AttachmentOf(const std::string& data, const char* extraFields = "") {
    std::string encoded;
    Base64Encode(data, encoded);
    return std::string("Content-Type: application/octet-stream\r\n") + extraFields +
           "Content-Transfer-Encoding: base64\r\n\r\n" + encoded;
}

// Other readings are scanned for a report only: a part the tree's reading deleted is not found again
// in them, and what only another reading shows is reported, never cured or deleted, and the message
// stays as it came.
TEST_F(MailReadersTest, OtherReadingsReportAndChangeNothing) {
    const std::string eicar = Eicar();
    // A blank before a colon: strict readers end the header block there, and read the rest as text.
    const std::string deletedInTree = "From: a@example.org\r\nSubject : x\r\nContent-Type: multipart/mixed; "
                                      "boundary=\"B\"\r\n\r\n--B\r\n" +
                                      AttachmentOf(eicar) + "\r\n--B--\r\n";
    // Only a reader that takes the last of two Content-Transfer-Encoding fields decodes it.
    const std::string onlyInAnother =
        "From: a@example.org\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
        "--B\r\n" +
        AttachmentOf(eicar, "Content-Transfer-Encoding: 7bit\r\n") + "\r\n--B--\r\n";
    ASSERT_TRUE(dir.Write("deleted", deletedInTree));
    WalkRun run = ScanPath(dir / "deleted", kWantFound | kWantDelete);
    // Deleting the part found in the tree is expected to leave the "was deleted!" text in the
    // file. The log has to name the strict header-block reading.
    EXPECT_EQ(0x180120u, run.word) << std::hex << run.word << "\n" << run.log;
    EXPECT_EQ(1u, run.found.size());
    EXPECT_NE(std::string::npos, ReadWholeFile(dir / "deleted").find("was deleted!"));
    EXPECT_NE(std::string::npos, run.log.find("its header block ended where strict readers end it"))
        << run.log;

    ASSERT_TRUE(dir.Write("other", onlyInAnother));
    run = ScanPath(dir / "other", kWantFound | kWantDelete | kWantCure);
    // Cure and delete are both asked for, yet the word is only 0x20 and the file is unchanged: a
    // find in another reading is reported only.
    EXPECT_EQ(0x20u, run.word) << std::hex << run.word << "\n" << run.log;
    EXPECT_EQ(1u, run.found.size());
    EXPECT_EQ(onlyInAnother, ReadWholeFile(dir / "other"));
    EXPECT_EQ(0, run.left.memoryFiles);
    EXPECT_EQ(0, run.left.settingsChanged);
}

// A message that reads more ways than the walk follows is answered as not fully examined.
TEST_F(MailReadersTest, MoreReadingsThanTheBoundAreNotExamined) {
    std::string mail = "From: a@example.org\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n";
    // Each part has two transfer-encoding fields, so it reads in more than one way.
    // kMaxOtherReadings + 8 such parts go past the bound.
    for (int i = 0; i < kMaxOtherReadings + 8; ++i)
        mail += "--B\r\n" +
                AttachmentOf("clean part " + std::to_string(i),
                             "Content-Transfer-Encoding: quoted-printable\r\n") +
                "\r\n";
    mail += "--B--\r\n";
    ASSERT_TRUE(dir.Write("many", mail));
    const WalkRun run = ScanPath(dir / "many", kWantFound);
    // The answer is the marked word, the result a read error, and the log names the reason. The
    // file stays as written.
    EXPECT_EQ(0x100001u, run.word) << std::hex << run.word;
    // The walk's own result says so too.
    EXPECT_EQ(static_cast<int>(TARVO_RESULT_READ_ERROR), run.left.result);
    EXPECT_NE(std::string::npos, run.log.find("read error! (read too many ways)")) << run.log;
    EXPECT_EQ(mail, ReadWholeFile(dir / "many"));
}

} // namespace
