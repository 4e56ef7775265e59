// The client library: connecting, and its requests against fake servers.

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/un.h>
#include <vector>

#include "tests/unix/peer.h"
#include "unix/client/tvclientrequest.h"
#include "unix/client/tvclientscan.h"
#include "unix/client/tvclientwire.h"
#include "unix/client/tvconnect.h"

namespace {

// Length-prefixed text: the length word counts only the bytes and no NUL follows, so Text("abc")
// is Word(3) followed by "abc", and Text("") is the single word 0.
std::string Text(const std::string& s) {
    return Word(static_cast<uint32_t>(s.size())) + s;
}

// A string as the daemon sends and reads it: its length with the NUL, the bytes and the NUL.
std::string DaemonText(const std::string& s) {
    // For example DaemonText("x") is Word(2), then "x", then one NUL byte: the length word is
    // always one more than the visible characters.
    return Word(static_cast<uint32_t>(s.size() + 1)) + s + std::string(1, '\0');
}

// A temporary folder with a listening Unix socket in it.
class UnixListener {
public:
    // mkdtemp fills the six X's with a unique name and creates the folder; the socket file "s" is
    // bound inside it and put into listening with a backlog of 4. Nothing ever calls accept, so a
    // client connect completes against the backlog while its requests never get an answer.
    UnixListener() {
        char dirTemplate[] = "/tmp/tarvo-client-XXXXXX";
        dir_ = mkdtemp(dirTemplate);
        path_ = dir_ + "/s";
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sun{};
        sun.sun_family = AF_UNIX;
        // The template is 24 characters and "/s" adds 2, so the path fits in sun_path.
        strcpy(sun.sun_path, path_.c_str());
        bind(fd_, reinterpret_cast<sockaddr*>(&sun), sizeof sun);
        listen(fd_, 4);
    }
    // The listening descriptor is closed, then the socket file is unlinked before rmdir, because
    // rmdir only removes an empty folder.
    ~UnixListener() {
        close(fd_);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& Path() const { return path_; }

private:
    std::string dir_;
    std::string path_;
    int fd_ = -1;
};

// A default DaemonConnection has no descriptor (-1) and a time-out of 0, which the request
// functions below treat as "cannot connect".
TEST(ClientConnectTest, NeverOpenedConnectionHoldsMinusOne) {
    const DaemonConnection connection;
    EXPECT_EQ(connection.fd, -1);
    EXPECT_EQ(connection.timeout, 0u);
}

// A program may read and write the descriptor itself: a Unix socket is connected blocking, an inet one
// gets the flags it was made with back after the timed connect.
TEST(ClientConnectTest, UnixAddressIgnoresCaseOfThePrefixAndIsBlocking) {
    const UnixListener listener;
    // The prefix is matched without regard to case, so both spellings must reach the same
    // listener.
    for (const char* prefix : {"local:", "LOCAL:"}) {
        DaemonConnection connection;
        const std::string address = prefix + listener.Path();
        ASSERT_GE(ConnectToDaemon(connection, address.c_str(), 5), 0) << ClientErrorText;
        EXPECT_EQ(connection.timeout, 5u);
        // A successful connect empties ClientErrorText rather than leaving an earlier message in
        // it.
        EXPECT_STREQ(ClientErrorText, "");
        EXPECT_EQ(fcntl(connection.fd, F_GETFL) & O_NONBLOCK, 0);
        close(connection.fd);
    }
}

TEST(ClientConnectTest, InetAddressOnLoopback) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof sin;
    getsockname(listener, reinterpret_cast<sockaddr*>(&sin), &length);
    const std::string address = "inet:" + std::to_string(ntohs(sin.sin_port)) + "@127.0.0.1";

    // A fresh, never-connected socket gives the flags a connected inet descriptor must end up with
    // again.
    const int fresh = socket(AF_INET, SOCK_STREAM, 0);
    const int earlierFlags = fcntl(fresh, F_GETFL);
    close(fresh);
    // A time-out of 0 and one of 5 must both hand back the descriptor with exactly the fresh
    // socket's flags and without O_NONBLOCK.
    for (const unsigned timeout : {0u, 5u}) {
        DaemonConnection connection;
        ASSERT_GE(ConnectToDaemon(connection, address.c_str(), timeout), 0) << ClientErrorText;
        EXPECT_EQ(fcntl(connection.fd, F_GETFL), earlierFlags) << "time-out " << timeout;
        EXPECT_EQ(fcntl(connection.fd, F_GETFL) & O_NONBLOCK, 0);
        close(connection.fd);
    }
    // Closing the listener frees the port, so the next connect to the same address is refused.
    close(listener);

