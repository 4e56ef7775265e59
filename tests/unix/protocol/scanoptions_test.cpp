// The option words of a scan request, the settings they make, and the mail envelope.

#include <gtest/gtest.h>
#include <string>

#include "base/bufstream.h"
#include "shell/scan/nameformat.h"
#include "tests/unix/logcapture.h"
#include "tests/unix/peer.h"
#include "unix/config/daemonsettings.h"
#include "unix/protocol/mailenvelope.h"
#include "unix/protocol/scanoptions.h"

namespace {

// Runs `read` on our end of a socket pair while a peer sends `bytes` and closes.
template <typename Read> int ReadFrom(const std::string& bytes, Read read, TimeBudget budget = 5000) {
    // ReadFrom: the peer runs in its own process. Our end is closed before waiting, so a peer
    // whose bytes were not all read is not left blocked in a write while we wait for it.
    SocketPair pair;
    const pid_t peer = StartPeer(pair, [&](int fd) {
        PeerWrite(fd, bytes);
        return 0;
    });
    // The budget is passed as an lvalue, because the readers take TimeBudget by reference.
    const int result = read(pair.ours, budget);
    pair.CloseOurs();
    WaitPeer(peer);
    return result;
}

TEST(ScanOptionsTest, WordsAsEachAsksForTheNext) {
    const struct {
        const char* name;
        std::string bytes;
        int result;
        ScanRequestOptions expected;
    } cases[] = {
        {"OPT1 only", Word(0x7FFFFFFF) + Word(99), 0, {0x7FFFFFFF, 0, 0, false, 0, false, 0}},
        {"OPT2 without OPT3",
         Word(0x80000000) + Word(0x7FFFFFFF),
         0,
         {0x80000000, 0x7FFFFFFF, 0, false, 0, false, 0}},
        {"OPT3 without words",
         Word(0x80000000) + Word(0x80000000) + Word(0x1),
         0,
         {0x80000000, 0x80000000, 1, false, 0, false, 0}},
        {"client type and time-out",
         Word(0x80000000) + Word(0x80000000) + Word(6) + Word(4) + Word(0xFFFFFFFB),
         0,
         {0x80000000, 0x80000000, 6, true, 4, true, -5}},
        {"time-out only",
         Word(0x80000000) + Word(0x80000000) + Word(4) + Word(0),
         0,
         {0x80000000, 0x80000000, 4, false, 0, true, 0}},
        {"OPT2 missing", Word(0x80000000), -1, {}},
        {"time-out missing", Word(0x80000000) + Word(0x80000000) + Word(6) + Word(4), -1, {}},
        {"nothing", "", -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanRequestOptions options;
        const int result = ReadFrom(c.bytes, [&](int fd, TimeBudget& budget) {
            return ReadScanOptions(fd, budget, false, &options);
        });
        EXPECT_EQ(result, c.result);
        // A word the header asked for that never arrives, or no bytes at all, gives -1. Options
        // are compared only on success.
        if (result != 0) continue;
        EXPECT_EQ(options.opt1, c.expected.opt1);
        EXPECT_EQ(options.opt2, c.expected.opt2);
        EXPECT_EQ(options.opt3, c.expected.opt3);
        EXPECT_EQ(options.hasClientType, c.expected.hasClientType);
        EXPECT_EQ(options.clientType, c.expected.clientType);
        EXPECT_EQ(options.hasTimeout, c.expected.hasTimeout);
        EXPECT_EQ(options.timeout, c.expected.timeout);
    }
}

TEST(ScanOptionsTest, ClientTimeOutLastsForTheRequest) {
    LogCapture log;
    ScanRequestOptions options;
    options.hasTimeout = true;
    // A client may shorten the configured limit, never lengthen it or lift it; with no limit
    // configured (0) its own holds.
    struct {
        int configured, asked, during;
    } const cases[] = {{30, 0, 30},      {30, 7, 7}, {30, 30, 30}, {30, 31, 30},
                       {30, 100000, 30}, {0, 7, 7},  {0, 0, 0}};
    for (const auto& c : cases) {
        FileTimeout = c.configured;
        options.timeout = c.asked;
        {
            // For its lifetime the scope sets FileTimeout to the smaller limit, and the configured
            // value is back once it ends.
            ScanTimeoutScope scope(options);
            EXPECT_EQ(FileTimeout, c.during) << c.configured << " " << c.asked;
        }
        EXPECT_EQ(FileTimeout, c.configured);
    }
    FileTimeout = 30;
    options.timeout = -5;
    {
        // A negative time-out leaves the configured 30 and logs one line. The earlier cases log
        // nothing, since one line in total is asserted.
        ScanTimeoutScope scope(options);
        EXPECT_EQ(FileTimeout, 30);
    }
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "Invalid value for scan timeout was passed from client\n");
}

class RequestSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedRecode = RecodeNonprintable;
        // -1 clears the value recorded at the first request, so each test begins as if no request
        // had come yet.
        RecodeNonprintableAtFirstRequest = -1;
    }
    void TearDown() override {
        RecodeNonprintable = savedRecode;
        RecodeNonprintableAtFirstRequest = -1;
    }
    // One settings object is used for all calls in a test, so a switch set by one call is seen by
    // the next.
    TarvoMainSettings settings;
    int savedRecode = 0;
};

