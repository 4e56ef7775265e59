// tarvo-scan, the built program, against a stand-in daemon that answers each file with the result
// word the file asks for: what it prints and the exit status it sums the answers up in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "daemon_process.h"
#include "samples.h"
#include "tests/base/scratch_dir.h"
#include "wire_client.h"

namespace {

using e2e::ReadFile;

// tarvo-scan run in dir with options, the socket and the files: its exit status, its output in `out`.
int RunScanClient(const ScratchDir& dir, const std::string& socket, const std::string& options,
                  const std::vector<std::string>& files, std::string& out) {
    std::string command = "cd '" + dir.path() + "' && " + TARVOD_EMULATOR + " '" + TARVO_BINARY_DIR +
                          "/tools/tarvo-scan' " + options + " '" + socket + "'";
    for (const std::string& f : files) command += " '" + f + "'";
    command += " >'" + (dir / "out") + "' 2>&1";
    const int status = system(command.c_str());
    out = ReadFile(dir / "out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ReadExactly(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadWord(int fd, uint32_t& word) {
    if (!ReadExactly(fd, &word, sizeof word)) return false;
    word = ntohl(word);
    return true;
}

// Serves scan requests: a file whose contents are "RESULT hex" is answered with that word (and the
// empty lists asked for); "CLOSE" closes the connection without an answer.
void ServeConnection(int fd) {
    for (;;) {
        uint32_t command = 0, options = 0, nameLength = 0, size = 0;
        if (!ReadWord(fd, command) || command != 1 || !ReadWord(fd, options) || !ReadWord(fd, nameLength))
            return;
        std::string name(nameLength, '\0'), data;
        if (!ReadExactly(fd, &name[0], nameLength) || !ReadWord(fd, size)) return;
        // The first bytes say what to answer; the rest is read and dropped.
        char piece[65536];
        for (uint32_t left = size; left > 0;) {
            const uint32_t take = left < sizeof piece ? left : sizeof piece;
            if (!ReadExactly(fd, piece, take)) return;
            if (data.size() < 64) data.append(piece, take < 64 ? take : 64);
            left -= take;
        }
        if (data.rfind("CLOSE", 0) == 0) return;
        std::string reply;
        const auto word = [&](uint32_t w) {
            const uint32_t wire = htonl(w);
            reply.append(reinterpret_cast<const char*>(&wire), sizeof wire);
        };
        word(data.rfind("RESULT ", 0) == 0 ? static_cast<uint32_t>(strtoul(data.c_str() + 7, nullptr, 16))
                                           : 0);
        if (options & 1) word(0);
        if (options & 2) word(0);
        if (write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) return;
    }
}

class ScanClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        socket_ = dir_ / "s";
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strcpy(address.sun_path, socket_.c_str());
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 8), 0);
        server_ = fork();
        if (server_ == 0) {
            for (;;) {
                const int fd = accept(listener, nullptr, nullptr);
                if (fd < 0) _exit(0);
                ServeConnection(fd);
                close(fd);
            }
        }
        close(listener);
    }
    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
        }
    }

    // A file of the scratch folder asking for `contents`.
    std::string File(const std::string& name, const std::string& contents) {
        EXPECT_TRUE(dir_.Write(name, contents));
        return dir_ / name;
    }

    // tarvo-scan with these arguments after the socket (and the options before it): its exit status,
    // its output in `out`.
    int Run(const std::vector<std::string>& files, std::string& out, const std::string& options = "") {
        return RunScanClient(dir_, socket_, options, files, out);
    }

    ScratchDir dir_;
    std::string socket_;
    pid_t server_ = -1;
};