    // Nobody listens there any more.
    DaemonConnection refused;
    EXPECT_EQ(ConnectToDaemon(refused, address.c_str(), 5), -1);
    EXPECT_EQ(refused.fd, -1);
    // The failure text repeats the address without its "inet:" prefix.
    EXPECT_EQ(std::string(ClientErrorText),
              "cannot connect to inet address " + std::to_string(ntohs(sin.sin_port)) + "@127.0.0.1");
}

// The descriptor is blocking, yet a request still gives up when the server does not answer within the
// connection's time-out, and leaves the descriptor as it was.
TEST(ClientConnectTest, RequestsOnTheBlockingDescriptorKeepTheirTimeOut) {
    const UnixListener listener; // accepts nothing, answers nothing
    DaemonConnection connection;
    const std::string address = "local:" + listener.Path();
    // A time-out of 1 second makes the request below give up after about a second instead of
    // waiting on the silent listener forever.
    ASSERT_GE(ConnectToDaemon(connection, address.c_str(), 1), 0) << ClientErrorText;
    const char* error = nullptr;
    EXPECT_FALSE(QueryStringListA(connection, &error).has_value());
    EXPECT_EQ(error, ClientErrorNoResponse);
    EXPECT_EQ(fcntl(connection.fd, F_GETFL) & O_NONBLOCK, 0);
    close(connection.fd);
}

TEST(ClientConnectTest, EveryFailureLeavesItsText) {
    // Thirty-two digits are too long for a service, so they are refused as a bad service format
    // before any lookup.
    const std::string service32(32, '1');
    const std::string longPath = "local:/tmp/" + std::string(200, 'p');
    struct Case {
        std::string address;
        std::string error; // exact text, or a prefix when it ends in '*'
    };
    // A lone "*" is a prefix of length zero, so it accepts any non-empty text; only a message
    // differing from "" and "old" is required for the unknown service name.
    const std::vector<Case> cases = {
        {"tcp:3000@localhost", "unknown address format"},
        {"inet:", "unknown address format"},
        {"inet:3000", "bad inet address format \"inet:3000\""},
        {"inet:" + service32 + "@127.0.0.1", "bad inet service format \"" + service32 + "\""},
        {"inet:no-such-service-here@127.0.0.1", "*"},
        {"local:x", "bad unix address format \"local:x\""},
        {longPath, "unix socket path too long*"},
        {"local:/nonexistent/tarvo.sock",
         "error in call connect() for unix socket: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        DaemonConnection connection;
        // Both the descriptor and the error text are primed with stale values so that the checks
        // below prove each failure overwrites them.
        connection.fd = 99; // a stale value must not survive a failed connect
        strcpy(ClientErrorText, "old");
        EXPECT_EQ(ConnectToDaemon(connection, c.address.c_str(), 1), -1);
        EXPECT_EQ(connection.fd, -1);
        const std::string got = ClientErrorText;
        EXPECT_NE(got, "");
        EXPECT_NE(got, "old");
        // For a pattern ending in '*', only that many leading characters of the message are
        // compared, e.g. "unix socket path too long" must start the message and anything may
        // follow.
        if (c.error.back() == '*')
            EXPECT_EQ(got.substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1));
        else
            EXPECT_EQ(got, c.error);
    }
}

// A fake server: checks the request bytes it receives, sends its canned answer, then either closes
// (EOF for the client) or waits until the client closes.
struct ServerCase {
    const char* name;
    std::string answer;
    // When false, the server keeps reading until the client closes, so the client cannot rely on
    // end of file and must stop on the answer's own lengths.
    bool hangUp;       // close right after the answer
    const char* error; // expected error text, null for success
};

class ClientRequestTest : public ::testing::Test {
protected:
    void SetUp() override { signal(SIGPIPE, SIG_DFL); } // a write to a gone server must not kill us