// Each opt1 or opt2 bit sets one action value in one settings word. A call rebuilds the action
// words from its bits alone, so no bits leaves kJokeActionWord at 0, and cure plus delete gives
// the OR of both values.
TEST_F(RequestSettingsTest, ActionsFromTheOptionBits) {
    const struct {
        uint32_t opt1, opt2;
        int word;
        uint32_t value;
    } cases[] = {
        {1u << 3, 0, kModeWord, 1},
        {0, 0, kModeWord, 0},
        {1u << 6, 0, kInfectedActionWord, kActionCure},
        {1u << 9, 0, kInfectedActionWord, kActionDelete},
        {1u << 8, 0, kInfectedActionWord, kActionRename},
        {1u << 7, 0, kInfectedActionWord, kActionMove},
        {(1u << 6) | (1u << 9), 0, kInfectedActionWord, kActionCure | kActionDelete},
        {1u << 15, 0, kSuspiciousActionWord, kActionDelete},
        {1u << 14, 0, kSuspiciousActionWord, kActionRename},
        {1u << 13, 0, kSuspiciousActionWord, kActionMove},
        {1u << 12, 0, kIncurableActionWord, kActionDelete},
        {1u << 11, 0, kIncurableActionWord, kActionRename},
        {1u << 10, 0, kIncurableActionWord, kActionMove},
        {1u << 18, 0, kContainerActionWord, kActionDelete},
        {1u << 17, 0, kContainerActionWord + 1, kActionRename},
        {1u << 16, 0, kContainerActionWord + 2, kActionMove},
        {0, 1u << 1, kAdwareActionWord, kActionLeaveAlone},
        {0, 1u << 2, kAdwareActionWord, kActionMove},
        {0, 1u << 3, kAdwareActionWord, kActionRename},
        {0, 1u << 4, kAdwareActionWord, kActionDelete},
        {0, 1u << 5, kDialerActionWord, kActionLeaveAlone},
        {0, 1u << 12, kJokeActionWord, kActionDelete},
        {0, 1u << 13, kRiskwareActionWord, kActionLeaveAlone},
        {0, 1u << 20, kHacktoolActionWord, kActionDelete},
        {0, 0, kJokeActionWord, 0}, // the request decides: no bits, no action
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.opt1) + "/" + std::to_string(c.opt2) + " word " +
                     std::to_string(c.word));
        ApplyRequestSettings(settings, c.opt1, c.opt2);
        EXPECT_EQ(settings.word[c.word], c.value);
    }
    // Opt1 bit 18 puts delete into all three container words. Because the words are rebuilt, the
    // infected action set by an earlier case is back to 0.
    ApplyRequestSettings(settings, 1u << 18, 0);
    EXPECT_EQ(settings.word[kContainerActionWord + 1], kActionDelete);
    EXPECT_EQ(settings.word[kContainerActionWord + 2], kActionDelete);
    EXPECT_EQ(settings.word[kInfectedActionWord], 0u);
}

TEST_F(RequestSettingsTest, SwitchesChangeOnlyWhenAsked) {
    ApplyRequestSettings(settings, 0, 0);
    EXPECT_EQ(settings.word[kArchivesWord], 1u);
    EXPECT_EQ(settings.word[kMailFilesWord], 1u);
    ApplyRequestSettings(settings, 0, kOpt2ArchivesOff | kOpt2MailFilesOff);
    EXPECT_EQ(settings.word[kArchivesWord], 0u);
    EXPECT_EQ(settings.word[kMailFilesWord], 0u);
    ApplyRequestSettings(settings, 0, 0);
    EXPECT_EQ(settings.word[kArchivesWord], 0u);
    ApplyRequestSettings(settings, 0, kOpt2ArchivesOn | kOpt2MailFilesOn);
    EXPECT_EQ(settings.word[kArchivesWord], 1u);
    EXPECT_EQ(settings.word[kMailFilesWord], 1u);
}

