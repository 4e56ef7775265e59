// The object of a scan request against the real daemon: lines at its start that look like a mail
// envelope are scanned too, whether the object is a file on the server, a small object sent in
// memory or a large one that goes to a temporary file; a FIFO swapped in under a scanned name holds
// no child.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "daemon_process.h"
#include "samples.h"
#include "wire_client.h"

namespace e2e {
namespace {

constexpr uint32_t kFoundListBit = 1u << 0;
// Larger than what the daemon takes into memory (64 MiB): it goes to a temporary file.
constexpr size_t kLargeObject = 65u * 1024 * 1024;
constexpr int kServedWithin = 60;

// A finding of the demo base that counts anywhere in an object (EICAR counts only at its start).
std::string AnywhereFinding() {
    return std::string("TARVO-TEST-") + "APPENDED";
}

std::string Repeated(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

struct Reply {
    uint32_t word = 0;
    std::vector<std::string> found;
    bool whole = false;
};

// A scan of command 1 with the found list asked for: data sent, or (size 0) the name of a file on
// the server.
Reply Scan(const Daemon& d, const std::string& name, const std::string& data) {
    Reply r;
    WireClient c;
    if (!c.Connect(d.SocketPath()) || !c.SendWords({1, kFoundListBit}) || !c.SendName(name) ||
        !c.SendWord(static_cast<uint32_t>(data.size())) || !c.SendBytes(data.data(), data.size()))
        return r;
    const auto word = c.ReadWord(kServedWithin);
    if (!word) return r;
    r.word = *word;
    const auto found = c.ReadList(kServedWithin);
    if (!found) return r;
    r.found = *found;
    r.whole = true;
    return r;
}

bool FolderEmpty(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    bool empty = true;
    while (const dirent* entry = readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") empty = false;
    closedir(dir);
    return empty;
}

bool FoundName(const Reply& r, const std::string& name) {
    for (const auto& line : r.found)
        if (line.find(name) != std::string::npos) return true;
    return false;
}

class RequestObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(d.Path("tmp").c_str(), 0700), 0);
        d.Set("FileTimeout", "600");
    }
    Daemon d;
};

// The first line matches "P *<*>*" and the envelope ends with the first empty line: what lies in
// those lines is found as well as what follows them, whichever way the object comes.
TEST_F(RequestObjectTest, EnvelopeLinesAreScannedToo) {
    ASSERT_TRUE(d.StartDaemon());
    const struct {
        const char* name;
        std::string envelope; // up to and with its empty line
        std::string message;
        const char* finding;
    } cases[] = {
        {"a finding on the line after the first", "P x<y>z\n" + AnywhereFinding() + "\n\n", CleanText(),
         "Tarvo.Test.Appended"},
        {"a finding in a folded first line",
         "P I 12-05-2004 <from@example.org>\n " + AnywhereFinding() + "\nO L\n\n", CleanText(),
         "Tarvo.Test.Appended"},
        {"a finding among the lines, CR LF ends", "P a<b>c\r\nO L\r\n" + AnywhereFinding() + "\r\n\r\n",
         CleanText(), "Tarvo.Test.Appended"},
        {"a finding far down the lines (past the first 16 KiB)",
         "P x<y>z\n" + Repeated("O L\n", 6000) + AnywhereFinding() + "\n\n", CleanText(),
         "Tarvo.Test.Appended"},
        {"EICAR at the start of the message", "P x<y>z\nO L\n\n", Eicar() + "\n", "EICAR-Test-File"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string object = c.envelope + c.message;
        ASSERT_TRUE(WriteFile(d.Path("mail"), object));
        std::string large = object;
        large.resize(kLargeObject, '\n');
        const struct {
            const char* way;
            std::string name;
            std::string data;
        } ways[] = {
            {"path", d.Path("mail"), ""},
            {"small object", "mail", object},
            {"65 MiB object", "mail", large},
        };
        for (const auto& w : ways) {
            SCOPED_TRACE(w.way);
            const Reply r = Scan(d, w.name, w.data);
            ASSERT_TRUE(r.whole);
            EXPECT_EQ(r.word & kInfectedBit, kInfectedBit) << std::hex << r.word;
            EXPECT_EQ(r.word & kNothingFoundBit, 0u) << std::hex << r.word;
            EXPECT_TRUE(FoundName(r, c.finding));
        }
    }
    // The temporary files went with their requests.
    EXPECT_TRUE(WaitFor([&] { return FolderEmpty(d.Path("tmp")); }, 30));
    EXPECT_EQ(d.Stop(), 0);
}

// Renames a FIFO and a regular file over name, in turn, until it is killed.
pid_t StartSwapper(const std::string& folder, const std::string& name) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const std::string fifo = folder + "/swap.fifo", file = folder + "/swap.file";
    for (;;) {
        mkfifo(fifo.c_str(), 0600);
        rename(fifo.c_str(), name.c_str());
        FILE* f = fopen(file.c_str(), "w");
        if (f) {
            fputs("An ordinary text, nothing to find in it.\n", f);
            fclose(f);
        }
        rename(file.c_str(), name.c_str());
    }
}

bool BusyChildren(const Daemon& d) {
    for (pid_t p : d.Pool())
        if (Exists(d.Path("tarvod.bsy." + std::to_string(p)))) return true;
    return false;
}

// Path scans of a name under which a second process renames a FIFO and a regular file in turn:
// every one is answered, a well-behaved client is still served, and no child stays busy.
TEST_F(RequestObjectTest, FifoSwappedInHoldsNoChild) {
    d.Set("FileTimeout", "2");
    d.Set("ProcessesPool", "2-4, timeout=10");
    ASSERT_TRUE(d.StartDaemon());
    const std::string name = d.Path("swapped");
    ASSERT_TRUE(WriteFile(name, CleanText()));
    const pid_t swapper = StartSwapper(d.Dir(), name);
    ASSERT_GT(swapper, 0);
    constexpr int kRequests = 300;
    int answered = 0;
    for (; answered < kRequests; ++answered) {
        const Reply r = Scan(d, name, "");
        if (!r.whole) break;
        // Whatever it was at the moment, it is never found infected.
        EXPECT_EQ(r.word & kInfectedBit, 0u) << std::hex << r.word;
    }
    EXPECT_EQ(answered, kRequests) << "a path scan got no answer within " << kServedWithin << " s";
    // The swaps go on: another client is served, and no child stays busy past the scan time-out.
    const Reply eicar = Scan(d, "eicar.com", Eicar());
    EXPECT_TRUE(eicar.whole);
    EXPECT_EQ(eicar.word & kInfectedBit, kInfectedBit);
    EXPECT_TRUE(WaitFor([&] { return !BusyChildren(d); }, 30)) << "a child is still busy";
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_EQ(d.Stop(), 0);
}

// What is not a regular file is skipped as before; a link named directly stays what it was.
TEST_F(RequestObjectTest, NamesThatAreNoRegularFiles) {
    ASSERT_TRUE(d.StartDaemon());
    ASSERT_EQ(mkfifo(d.Path("fifo").c_str(), 0600), 0);
    ASSERT_TRUE(WriteFile(d.Path("eicar"), Eicar()));
    ASSERT_EQ(symlink(d.Path("eicar").c_str(), d.Path("link").c_str()), 0);
    const struct {
        const char* name;
        uint32_t word;
    } cases[] = {
        {"fifo", 0x101000}, // skipped, nothing found
        {"link", 0x101000}, // links are not followed
        {"eicar", kInfectedBit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = Scan(d, d.Path(c.name), "");
        ASSERT_TRUE(r.whole);
        EXPECT_EQ(r.word, c.word) << std::hex << r.word;
    }
    EXPECT_EQ(d.Stop(), 0);
}

} // namespace
} // namespace e2e