    // Runs `request` against a server that expects `request bytes` and answers `answer`.
    template <typename Request>
    void Serve(const std::string& expected, const ServerCase& c, Request request, unsigned timeout = 5) {
        SocketPair pair;
        // The peer runs apart from the test; it reads exactly as many bytes as the expected
        // request, sends the canned answer, and exits with 0 only if the bytes matched.
        const pid_t peer = StartPeer(pair, [&](int fd) {
            const bool same = PeerRead(fd, expected.size()) == expected;
            PeerWrite(fd, c.answer);
            if (!c.hangUp) PeerReadAll(fd);
            return same ? 0 : 1;
        });
        DaemonConnection connection;
        connection.fd = pair.ours;
        connection.timeout = timeout;
        request(connection);
        // Closing our end lets a peer still blocked in PeerReadAll see end of file and exit, so
        // WaitPeer can return; it must come after the request has run.
        pair.CloseOurs();
        EXPECT_EQ(WaitPeer(peer), 0) << "request bytes differ";
    }
};

TEST_F(ClientRequestTest, StringLists) {
    const std::vector<ServerCase> cases = {
        {"two texts", Word(2) + Text("abc") + Text(""), false, nullptr},
        {"empty list", Word(0), false, nullptr},
        {"no answer at all", "", false, ClientErrorNoResponse},
        {"end in the middle of a text", Word(2) + Text("abc") + Word(5) + "ab", true, ClientErrorNoResponse},
        {"end in the middle of the count", "\x00\x00", true, ClientErrorNoResponse},
        {"huge count", Word(0xFFFFFFFF), false, ClientErrorInvalidCode},
        {"count above the cap", Word(kClientMaxItems + 1), false, ClientErrorInvalidCode},
        {"huge text length", Word(1) + Word(0xFFFFFFFF), false, ClientErrorInvalidCode},
    };
    for (const ServerCase& c : cases) {
        // List A is requested with the word 0x2007 and list B with 0x2006; every answer case must
        // behave the same for both.
        for (const bool listA : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (listA ? " (A)" : " (B)"));
            Serve(
                Word(listA ? 0x2007 : 0x2006), c,
                [&](DaemonConnection& connection) {
                    // Starting from a non-null value shows that success sets the error to null
                    // rather than leaving it untouched.
                    const char* error = "stale";
                    const std::optional<StringArray> got =
                        listA ? QueryStringListA(connection, &error) : QueryStringListB(connection, &error);
                    EXPECT_EQ(error, c.error);
                    // ASSERT inside the lambda only returns from the lambda; Serve still closes
                    // the socket and waits for the peer.
                    ASSERT_EQ(got.has_value(), c.error == nullptr);
                    if (got && got->Count() == 2) {
                        EXPECT_STREQ(got->Item(0), "abc");
                        EXPECT_STREQ(got->Item(1), "");
                        EXPECT_EQ(got->Item(2), nullptr);
                    }
                },
                1);
        }
    }
}

TEST_F(ClientRequestTest, Pairs) {
    // The request is the command 0x2003, the mode 1, then the three arguments of QueryPairsMode1
    // in order: 77, the text "abc" and 4242.
    const std::string request = Word(0x2003) + Word(1) + Word(77) + Text("abc") + Word(4242);
    // Every valid answer starts with the words 2 and 1; a 3 in the first place or a 2 in the
    // second is rejected as an invalid code.
    const std::string head = Word(2) + Word(1);
    const std::vector<ServerCase> cases = {
        {"two pairs", head + Word(2) + Text("name") + Text("value") + Text("n2") + Text(""), false, nullptr},
        {"no pairs", head + Word(0), false, nullptr},
        {"wrong first code", Word(3) + Word(1) + Word(0), false, ClientErrorInvalidCode},
        {"wrong second code", Word(2) + Word(2) + Word(0), false, ClientErrorInvalidCode},
        {"end after the codes", head, true, ClientErrorNoResponse},
        {"end after a name", head + Word(1) + Text("name"), true, ClientErrorNoResponse},
        {"no answer at all", "", false, ClientErrorNoResponse},
        {"huge count", head + Word(0xFFFFFFFF), false, ClientErrorInvalidCode},
        {"huge value length", head + Word(1) + Text("n") + Word(0xFFFFFFFF), false, ClientErrorInvalidCode},
    };
    for (const ServerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(
            request, c,
            [&](DaemonConnection& connection) {
                const char* error = "stale";
                const std::optional<NamePairArray> got = QueryPairsMode1(connection, 77, "abc", 4242, &error);
                EXPECT_EQ(error, c.error);
                ASSERT_EQ(got.has_value(), c.error == nullptr);
                if (got && got->Count() == 2) {
                    EXPECT_STREQ(got->Pair(0)->Name(), "name");
                    EXPECT_STREQ(got->Pair(0)->Value(), "value");
                    EXPECT_STREQ(got->Pair(1)->Name(), "n2");
                    EXPECT_STREQ(got->Pair(1)->Value(), "");
                    EXPECT_EQ(got->Pair(2), nullptr);
                }
            },
            1);
    }
}