TEST_F(RequestSettingsTest, RecodeSwitchStartsFromTheFirstRequest) {
    RecodeNonprintable = 1;
    // The first request records RecodeNonprintable as it stood (1) before its Off bit applies.
    // Later requests with no bit return to that recorded value, which is why setting 0 by hand
    // comes back as 1. With both bits, Off wins.
    ApplyRequestSettings(settings, 0, kOpt2RecodeOff);
    EXPECT_EQ(RecodeNonprintable, 0);
    ApplyRequestSettings(settings, 0, 0);
    EXPECT_EQ(RecodeNonprintable, 1);
    RecodeNonprintable = 0;
    ApplyRequestSettings(settings, 0, 0);
    EXPECT_EQ(RecodeNonprintable, 1);
    ApplyRequestSettings(settings, 0, kOpt2RecodeOff | kOpt2RecodeOn);
    EXPECT_EQ(RecodeNonprintable, 0);
}

std::string Text(const std::string& text) {
    // A length word followed by the bytes with no terminator, which is how the envelope reader
    // takes each text.
    return Word(static_cast<uint32_t>(text.size())) + text;
}

TEST(MailEnvelopeTest, SenderAndRecipients) {
    LogCapture log;
    ClearMailEnvelope();
    const std::string bytes =
        Text("a@example.org") + Word(2) + Text("b@example.org") + Text(std::string("c@x\0", 4));
    EXPECT_EQ(ReadFrom(bytes, [](int fd, TimeBudget& budget) { return ReadMailEnvelope(fd, budget, false); }),
              0);
    EXPECT_EQ(EnvelopeSender, "a@example.org");
    ASSERT_EQ(EnvelopeRecipients.Count(), 2u);
    EXPECT_STREQ(static_cast<const char*>(EnvelopeRecipients.GetAt(0)), "b@example.org");
    EXPECT_STREQ(static_cast<const char*>(EnvelopeRecipients.GetAt(1)), "c@x");
    EXPECT_TRUE(log.Lines().empty());
    ClearMailEnvelope();
    EXPECT_TRUE(EnvelopeSender.empty());
    EXPECT_EQ(EnvelopeRecipients.Count(), 0u);
}

TEST(MailEnvelopeTest, FailuresEndTheRequest) {
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"no sender length", "", "Error reading envelope data (From)!"},
        {"sender cut short", Word(10) + "abc", "Error reading envelope data (From)!"},
        {"sender too long", Word(0xFFFFFFF0), "Cannot allocate memory for envelope data (From size -16)!"},
        {"sender over the text limit", Word(kMaxEnvelopeText + 1),
         "Cannot allocate memory for envelope data (From size 4097)!"},
        {"no count", Text("a"), "Error reading envelope data (To)!"},
        {"recipient missing", Text("a") + Word(3) + Text("b"), "Error reading envelope data (To)!"},
        {"recipient too long", Text("a") + Word(1) + Word(1u << 30),
         "Cannot allocate memory for envelope data (To size 1073741824)!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ClearMailEnvelope();
        EXPECT_EQ(
            ReadFrom(c.bytes, [](int fd, TimeBudget& budget) { return ReadMailEnvelope(fd, budget, false); }),
            -1);
        ASSERT_FALSE(log.Lines().empty());
        EXPECT_EQ(log.Lines().back(), c.message + "\n");
    }
}

TEST(MailEnvelopeTest, AllTextsTogetherAreBounded) {
    LogCapture log;
    ClearMailEnvelope();
    const std::string full(kMaxEnvelopeText, 'r');
    // One more full 4096-byte recipient is sent than the total bound holds. The last one is
    // refused for the total even though on its own it is within the per-text limit.
    std::string bytes = Text("a") + Word(kMaxEnvelopeTotal / kMaxEnvelopeText + 1);
    for (uint32_t i = 0; i <= kMaxEnvelopeTotal / kMaxEnvelopeText; ++i) bytes += Text(full);
    EXPECT_EQ(ReadFrom(bytes, [](int fd, TimeBudget& budget) { return ReadMailEnvelope(fd, budget, false); }),
              -1);
    EXPECT_EQ(log.Lines().back(), "Cannot allocate memory for envelope data (To size 4096)!\n");
    ClearMailEnvelope();
}