TEST_F(ScanClientTest, ExitStatusSumsUpTheAnswers) {
    const std::string clean = File("clean", "RESULT 100000");
    const std::string infected = File("infected", "RESULT 20");
    const std::string suspicious = File("suspicious", "RESULT 100040");
    const std::string rejected = File("rejected", "RESULT 20000");
    const std::string unreadable = File("unreadable", "RESULT 100001"); // nothing found, a read error
    const std::string skipped = File("skipped", "RESULT 101000");
    const std::string protectedArchive = File("protected", "RESULT 40100000");
    const std::string noVerdict = File("noverdict", "RESULT 0");
    const std::string dropped = File("dropped", "CLOSE");
    const std::string empty = File("empty", "");
    struct Case {
        std::vector<std::string> files;
        int status;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{clean}, 0, "clean: clean"},
        {{empty, clean}, 0, "empty: clean (empty)"},
        {{infected}, 1, "infected: infected"},
        {{suspicious}, 1, "suspicious: suspicious"},
        {{rejected}, 1, "rejected: rejected"},
        {{unreadable}, 2, "unreadable: not scanned whole: read error"},
        {{skipped}, 2, "skipped: not scanned whole: skipped"},
        {{protectedArchive}, 2, "protected by a password"},
        {{noVerdict}, 2, "noverdict: no verdict"},
        {{clean, dir_ / "missing"}, 2, "cannot read"},
        {{unreadable, infected}, 1, "infected: infected"},
        {{infected, unreadable, clean}, 1, "unreadable: not scanned whole"},
        // The daemon drops the connection: that file is an error, the next one is scanned again.
        {{dropped, clean}, 2, "clean: clean"},
        {{dropped, infected}, 1, "infected: infected"},
    };
    for (const Case& c : cases) {
        std::string out;
        const int status = Run(c.files, out);
        SCOPED_TRACE(out);
        EXPECT_EQ(status, c.status);
        EXPECT_NE(out.find(c.says), std::string::npos);
    }
}

TEST_F(ScanClientTest, UsageAndUnreachableDaemon) {
    std::string out;
    const std::string help = std::string(TARVOD_EMULATOR) + " '" +
                             TARVO_BINARY_DIR "/tools/tarvo-scan' --help >'" + (dir_ / "out") + "'";
    EXPECT_EQ(system(help.c_str()), 0);
    EXPECT_NE(ReadFile(dir_ / "out").find("Exit status: 0"), std::string::npos);
    EXPECT_EQ(Run({}, out), 2) << out;
    socket_ = dir_ / "nobody";
    EXPECT_EQ(Run({File("clean", "RESULT 100000")}, out), 2) << out;
    EXPECT_NE(out.find("cannot connect"), std::string::npos) << out;
}

// A file of `size` bytes that takes no room on the disk, with `head` at its start.
bool SparseFile(const std::string& path, const std::string& head, off_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok =
        write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) && ftruncate(fd, size) == 0;
    close(fd);
    return ok;
}

// A file larger than a scan request can carry is not read at all: status 2 and a message that
// names --path; the connection stays in step for the next file.
TEST_F(ScanClientTest, FileTooLargeForARequestNamesThePathOption) {
    const std::string big = dir_ / "big";
    ASSERT_TRUE(SparseFile(big, "RESULT 20", off_t{5} << 30));
    const std::string clean = File("clean", "RESULT 100000");
    std::string out;
    EXPECT_EQ(Run({big, clean}, out), 2);
    EXPECT_NE(out.find("big not scanned"), std::string::npos) << out;
    EXPECT_NE(out.find("--path"), std::string::npos) << out;
    EXPECT_NE(out.find("clean: clean"), std::string::npos) << out;
}

// Contents go out in pieces: the client never holds a large file in memory.
TEST_F(ScanClientTest, ContentsAreSentInPieces) {
    const std::string large = dir_ / "large";
    ASSERT_TRUE(SparseFile(large, "RESULT 100000", off_t{400} << 20));
    std::string out;
    EXPECT_EQ(Run({large}, out), 0) << out;
    EXPECT_NE(out.find("large: clean"), std::string::npos) << out;
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 160 * 1024) << "kilobytes at the peak of the client";
}

