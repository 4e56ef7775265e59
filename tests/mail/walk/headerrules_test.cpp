/*
 * Tests ApplyHeaderRules on parsed messages. It reads the global MissingHeader list, the rule
 * switch, and the message and part rules added by AddMessageRule and AddPartRule, where 1 marks a
 * rejecting rule and 0 an accepting one. A rejection returns nonzero, sets the reason string and
 * RequestReasonText, and writes a log line that the fixture captures. Part rules reach every part,
 * including nested messages, and FileName rules try every name a part can carry. The file also
 * checks PartLabel and AppendPartLabel, and that FreeSettings drops the rule sets. Each test
 * starts from freed rules with the switch on and ends with it off.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/tvstrlist.h"
#include "mail/mime/headers.h"
#include "mail/mime/message.h"
#include "mail/walk/headerrules.h"
#include "unix/config/daemonsettings.h"
#include "unix/logcapture.h"
#include "unix/protocol/scanrequest.h"
#include "unix/config/settingslife.h"

namespace {

// The message is built with no parent and parsed before it is returned. Callers that write
// *Parsed(...) keep the temporary alive until the end of the full expression.
std::unique_ptr<DwMessage> Parsed(const std::string& text) {
    std::unique_ptr<DwMessage> message(DwMessage::NewMessage(text, nullptr));
    message->Parse();
    return message;
}

// Rules, the rule switch, the MissingHeader list and the reason string, set up for one case and gone
// after it.
class HeaderRulesTest : public ::testing::Test {
protected:
    // Rules and reason left behind by an earlier test are freed first, so each case sees only what
    // it adds. RuleSwitch 1 turns checking on.
    void SetUp() override {
        FreeFilterRules();
        FreeReasonString();
        RuleSwitch = 1;
        MissingHeader = std::make_unique<tvStringList>(1);
    }
    // Checking is switched off and the list dropped, so code run after the test finds no rules
    // active.
    void TearDown() override {
        FreeFilterRules();
        FreeReasonString();
        RuleSwitch = 0;
        MissingHeader.reset();
    }
    // A null reason becomes "(none)", so tests can compare it as a std::string.
    static std::string Reason() { return ReasonString() ? ReasonString() : "(none)"; }
    LogCapture log_;
};

// Has From, Subject "hello" and Date, so it passes a MissingHeader list of From and Date and
// matches Subject rules for "hello".
const char kPlain[] =
    "From: a@b.example\r\nSubject: hello\r\nDate: Thu, 1 Jan 2026 00:00:00 +0000\r\n\r\nbody\r\n";

// From is present and Date is absent. The reason names every listed field up to and including the
// missing one, while the log line names only the missing one.
TEST_F(HeaderRulesTest, MissingHeaderNamesEveryFieldUpToTheFirstMissing) {
    MissingHeader->AddString("From");
    MissingHeader->AddString("Date");
    auto message = Parsed("From: a@b.example\r\nSubject: s\r\n\r\nbody\r\n");
    EXPECT_EQ(ApplyHeaderRules(0, *message, "mail.eml"), 1);
    EXPECT_EQ(Reason(), "MissingHeader: \"From\" \"Date\"");
    ASSERT_NE(RequestReasonText, nullptr);
    EXPECT_STREQ(RequestReasonText, "MissingHeader: \"From\" \"Date\"");
    ASSERT_EQ(log_.Lines().size(), 1u);
    EXPECT_NE(log_.Lines()[0].find("mail.eml - rejected ('Date' missing)"), std::string::npos)
        << log_.Lines()[0];

    // Freeing the reason also clears RequestReasonText. A message carrying both fields then passes
    // and leaves no reason.
    FreeReasonString();
    EXPECT_EQ(RequestReasonText, nullptr);
    EXPECT_EQ(ApplyHeaderRules(0, *Parsed(kPlain), "m"), 0);
    EXPECT_EQ(Reason(), "(none)");
}

// With the switch off, neither the missing X-Absent field nor the matching Subject rules reject.
// With it on, the same message is rejected.
TEST_F(HeaderRulesTest, RuleSwitchOffChecksNothing) {
    MissingHeader->AddString("X-Absent");
    ASSERT_EQ(AddMessageRule("Subject = \"hello\"", 1), 1);
    ASSERT_EQ(AddPartRule("Subject = \"hello\"", 1), 1);
    RuleSwitch = 0;
    EXPECT_EQ(ApplyHeaderRules(0, *Parsed(kPlain), "m"), 0);
    RuleSwitch = 1;
    EXPECT_NE(ApplyHeaderRules(0, *Parsed(kPlain), "m"), 0);
}

// The accepting From rule is met first and returns 0. This happens although the Subject rule would
// reject, and although the MissingHeader check would fail on X-Absent.
TEST_F(HeaderRulesTest, AcceptRuleDecidesFirstAndSkipsMissingHeader) {
    MissingHeader->AddString("X-Absent");
    ASSERT_EQ(AddMessageRule("From = \"@b\\.example$\"", 0), 1);
    ASSERT_EQ(AddMessageRule("Subject = \"hello\"", 1), 1);
    EXPECT_EQ(ApplyHeaderRules(0, *Parsed(kPlain), "m"), 0);
    EXPECT_EQ(Reason(), "(none)");

    FreeFilterRules();
    // Now the accepting rule does not match, so the regex rule "hel+o" rejects. The reason and the
    // log give the rule text without its trailing blanks.
    ASSERT_EQ(AddMessageRule("From = \"nobody\"", 0), 1);
    ASSERT_EQ(AddMessageRule("Subject = \"hel+o\"   ", 1), 1);
    EXPECT_EQ(ApplyHeaderRules(0, *Parsed(kPlain), "m.eml"), 1);
    EXPECT_EQ(Reason(), "Subject = \"hel+o\"");
    ASSERT_FALSE(log_.Lines().empty());
    EXPECT_NE(log_.Lines().back().find("m.eml - rejected by filter condition {Subject = \"hel+o\"}"),
              std::string::npos)
        << log_.Lines().back();
}

// A rule that begins with AND, and one whose pattern is not a valid regex, are refused with 0. The
// rule set exists but stays empty, so the message passes.
TEST_F(HeaderRulesTest, RefusedRulesAreNotAdded) {
    EXPECT_EQ(AddMessageRule("AND Subject = \"x\"", 1), 0);
    EXPECT_EQ(AddMessageRule("Subject = \"[\"", 1), 0);
    ASSERT_TRUE(MessageRules);
    EXPECT_TRUE(MessageRules->rules.empty());
    EXPECT_EQ(ApplyHeaderRules(0, *Parsed(kPlain), "m"), 0);
}

// Each row holds one rejecting rule. The field name is matched case-insensitively. A "8bit"
// pattern matches a value with a byte above 0x7F, and also the literal text "8bit". An absent
// field fails "=" but meets "!=". NO rejects when the field is missing. A parenthesised OR group
// combines with AND.
TEST_F(HeaderRulesTest, FieldTests) {
    struct Case {
        const char* rule;
        std::string headers;
        int rejected;
    } cases[] = {
        {"Subject = \"8bit\"", "Subject: caf\xE0\r\n", 1},
        {"subject = \"8BIT\"", "Subject: plain\r\nSubject: more\r\n", 0},
        {"Subject = \"8bit\"", "Subject: about 8bit mail\r\n", 1},
        {"Subject != \"8bit\"", "Subject: caf\xE0\r\n", 0},
        {"X-Other = \"8bit\"", "Subject: caf\xE0\r\n", 0},
        // Lower-case Cyrillic patterns match the KOI8-R upper-cased body, raw or encoded.
        {"Subject = \"\xD0\xD2\xC9\xD7\xC5\xD4\"", "Subject: \xF0\xD2\xC9\xD7\xC5\xD4 all\r\n", 1},
        {"Subject = \"^\xD0\xD2\xC9\xD7\xC5\xD4$\"", "Subject: =?koi8-r?B?8NLJ18XU?=\r\n", 1},
        {"Subject = \"\xD0\xD2\xC9\xD7\xC5\xD4\"", "Subject: \xF0\xD2\xC9\xD7\xC5\r\n", 0},
        // Every field of the name is tried.
        {"Received = \"evil\"", "Received: from good\r\nReceived: from EVIL\r\n", 1},
        {"NO \"Date\"", "Subject: s\r\n", 1},
        {"NO \"date\"", "Date: now\r\n", 0},
        {"X-Absent != \"x\"", "Subject: s\r\n", 1},
        {"( Subject = \"a\" OR Subject = \"b\" OR Subject = \"c\" ) AND From = \"x\"",
         "Subject: a\r\nFrom: y\r\n", 0},
        {"( Subject = \"a\" OR Subject = \"b\" OR Subject = \"c\" ) AND From = \"x\"",
         "Subject: a\r\nFrom: x\r\n", 1},
    };
    // Rules are freed each round so only the current row's rule applies. The headers get an empty
    // line and a body appended.
    for (const Case& c : cases) {
        FreeFilterRules();
        ASSERT_EQ(AddMessageRule(c.rule, 1), 1) << c.rule;
        auto message = Parsed(c.headers + "\r\nbody\r\n");
        EXPECT_EQ(ApplyHeaderRules(0, *message, "m") != 0, c.rejected != 0) << c.rule << " on " << c.headers;
    }
}

// An outer multipart holds a text part and a message/rfc822 part. That nested message is itself
// multipart, with a text part and an attachment named "tool.EXE".
const char kNestedAttachment[] = "From: a@b.example\r\n"
                                 "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
                                 "\r\n"
                                 "--outer\r\n"
                                 "Content-Type: text/plain\r\n"
                                 "\r\n"
                                 "see the forwarded mail\r\n"
                                 "--outer\r\n"
                                 "Content-Type: message/rfc822\r\n"
                                 "\r\n"
                                 "From: c@d.example\r\n"
                                 "Content-Type: multipart/mixed; boundary=\"inner\"\r\n"
                                 "\r\n"
                                 "--inner\r\n"
                                 "Content-Type: text/plain\r\n"
                                 "\r\n"
                                 "hi\r\n"
                                 "--inner\r\n"
                                 "Content-Type: application/octet-stream\r\n"
                                 "Content-Disposition: attachment; filename=\"tool.EXE\"\r\n"
                                 "\r\n"
                                 "MZ\r\n"
                                 "--inner--\r\n"
                                 "--outer--\r\n";

// The lower-case pattern "\.exe$" matches "tool.EXE" two levels down, so the match ignores case.
// The reason is the rule's text.
TEST_F(HeaderRulesTest, PartRulesReachThePartsOfNestedMessages) {
    ASSERT_EQ(AddPartRule("FileName = \"\\.exe$\"", 1), 1);
    auto message = Parsed(kNestedAttachment);
    EXPECT_EQ(ApplyHeaderRules(0, *message, "fwd.eml"), kRuleRejected);
    EXPECT_EQ(Reason(), "FileName = \"\\.exe$\"");

    FreeFilterRules();
    FreeReasonString();
    ASSERT_EQ(AddPartRule("From = \"c@d\"", 1), 1); // the nested message's own headers
    EXPECT_EQ(ApplyHeaderRules(0, *message, "fwd.eml"), kRuleRejected);

    FreeFilterRules();
    ASSERT_EQ(AddPartRule("FileName = \"\\.zip$\"", 1), 1);
    // No part carries a .zip name, so nothing is rejected.
    EXPECT_EQ(ApplyHeaderRules(0, *message, "fwd.eml"), 0);
    // A multipart's own headers are not tested against part rules (a nested message's top ones are).
    FreeFilterRules();
    ASSERT_EQ(AddPartRule("Content-Type = \"outer\"", 1), 1);
    EXPECT_EQ(ApplyHeaderRules(0, *message, "fwd.eml"), 0);
    FreeFilterRules();
    ASSERT_EQ(AddPartRule("Content-Type = \"inner\"", 1), 1);
    // "inner" appears only in the nested message's top Content-Type, which is tested. "outer"
    // appears only in the outer multipart's, which is not.
    EXPECT_EQ(ApplyHeaderRules(0, *message, "fwd.eml"), kRuleRejected);
}

// With no name in Content-Type, a field literally called FileName is matched. Once Content-Type
// gives the name "other", the rule is compared with that name instead, and the part passes.
TEST_F(HeaderRulesTest, FileNameWithoutALabelIsAnOrdinaryField) {
    ASSERT_EQ(AddPartRule("FileName = \"^notes\"", 1), 1);
    EXPECT_EQ(ApplyHeaderRules(0, *Parsed("FileName: notes.txt\r\n\r\nx\r\n"), "m"), kRuleRejected);
    EXPECT_EQ(
        ApplyHeaderRules(
            0, *Parsed("Content-Type: text/plain; name=\"other\"\r\nFileName: notes.txt\r\n\r\nx\r\n"), "m"),
        0);
}

// The RFC 2231 forms of a file name, and every name a part is given, meet the FileName rules.
TEST_F(HeaderRulesTest, FileNameInEveryFormItIsWritten) {
    // Each row's fields go on the one part of a fresh multipart. The table covers extended values,
    // RFC 2231 pieces, extended pieces, a later extended value, the type's name behind the
    // disposition's, and an encoded word; only a name without .exe passes.
    ASSERT_EQ(AddPartRule("FileName = \"\\.exe$\"", 1), 1);
    const struct {
        const char* what;
        const char* fields;
        int result;
    } cases[] = {
        {"extended", "Content-Disposition: attachment; filename*=UTF-8''x.exe", kRuleRejected},
        {"extended, escaped", "Content-Disposition: attachment; filename*=UTF-8'en'x%2Eexe", kRuleRejected},
        {"pieces", "Content-Disposition: attachment; filename*0=\"x\"; filename*1=.ex; filename*2=e",
         kRuleRejected},
        {"extended pieces", "Content-Type: application/x; name*0*=UTF-8''x; name*1*=%2E%65xe", kRuleRejected},
        {"plain name first, extended one later",
         "Content-Disposition: attachment; filename=a.txt; filename*=''x.exe", kRuleRejected},
        {"the type's name behind the disposition's",
         "Content-Type: application/x; name=\"x.exe\"\r\nContent-Disposition: attachment; filename=a.txt",
         kRuleRejected},
        {"encoded word", "Content-Disposition: attachment; filename=\"=?utf-8?B?eC5leGU=?=\"", kRuleRejected},
        {"no such name", "Content-Disposition: attachment; filename*=UTF-8''x.txt", 0},
    };
    for (const auto& c : cases) {
        const std::string mail = std::string("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n") +
                                 c.fields + "\r\n\r\nMZ\r\n--b--\r\n";
        EXPECT_EQ(ApplyHeaderRules(0, *Parsed(mail), "m"), c.result) << c.what;
    }
}

// Names written loosely, in a charset, folded, or in a second field: a FileName rule tries every name
// some reader gives (Python's email, GMime), whichever the tree's reading gives.
TEST_F(HeaderRulesTest, FileNameAsEveryReaderGivesIt) {
    // The last two rows have no reading that ends in .zip, loose or converted, so they pass. Every
    // other row has at least one such reading.
    ASSERT_EQ(AddPartRule("FileName = \"\\.zip$\"", 1), 1);
    const struct {
        const char* what;
        const char* fields;
        int result;
    } cases[] = {
        {"unquoted, with a backslash", "Content-Type: application/x; name=file\\\".zip", kRuleRejected},
        {"a stray quote", "Content-Type: application/x; name=file\".zip", kRuleRejected},
        {"text after the quotes", "Content-Type: application/x; name=\"file\".zip", kRuleRejected},
        {"a quote after the text", "Content-Type: application/x; name=\"file\".zip\"", kRuleRejected},
        {"a stray quote, disposition", "Content-Disposition: attachment; filename=file\".zip", kRuleRejected},
        {"text after the quotes, disposition", "Content-Disposition: attachment; filename=\"file\".zip",
         kRuleRejected},
        {"the name in a second Content-Type",
         "Content-Type: application/x\r\nContent-Type: application/x; name=\"file.zip\"", kRuleRejected},
        {"another name in the first Content-Type",
         "Content-Type: application/x; name=a.txt\r\nContent-Type: application/x; name=\"file.zip\"",
         kRuleRejected},
        {"the name in a second Content-Disposition",
         "Content-Disposition: attachment; filename=a.txt\r\nContent-Disposition: attachment; "
         "filename=file.zip",
         kRuleRejected},
        {"in UTF-16", "Content-Type: application/x; name*=utf-16''%FE%FF%00f%00.%00z%00i%00p", kRuleRejected},
        {"in UTF-16, without a byte-order mark",
         "Content-Disposition: attachment; filename*=utf-16''f%00.%00z%00i%00p%00", kRuleRejected},
        {"folded inside the quotes", "Content-Type: application/x; name=\"file\r\n .zip\"", kRuleRejected},
        {"a charset iconv does not know", "Content-Type: application/x; name*=x-none''file.zip",
         kRuleRejected},
        {"no such name in any reading", "Content-Type: application/x; name=\"file\".txt\"", 0},
        {"no such name, UTF-16", "Content-Type: application/x; name*=utf-16''%FE%FF%00f%00.%00t%00x%00t", 0},
    };
    for (const auto& c : cases) {
        const std::string mail = std::string("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n") +
                                 c.fields + "\r\n\r\nMZ\r\n--b--\r\n";
        EXPECT_EQ(ApplyHeaderRules(0, *Parsed(mail), "m"), c.result) << c.what;
    }
}

// Two message/rfc822 wrappers still let the rule reach the leaf's name.
TEST_F(HeaderRulesTest, DeepNestingEndsWithTheTree) {
    ASSERT_EQ(AddPartRule("FileName = \"\\.exe$\"", 1), 1);
    const std::string wrapper = "Content-Type: message/rfc822\r\n\r\n";
    const std::string leaf = "Content-Type: application/octet-stream; name=a.exe\r\n\r\nMZ\r\n";
    std::string deep;
    // Two hundred wrapper headers are stacked before the leaf.
    for (int k = 0; k < 200; ++k) deep += wrapper;
    EXPECT_EQ(ApplyHeaderRules(0, *Parsed(wrapper + wrapper + leaf), "m"), kRuleRejected);
    // Only termination is tested here. The result is not checked.
    ApplyHeaderRules(0, *Parsed(deep + leaf), "m"); // ends, whatever the parser left as text below its limit
}

// With 1, the label is the disposition's filename, else a name or filename parameter of
// Content-Type, else "[type:subtype]" in the field's own case, or "[message body]" when there is
// no Content-Type. With 0, it is only a file name or empty. An empty filename falls back to the
// type's name, and blanks and comments around the type are dropped.
TEST_F(HeaderRulesTest, PartLabel) {
    struct Case {
        std::string headers;
        std::string scanLabel;
        std::string fileLabel;
    } cases[] = {
        {"Content-Disposition: attachment; filename=\"a.doc\"\r\nContent-Type: application/msword; "
         "name=\"b.doc\"\r\n",
         "a.doc", "a.doc"},
        {"Content-Disposition: attachment; filename=\"\"\r\nContent-Type: application/msword; "
         "name=\"b.doc\"\r\n",
         "b.doc", "b.doc"},
        {"Content-Type: application/octet-stream; filename=c.bin\r\n", "c.bin", "c.bin"},
        {"Content-Type: application/octet-stream\r\n", "[application:octet-stream]", ""},
        {"Content-Type: text/plain; charset=us-ascii\r\n", "[text:plain]", ""},
        {"Content-Type: application/x; NAME=d.bin\r\n", "d.bin", "d.bin"},
        {"Content-Type: application/octet-stream; charset=x; Filename=f.bin\r\n", "f.bin", "f.bin"},
        {"Content-Type: text/plain ; name=e.txt\r\n", "e.txt", "e.txt"},
        {"Content-Type: text/plain (n); charset=us-ascii\r\n", "[text:plain]", ""},
        {"Content-Type: text\r\n", "[text]", ""},
        {"Content-Type: Text/HTML; charset=us-ascii\r\n", "[Text:HTML]", ""},
        {"Content-Type: text / plain\r\n", "[text:plain]", ""},
        {"Content-Type: (a comment)text/(another)plain\r\n", "[text:plain]", ""},
        {"Subject: none\r\n", "[message body]", ""},
    };
    for (const Case& c : cases) {
        auto message = Parsed(c.headers + "\r\nbody\r\n");
        // Read from the field's text, then from the media type once it is made.
        for (int made = 0; made < 2; ++made) {
            if (made) message->Headers().FindContentType();
            // Starts from a non-empty value to show the label replaces, not appends.
            std::string label = "stale";
            PartLabel(message->Headers(), label, 1);
            EXPECT_EQ(label, c.scanLabel) << c.headers << made;
            PartLabel(message->Headers(), label, 0);
            EXPECT_EQ(label, c.fileLabel) << c.headers << made;
            std::string name = "part/";
            // AppendPartLabel keeps what the string already holds and adds the scan label.
            AppendPartLabel(message->Headers(), name, 1);
            EXPECT_EQ(name, "part/" + c.scanLabel) << c.headers << made;
            // As the walk asks for it, with what was read with the type already.
            const EntityType read = EntityTypeOf(*message);
            std::string noted = "part/";
            // The already-read type is handed over only when EntityTypeOf marks it pending. The
            // label must match either way.
            AppendPartLabel(message->Headers(), noted, 1, read.pending ? &read.read : nullptr);
            EXPECT_EQ(noted, "part/" + c.scanLabel) << c.headers << made;
        }
        // Reading a label adds no field.
        EXPECT_EQ(message->Headers().HasContentType(), c.headers.find("Content-Type") != std::string::npos);
    }
}

// FreeSettings must leave both rule sets null, and CreateSettings must then succeed with 0.
TEST_F(HeaderRulesTest, SettingsReleaseFreesTheRules) {
    ASSERT_EQ(AddMessageRule("Subject = \"x\"", 1), 1);
    ASSERT_EQ(AddPartRule("Subject = \"x\"", 1), 1);
    MissingHeader.reset();
    FreeSettings();
    EXPECT_FALSE(MessageRules);
    EXPECT_FALSE(PartRules);
    EXPECT_EQ(CreateSettings(), 0);
    FreeSettings();
    // A fresh list is put back, as SetUp leaves it.
    MissingHeader = std::make_unique<tvStringList>(1);
}

} // namespace