TEST_F(ClientRequestTest, PairsWithoutPidSendOwnPidAndModeThree) {
    // Mode 3 is sent as the second word, and the last word carries this process's own id in place
    // of the 0 passed as the last argument.
    const std::string request =
        Word(0x2003) + Word(3) + Word(0) + Text("") + Word(static_cast<uint32_t>(getpid()));
    const ServerCase c{"mode 3", Word(2) + Word(1) + Word(0), false, nullptr};
    Serve(request, c, [](DaemonConnection& connection) {
        const char* error = "stale";
        const std::optional<NamePairArray> got = QueryPairsMode3(connection, 0, "", 0, &error);
        EXPECT_EQ(error, nullptr);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->Count(), 0);
    });
}

TEST_F(ClientRequestTest, RequestsWithoutConnectionOrServer) {
    // With descriptor -1 each request fails with the "cannot connect" error without doing any I/O.
    const DaemonConnection never;
    const char* error = nullptr;
    EXPECT_FALSE(QueryStringListA(never, &error).has_value());
    EXPECT_EQ(error, ClientErrorCannotConnection);
    EXPECT_FALSE(QueryPairs(never, 1, "b", 1, 1, &error).has_value());
    EXPECT_EQ(error, ClientErrorCannotConnection);

    // Here the descriptor is real but its other end is already closed, and the request reports the
    // same error as having no connection.
    SocketPair gone;
    gone.CloseTheirs();
    DaemonConnection connection;
    connection.fd = gone.ours;
    connection.timeout = 1;
    EXPECT_FALSE(QueryStringListB(connection, &error).has_value());
    EXPECT_EQ(error, ClientErrorCannotConnection);
}

// Command 1 against a fake daemon: the request as the daemon reads it, and each shape of reply read
// to its end, so that a word the server sends after it (the marker) is the next thing read.
TEST_F(ClientRequestTest, ScanContents) {
    // Sent right after each complete reply; reading it as the next word proves the client consumed
    // the reply exactly, neither short nor past it.
    const uint32_t marker = 0x4D41524B;
    struct ScanCase {
        ServerCase server;
        // The want bits passed to ScanContents, and the result word the reply must report.
        uint32_t want;
        uint32_t result;
        std::vector<std::string> found, report;
    };
    // One text found and one report line, each as a count of 1 followed by a DaemonText item.
    const std::string lists =
        Word(1) + DaemonText("infected with EICAR") + Word(1) + DaemonText("[7] a.com infected\n");
    // With 0xFFFFFFFC the two low bits are clear, so the request carries 0 and the reply is only
    // the result word, with no lists to read.
    const std::vector<ScanCase> cases = {
        {{"clean", Word(0x100000) + Word(0) + Word(0) + Word(marker), false, nullptr}, 3, 0x100000, {}, {}},
        {{"found, with lists", Word(0x20) + lists + Word(marker), false, nullptr},
         3,
         0x20,
         {"infected with EICAR"},
         {"[7] a.com infected\n"}},
        {{"no lists asked for, other bits dropped", Word(0x100000) + Word(marker), false, nullptr},
         0xFFFFFFFC,
         0x100000,
         {},
         {}},
        {{"removed: the word 0 follows", Word(0x80120) + lists + Word(0) + Word(marker), false, nullptr},
         3,
         0x80120,
         {"infected with EICAR"},
         {"[7] a.com infected\n"}},
        {{"cured: the new contents follow", Word(0x120) + lists + Word(2) + "ok" + Word(marker), false,
          nullptr},
         3,
         0x120,
         {"infected with EICAR"},
         {"[7] a.com infected\n"}},
        {{"end within the lists", Word(0x20) + Word(2) + DaemonText("x"), true, ClientErrorNoResponse},
         3,
         0,
         {},
         {}},
        {{"end within a cured object", Word(0x120) + Word(0) + Word(0) + Word(9) + "ab", true,
          ClientErrorNoResponse},
         3,
         0,
         {},
         {}},
        {{"no answer", "", true, ClientErrorNoResponse}, 3, 0, {}, {}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.server.name);
        // The test expects the want value 0xFFFFFFFC to go out as 0 and 3 to go out unchanged.
        const uint32_t sent = c.want == 0xFFFFFFFC ? 0 : c.want;
        Serve(
            Word(1) + Word(sent) + DaemonText("a.com") + Word(3) + "abc", c.server,
            [&](DaemonConnection& connection) {
                const char* error = "stale";
                const std::optional<ScanAnswer> got =
                    ScanContents(connection, "a.com", "abc", 3, c.want, &error);
                EXPECT_EQ(error, c.server.error);
                ASSERT_EQ(got.has_value(), c.server.error == nullptr);
                if (!got) return;
                EXPECT_EQ(got->result, c.result);
                std::vector<std::string> found, report;
                for (int i = 0; i < got->found.Count(); ++i) found.emplace_back(got->found.Item(i));
                for (int i = 0; i < got->report.Count(); ++i) report.emplace_back(got->report.Item(i));
                EXPECT_EQ(found, c.found);
                EXPECT_EQ(report, c.report);
                uint32_t next = 0;
                // The marker word the server sent after the reply must be the very next word on
                // the connection.
                EXPECT_EQ(ReadWordBE(connection, next), 0);
                EXPECT_EQ(next, marker) << "the reply was not read to its end";
            },
            1);
    }
}