// A folder is walked: the regular files in it and its subfolders, no symbolic link followed.
TEST_F(ScanClientTest, FoldersAreWalkedWithoutFollowingLinks) {
    for (const char* folder : {"outside", "plain", "plain/sub", "nested", "nested/deeper"})
        ASSERT_EQ(mkdir((dir_ / folder).c_str(), 0755), 0);
    File("outside/infected", "RESULT 20");
    File("plain/a", "RESULT 100000");
    File("plain/sub/b", "RESULT 100000");
    ASSERT_EQ(symlink((dir_ / "outside/infected").c_str(), (dir_ / "plain/link").c_str()), 0);
    ASSERT_EQ(symlink((dir_ / "outside").c_str(), (dir_ / "plain/folderlink").c_str()), 0);
    File("nested/deeper/infected", "RESULT 20");
    struct Case {
        std::string folder;
        int status;
        std::vector<std::string> says, never;
    };
    const std::vector<Case> cases = {
        {dir_ / "plain", 0, {"plain/a: clean", "plain/sub/b: clean"}, {"link", "infected"}},
        {dir_ / "nested/", 1, {"nested/deeper/infected: infected"}, {}},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(Run({c.folder}, out), c.status) << out;
        for (const std::string& text : c.says) EXPECT_NE(out.find(text), std::string::npos) << out;
        for (const std::string& text : c.never) EXPECT_EQ(out.find(text), std::string::npos) << out;
    }
}

// tarvo-scan against the real daemon: --path has the daemon read each file itself, by its absolute
// name; folders are walked in both modes, and links inside them are not followed.
class ScanClientDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_TRUE(daemon_.StartDaemon());
    }
    void TearDown() override { EXPECT_EQ(daemon_.Stop(), 0); }

    // tarvo-scan run in the scratch folder: its exit status, its output in `out`.
    int Run(const std::string& options, const std::vector<std::string>& files, std::string& out) {
        return RunScanClient(dir_, daemon_.SocketPath(), options, files, out);
    }

    ScratchDir dir_;
    e2e::Daemon daemon_;
};

TEST_F(ScanClientDaemonTest, PathAsksTheDaemonToReadTheFile) {
    // Larger than a request would hold in memory, and named relative to the client's folder.
    ASSERT_TRUE(SparseFile(dir_ / "sparse", e2e::Eicar(), off_t{64} << 20));
    ASSERT_TRUE(dir_.Write("clean", e2e::CleanText()));
    std::string out;
    EXPECT_EQ(Run("--path", {"sparse"}, out), 1) << out;
    EXPECT_NE(out.find("sparse: infected"), std::string::npos) << out;
    EXPECT_NE(daemon_.Log().find(dir_ / "sparse"), std::string::npos)
        << "the daemon read it by its absolute name";
    EXPECT_EQ(Run("--path", {dir_ / "clean"}, out), 0) << out;
    EXPECT_NE(out.find("clean: clean"), std::string::npos) << out;
}

TEST_F(ScanClientDaemonTest, FoldersAreWalkedInBothModes) {
    for (const char* folder : {"outside", "plain", "plain/sub", "found", "found/deeper"})
        ASSERT_EQ(mkdir((dir_ / folder).c_str(), 0755), 0);
    ASSERT_TRUE(dir_.Write("outside/eicar.com", e2e::Eicar()));
    ASSERT_TRUE(dir_.Write("plain/a.txt", e2e::CleanText()));
    ASSERT_TRUE(dir_.Write("plain/sub/b.txt", e2e::CleanText()));
    ASSERT_EQ(symlink((dir_ / "outside/eicar.com").c_str(), (dir_ / "plain/link.com").c_str()), 0);
    ASSERT_EQ(symlink((dir_ / "outside").c_str(), (dir_ / "plain/folderlink").c_str()), 0);
    ASSERT_TRUE(dir_.Write("found/deeper/eicar.com", e2e::Eicar()));
    struct Case {
        std::string options, folder;
        int status;
        std::vector<std::string> says, never;
    };
    const std::vector<Case> cases = {
        {"", "plain", 0, {"plain/a.txt: clean", "plain/sub/b.txt: clean"}, {"link", "eicar"}},
        {"--path", "plain", 0, {"plain/a.txt: clean", "plain/sub/b.txt: clean"}, {"link", "eicar"}},
        {"", "found", 1, {"found/deeper/eicar.com: infected"}, {}},
        {"--path", dir_ / "found", 1, {"found/deeper/eicar.com: infected"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options + " " + c.folder);
        std::string out;
        EXPECT_EQ(Run(c.options, {c.folder}, out), c.status) << out;
        for (const std::string& text : c.says) EXPECT_NE(out.find(text), std::string::npos) << out;
        for (const std::string& text : c.never) EXPECT_EQ(out.find(text), std::string::npos) << out;
    }
}

} // namespace