// Empty recipients cost their length words: an endless count of them ends within the bound. A
// bound of the test's own keeps the count of reads small, and the wait has no time budget that a
// slow machine could exhaust first (the peer's end closes after the last byte).
TEST(MailEnvelopeTest, EmptyRecipientsCountTowardsTheBound) {
    struct Limit {
        // Shrinks the total bound to 64 KiB for this test and puts kMaxEnvelopeTotal back when the
        // test ends.
        Limit() { EnvelopeTotalLimit = 64 * 1024; }
        ~Limit() { EnvelopeTotalLimit = kMaxEnvelopeTotal; }
    } limit;
    LogCapture log;
    ClearMailEnvelope();
    // Each empty recipient costs its 4-byte length word, and the sender costs 4 + 1 = 5. (65536 -
    // 5) / 4 = 16382, and 5 + 16382 * 4 = 65533 fits, while one more would reach 65537.
    const uint32_t fit = (EnvelopeTotalLimit - 5) / 4; // after the sender "a", its word and its byte
    // A count of 0xFFFFFFFF asks for recipients without end. fit + 1 empty ones are sent, so the
    // refused one, with size 0, is actually there to be read.
    const std::string bytes = Text("a") + Word(0xFFFFFFFFu) + std::string(4 * (fit + 1), '\0');
    EXPECT_EQ(ReadFrom(
                  bytes, [](int fd, TimeBudget& budget) { return ReadMailEnvelope(fd, budget, false); },
                  kUnlimitedBudget),
              -1);
    EXPECT_EQ(EnvelopeRecipients.Count(), fit);
    EXPECT_EQ(log.Lines().back(), "Cannot allocate memory for envelope data (To size 0)!\n");
    ClearMailEnvelope();
}

int64_t EnvelopeEnd(const std::string& text) {
    std::string copy = text;
    // The text is wrapped in a memory stream with no file. The result is the offset just past the
    // empty line that ends the envelope, or -1.
    BufStreamPtr stream(StreamOpen(nullptr, 0, copy.data(), copy.size()));
    return FindEnvelopeEnd(stream.get());
}

TEST(MailEnvelopeTest, EnvelopeLinesUpToTheEmptyLine) {
    const std::string envelope = "P I 12-05-2004 <sender@example.org>\r\n"
                                 "O L\r\n"
                                 "R E <rcpt@example.org>\r\n"
                                 "\r\n";
    const struct {
        const char* name;
        std::string text;
        int64_t end;
    } cases[] = {
        {"envelope", envelope + "From: a\r\n\r\nbody\r\n", static_cast<int64_t>(envelope.size())},
        {"folded first line", "P I 12-05-2004\n\t <sender@example.org>\nO L\n\nFrom: a\n", 43},
        {"bare LF", "P x<a>\n\nmessage", 8},
        {"no envelope", "From: a\r\n\r\nbody\r\n", -1},
        {"no empty line after it", "P x<a>\nO L\n", -1},
        {"lower-case p", "p x<a>\n\nmessage", -1},
        {"a lone line end", "\n", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EnvelopeEnd(c.text), c.end);
    }
    EXPECT_EQ(FindEnvelopeEnd(nullptr), -1);
}

// Whether a file begins with an envelope shows in its first folded line: a file whose lines are
// endless is not read further than that line needs, and long lines still get the right answer.
TEST(MailEnvelopeTest, ReadsNoMoreThanTheFirstFoldedLineNeeds) {
    const std::string endless(1 << 20, 'x');
    std::string foldedBlanks = "From: a\n";
    while (foldedBlanks.size() < endless.size()) foldedBlanks += " \n";
    const std::string longEnvelope = "P x<a>\nO " + endless + "\n\n";
    // This case and the -1 case "first line longer than the bound" differ in where <a> stands:
    // here within the first bytes, there after a megabyte of x.
    const std::string longFolded = "P x\n\t<a>" + endless + "\n\n";
    const struct {
        const char* name;
        std::string text;
        int64_t end;
        bool bounded; // no more than the first folded line's bytes read
    } cases[] = {
        {"no line end at all", endless, -1, true},
        {"second line without an end", "MZ\x90\x03\n" + endless, -1, true},
        {"second line folded, without an end", "MZ\n " + endless, -1, true},
        {"endless folded blank lines", foldedBlanks, -1, true},
        {"first line longer than the bound", "P " + endless + "<a>\n\nmessage", -1, true},
        {"envelope with a long line", longEnvelope + "message", static_cast<int64_t>(longEnvelope.size()),
         false},
        {"long folded first line", longFolded + "message", static_cast<int64_t>(longFolded.size()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string copy = c.text;
        BufStreamPtr stream(StreamOpen(nullptr, 0, copy.data(), copy.size()));
        EXPECT_EQ(FindEnvelopeEnd(stream.get()), c.end);
        if (c.bounded) {
            // position is how far the stream was read. For the bounded cases it stays within one
            // maximum line, however long the text is.
            EXPECT_LE(stream->position, static_cast<int64_t>(kMaxEnvelopeLine));
        }
    }
}

} // namespace