// Empty contents would be taken by the daemon as a path on its side: nothing is sent.
TEST_F(ClientRequestTest, ScanContentsRefusesEmptyContents) {
    SocketPair pair;
    // The peer succeeds only if the client sends nothing at all before closing its end.
    const pid_t peer = StartPeer(pair, [](int fd) { return PeerReadAll(fd).empty() ? 0 : 1; });
    DaemonConnection connection;
    connection.fd = pair.ours;
    connection.timeout = 1;
    const char* error = nullptr;
    EXPECT_FALSE(ScanContents(connection, "a", "", 0, kScanWantFound, &error).has_value());
    EXPECT_EQ(error, ClientErrorEmptyObject);
    pair.CloseOurs();
    EXPECT_EQ(WaitPeer(peer), 0) << "bytes were sent";
}

// A path goes out with the size 0, and after it nothing but the result and the lists comes back,
// whatever the result says.
TEST_F(ClientRequestTest, ScanServerPath) {
    const uint32_t marker = 0x4D41524B;
    const std::vector<ServerCase> cases = {
        {"clean", Word(0x100000) + Word(0) + Word(0) + Word(marker), false, nullptr},
        {"cured", Word(0x120) + Word(0) + Word(0) + Word(marker), false, nullptr},
        {"no answer", "", true, ClientErrorNoResponse},
    };
    for (const ServerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A server path is sent with want 3 and the size 0, and no contents follow it.
        Serve(Word(1) + Word(3) + DaemonText("/srv/a.com") + Word(0), c, [&](DaemonConnection& connection) {
            const char* error = "stale";
            const std::optional<ScanAnswer> got = ScanServerPath(connection, "/srv/a.com", 3, &error);
            EXPECT_EQ(error, c.error);
            ASSERT_EQ(got.has_value(), c.error == nullptr);
            if (!got) return;
            uint32_t next = 0;
            EXPECT_EQ(ReadWordBE(connection, next), 0);
            EXPECT_EQ(next, marker) << "read past the reply";
        });
    }
}

// Contents in pieces: as many bytes as announced, or the request is given up; a size the daemon
// cannot take and a name it cannot hold are refused before anything is sent.
TEST_F(ClientRequestTest, ScanPiecesAndWhatIsRefused) {
    // 200000 bytes read at most 1000 per call need exactly 200 calls of the reader.
    const std::string contents(200000, 'x');
    const ServerCase clean{"clean", Word(0x100000), false, nullptr};
    // The want is 0, so the expected answer is the single result word with no lists after it.
    Serve(Word(1) + Word(0) + DaemonText("big") + Word(200000) + contents, clean,
          [&](DaemonConnection& connection) {
              size_t offset = 0, calls = 0;
              // The reader fills at most capacity bytes and returns how many it wrote; here every
              // call is cut to 1000.
              const ContentsReader read = [&](char* buffer, size_t capacity) {
                  const size_t n = capacity < 1000 ? capacity : 1000; // short pieces are fine
                  memcpy(buffer, contents.data() + offset, n);
                  offset += n;
                  ++calls;
                  return static_cast<long>(n);
              };
              const char* error = "stale";
              const std::optional<ScanAnswer> got = ScanPieces(connection, "big", 200000, read, 0, &error);
              EXPECT_EQ(error, nullptr);
              ASSERT_TRUE(got.has_value());
              EXPECT_EQ(got->result, 0x100000u);
              EXPECT_EQ(calls, 200u);
          });

    SocketPair pair;
    const pid_t peer = StartPeer(pair, [](int fd) { return PeerReadAll(fd).size() == 0 ? 0 : 1; });
    DaemonConnection connection;
    connection.fd = pair.ours;
    connection.timeout = 1;
    const ContentsReader never = [](char*, size_t) -> long { return -1; };
    const char* error = nullptr;
    // A size of 1 << 31, that is 2147483648, is refused as too large before the request goes out.
    EXPECT_FALSE(ScanPieces(connection, "a", uint64_t{1} << 31, never, 0, &error).has_value());
    EXPECT_EQ(error, ClientErrorTooLarge);
    // A leading "/" plus kScanMaxName characters makes a name one character longer than
    // kScanMaxName, refused as too long.
    EXPECT_FALSE(ScanServerPath(connection, ("/" + std::string(kScanMaxName, 'n')).c_str(), 0, &error));
    EXPECT_EQ(error, ClientErrorNameTooLong);
    EXPECT_FALSE(ScanServerPath(connection, "", 0, &error).has_value());
    EXPECT_EQ(error, ClientErrorEmptyObject);
    // All three refusals happen before any write, which the peer checks by reading zero bytes
    // until our close.
    pair.CloseOurs();
    EXPECT_EQ(WaitPeer(peer), 0) << "bytes were sent";
}

