// Actions on server files that a client asks for: never through a quarantine folder that is a
// link, never a delete or move that leaves the bytes under another name. And a name too long for
// the daemon is refused as a bad input.
#include <sys/stat.h>
#include <sys/wait.h>

#include <optional>

#include "daemon_process.h"
#include "samples.h"
#include "wire_client.h"

namespace e2e {
namespace {

constexpr uint32_t kMoveBit = 1u << 7;
constexpr uint32_t kDeleteBit = 1u << 9;
constexpr uint32_t kTreatedBit = 0x100;
constexpr uint32_t kRemovedBit = 0x80000;
constexpr uint32_t kInputErrorBit = 0x10;
// The result word of a path scan of path with the actions of opt1, or nothing.
std::optional<uint32_t> ScanPath(const std::string& socket, const std::string& path, uint32_t opt1) {
    WireClient c;
    if (!c.Connect(socket) || !c.SendWords({1, opt1}) || !c.SendName(path) || !c.SendWord(0))
        return std::nullopt;
    return c.ReadWord(60);
}

std::string Hex(std::optional<uint32_t> word) {
    if (!word) return "no reply";
    char text[16];
    snprintf(text, sizeof text, "0x%x", *word);
    return text;
}

// The word says found and left where it was: infected, nothing treated or removed.
bool FoundAndLeft(std::optional<uint32_t> word) {
    return word && (*word & kInfectedBit) && !(*word & (kTreatedBit | kRemovedBit));
}

// A quarantine folder that is a symbolic link: refused by the check and at the start, and the
// move does not follow it.
TEST(ActionRights, QuarantineThatIsALinkIsRefused) {
    for (const char* key : {"MoveFilesTo", "BackupFilesTo"}) {
        SCOPED_TRACE(key);
        Daemon d;
        ASSERT_EQ(mkdir(d.Path("elsewhere").c_str(), 0700), 0);
        ASSERT_EQ(symlink(d.Path("elsewhere").c_str(), d.Path("quarantine").c_str()), 0);
        d.Set(key, d.Path("quarantine"));
        const std::string line =
            std::string(key) + " = " + d.Path("quarantine") + ": the folder is a symbolic link";
        const RunResult check = d.Run({"--check-only"});
        EXPECT_EQ(check.status, 255) << check.output;
        EXPECT_NE(check.output.find(line), std::string::npos) << check.output;
        EXPECT_NE(check.output.find("Options ERROR"), std::string::npos) << check.output;
        if (std::string(key) != "MoveFilesTo") continue;

        ASSERT_TRUE(d.StartDaemon());
        EXPECT_NE(d.StartOutput().find(line), std::string::npos) << d.StartOutput();
        const std::string victim = d.Path("victim.com");
        ASSERT_TRUE(WriteFile(victim, Eicar()));
        const std::optional<uint32_t> word = ScanPath(d.SocketPath(), victim, kMoveBit);
        EXPECT_TRUE(word && (*word & kInfectedBit) && !(*word & kRemovedBit)) << Hex(word) << "\n" << d.Log();
        EXPECT_EQ(ReadFile(victim), Eicar());
        EXPECT_FALSE(Exists(d.Path("elsewhere/victim.com")));
        EXPECT_NE(d.Log().find("symbolic link"), std::string::npos) << d.Log();
        EXPECT_EQ(d.Stop(), 0);
    }
}

// A file with another name: neither deleted nor moved, and never reported as such.
TEST(ActionRights, HardLinkedFileIsNotRemoved) {
    Daemon d;
    ASSERT_EQ(mkdir(d.Path("work").c_str(), 0700), 0);
    d.Set("MoveFilesTo", d.Path("infected"));
    ASSERT_TRUE(d.StartDaemon());
    const struct {
        const char* name;
        uint32_t actions;
        const char* line;
    } cases[] = {
        {"delete", kDeleteBit, "not deleted: the file has 2 names"},
        {"move", kMoveBit, "not moved: the file has 2 names"},
        {"move or delete", kMoveBit | kDeleteBit, "not deleted: the file has 2 names"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = d.Path("work/a" + std::to_string(n) + ".com");
        const std::string other = d.Path("work/b" + std::to_string(n++) + ".com");
        ASSERT_TRUE(WriteFile(path, Eicar()));
        ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
        const std::optional<uint32_t> word = ScanPath(d.SocketPath(), path, c.actions);
        EXPECT_TRUE(FoundAndLeft(word)) << Hex(word) << "\n" << d.Log();
        EXPECT_EQ(ReadFile(path), Eicar());
        EXPECT_EQ(ReadFile(other), Eicar());
        EXPECT_NE(d.Log().find(c.line), std::string::npos) << d.Log();
    }
    EXPECT_EQ(d.Stop(), 0);
}

// A name longer than a path: answered as a bad input, not as a want of memory.
TEST(ActionRights, OverlongNameIsAnInputError) {
    Daemon d;
    ASSERT_TRUE(d.StartDaemon());
    for (uint32_t length : {4097u, 70000u}) {
        SCOPED_TRACE(length);
        WireClient c;
        ASSERT_TRUE(c.Connect(d.SocketPath()));
        ASSERT_TRUE(c.SendWords({1, 0, length}));
        EXPECT_EQ(c.ReadWord(60), std::optional<uint32_t>(kInputErrorBit | kNothingFoundBit)) << d.Log();
    }
    EXPECT_NE(d.Log().find("File name too long (4097 bytes, at most 4096)!"), std::string::npos) << d.Log();
    EXPECT_EQ(d.Stop(), 0);
}

} // namespace
} // namespace e2e