// Contents that end before their size: the request is given up, not padded.
TEST_F(ClientRequestTest, ScanPiecesThatEndEarly) {
    SocketPair pair;
    const pid_t peer = StartPeer(pair, [](int fd) {
        // The peer expects the header announcing 10 bytes and then only "abc": nothing is padded
        // up to the announced size.
        return PeerReadAll(fd) == Word(1) + Word(0) + DaemonText("a") + Word(10) + "abc" ? 0 : 1;
    });
    DaemonConnection connection;
    connection.fd = pair.ours;
    connection.timeout = 1;
    int calls = 0;
    const ContentsReader shortRead = [&](char* buffer, size_t) -> long {
        // The first call supplies 3 bytes; every later call returns 0, which ends the contents 7
        // bytes short.
        if (calls++ > 0) return 0;
        memcpy(buffer, "abc", 3);
        return 3;
    };
    const char* error = nullptr;
    EXPECT_FALSE(ScanPieces(connection, "a", 10, shortRead, 0, &error).has_value());
    EXPECT_EQ(error, ClientErrorReadObject);
    pair.CloseOurs();
    EXPECT_EQ(WaitPeer(peer), 0) << "other bytes than the announced start were sent";
}

TEST_F(ClientRequestTest, VersionText) {
    const std::vector<ServerCase> cases = {
        {"two lines", DaemonText("Tarvo\nEngine version: 1"), false, nullptr},
        {"end within the text", Word(20) + "Tar", true, ClientErrorNoResponse},
        {"huge length", Word(0xFFFFFFFF), false, ClientErrorInvalidCode},
    };
    for (const ServerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(
            Word(4), c,
            [&](DaemonConnection& connection) {
                const char* error = "stale";
                const std::optional<OwnedText> got = QueryVersionText(connection, &error);
                EXPECT_EQ(error, c.error);
                ASSERT_EQ(got.has_value(), c.error == nullptr);
                if (got) {
                    EXPECT_STREQ(got->get(), "Tarvo\nEngine version: 1");
                }
            },
            1);
    }
}

TEST(ClientArraysTest, ResetFreesAndRecreates) {
    NamePairArray pairs;
    ASSERT_EQ(pairs.Reset(2), 0);
    ASSERT_EQ(pairs.Pair(0)->Set("a", "b"), 0);
    // Reset discards the pair set before, so the fresh first pair has no name.
    ASSERT_EQ(pairs.Reset(3), 0);
    EXPECT_EQ(pairs.Count(), 3);
    EXPECT_EQ(pairs.Pair(0)->Name(), nullptr);
    pairs.Clear();
    EXPECT_EQ(pairs.Count(), 0);
    // A negative count is refused with -1.
    EXPECT_EQ(pairs.Reset(-1), -1);

    StringArray texts;
    ASSERT_EQ(texts.Reset(1), 0);
    EXPECT_EQ(texts.Item(0), nullptr);
    ASSERT_EQ(texts.SetItem(0, "one"), 0);
    // SetItem on a filled slot replaces the text; index 1 lies outside a count of 1 and returns
    // -1.
    ASSERT_EQ(texts.SetItem(0, "two"), 0);
    EXPECT_STREQ(texts.Item(0), "two");
    EXPECT_EQ(texts.SetItem(1, "out"), -1);
}

} // namespace
