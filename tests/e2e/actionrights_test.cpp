// Actions on server files that a client asks for: never on the daemon's own files, on a Unix-domain
// connection only where the client's account could act itself, never through a quarantine folder
// that is a link, never a delete or move that leaves the bytes under another name. And a name too
// long for the daemon is refused as a bad input.
#include <glob.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <optional>

#include "daemon_process.h"
#include "samples.h"
#include "tests/shell/archive_maker.h"
#include "wire_client.h"

namespace e2e {
namespace {

constexpr uint32_t kCureBit = 1u << 6;
constexpr uint32_t kMoveBit = 1u << 7;
constexpr uint32_t kRenameBit = 1u << 8;
constexpr uint32_t kDeleteBit = 1u << 9;
// The rename of an archive in which something was found.
constexpr uint32_t kArchiveRenameBit = 1u << 17;
constexpr uint32_t kRemoveActions = kDeleteBit | kRenameBit | kMoveBit;
constexpr uint32_t kTreatedBit = 0x100;
constexpr uint32_t kRemovedBit = 0x80000;
constexpr uint32_t kInputErrorBit = 0x10;
// Accounts of no one on this machine: the owner of others' files, and a client.
constexpr uid_t kOtherOwner = 65534;
constexpr uid_t kClient = 23456;
constexpr gid_t kSharedGroup = 23457;

// The result word of a path scan of path with the actions of opt1, or nothing.
std::optional<uint32_t> ScanPath(const std::string& socket, const std::string& path, uint32_t opt1) {
    WireClient c;
    if (!c.Connect(socket) || !c.SendWords({1, opt1}) || !c.SendName(path) || !c.SendWord(0))
        return std::nullopt;
    return c.ReadWord(60);
}

// The same from a process of its own that runs as uid with the groups given (root: as the test
// runs), which it drops before it connects. The word, or nothing.
std::optional<uint32_t> ScanPathAs(uid_t uid, const std::vector<gid_t>& groups, const std::string& socket,
                                   const std::string& path, uint32_t opt1) {
    if (uid == 0) return ScanPath(socket, path, opt1);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return std::nullopt;
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        const gid_t gid = static_cast<gid_t>(uid);
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
        const std::optional<uint32_t> word = ScanPath(socket, path, opt1);
        if (!word) _exit(3);
        const uint32_t value = *word;
        _exit(write(pipeEnds[1], &value, sizeof value) == sizeof value ? 0 : 4);
    }
    close(pipeEnds[1]);
    if (pid < 0) {
        close(pipeEnds[0]);
        return std::nullopt;
    }
    uint32_t value = 0;
    const bool got = read(pipeEnds[0], &value, sizeof value) == sizeof value;
    close(pipeEnds[0]);
    const int status = WaitExit(pid, 90);
    if (!got || status != 0) {
        ADD_FAILURE() << "the client as uid " << uid << " ended with " << status;
        return std::nullopt;
    }
    return value;
}

// A finding the bases match anywhere in an object, curable by cutting the object where it begins.
// Put together here, so that no file of the sources holds it.
std::string Appended() {
    return std::string("TARVO-TEST-") + "APPENDED";
}

// An infected object that a cure would cut short.
std::string Curable() {
    return "a head of text, then " + Appended() + "\n";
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

// The daemon's own files made "infected" as a client could (or as the test can), then asked to be
// removed or cured over the Unix socket by root: each refused, the file left as it was, the reason in
// the log.
TEST(ActionRights, DaemonFilesAreNeverActedOn) {
    Daemon d;
    ASSERT_EQ(mkdir(d.Path("tmp").c_str(), 0700), 0);
    // The fixture makes the quarantine folder "infected".
    ASSERT_EQ(mkdir(d.Path("bases").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(d.Path("engine").c_str(), 0700), 0);
    for (const char* base : {"tarvodemo.vdb", "trvtoday.vdb"})
        ASSERT_TRUE(
            WriteFile(d.Path("bases/") + base, ReadFile(std::string(TARVO_DEMO_BASE_DIR "/") + base)));
    ASSERT_TRUE(WriteFile(d.Path("bases/extra.vdb"), Curable()));
    ASSERT_TRUE(WriteFile(d.Path("engine/tarvo32.dll"), ReadFile(TARVO_ENGINE_DLL) + Curable()));
    ASSERT_TRUE(WriteFile(d.Path("infected/held.com"), Curable()));
    ASSERT_TRUE(WriteFile(d.Path("tmp/other.com"), Curable()));
    d.Set("VirusBase", d.Path("bases") + "/*.vdb");
    d.Set("EnginePath", d.Path("engine/tarvo32.dll"));
    d.Set("MoveFilesTo", d.Path("infected"));
    d.AddLine("# " + Appended());
    d.Set("SocketTimeout", "120");
    ASSERT_TRUE(d.StartDaemon());

    // The first connection, held open without a command, keeps its child busy and the child's busy
    // file there: the only one while no other client is served.
    WireClient holder;
    ASSERT_TRUE(holder.Connect(d.SocketPath()));
    std::string busy;
    ASSERT_TRUE(WaitFor(
        [&] {
            glob_t found{};
            if (glob(d.Path("tarvod.bsy.*").c_str(), 0, nullptr, &found) == 0 && found.gl_pathc == 1)
                busy = found.gl_pathv[0];
            globfree(&found);
            return !busy.empty();
        },
        30));
    ASSERT_TRUE(WriteFile(busy, Curable()));
    // The log is made "infected" by a clean object whose name holds the pattern.
    {
        WireClient c;
        ASSERT_TRUE(c.Connect(d.SocketPath()));
        ASSERT_TRUE(c.SendWords({1, 0}) && c.SendName(Appended()) && c.SendWord(4) && c.SendBytes("text", 4));
        ASSERT_EQ(c.ReadWord(60), std::optional<uint32_t>(kNothingFoundBit));
    }
    ASSERT_TRUE(WriteFile(d.PidPath(), ReadFile(d.PidPath()) + "\n" + Curable()));

    const struct {
        const char* name;
        std::string path;
        uint32_t actions;
        const char* why;
    } cases[] = {
        {"log", d.Path("tarvod.log"), kRemoveActions, "it is the daemon's log file"},
        {"log cured", d.Path("tarvod.log"), kCureBit | kRemoveActions, "it is the daemon's log file"},
        {"pid file", d.PidPath(), kRemoveActions, "it is the daemon's pid file"},
        {"busy file", busy, kRemoveActions, "it is a busy file of the daemon"},
        {"configuration", d.IniPath(), kCureBit | kRemoveActions, "it is the daemon's configuration file"},
        {"engine module", d.Path("engine/tarvo32.dll"), kRemoveActions, "it is the daemon's engine module"},
        {"base", d.Path("bases/extra.vdb"), kRemoveActions, "it is a virus base of the daemon"},
        {"quarantine", d.Path("infected/held.com"), kRemoveActions,
         "it lies in the daemon's quarantine folder"},
        {"temporary folder", d.Path("tmp/other.com"), kDeleteBit, "it lies in the daemon's temporary folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ReadFile(c.path);
        ASSERT_NE(before.find(Appended()), std::string::npos);
        const std::optional<uint32_t> word = ScanPath(d.SocketPath(), c.path, c.actions);
        EXPECT_TRUE(FoundAndLeft(word)) << Hex(word) << "\n" << d.Log();
        ASSERT_TRUE(Exists(c.path));
        // The log grows with the request's lines: what it held before is still there.
        const std::string after = ReadFile(c.path);
        EXPECT_EQ(after.compare(0, before.size(), before), 0);
        EXPECT_NE(d.Log().find(std::string("refused: ") + c.why), std::string::npos) << d.Log();
    }
    holder.Close();
    EXPECT_EQ(d.Stop(), 0);
}

// Files of other accounts: on a Unix-domain connection the daemon acts only where the client could
// itself; root may act anywhere.
TEST(ActionRights, ClientActsOnlyWithinItsOwnRights) {
    Daemon d;
    // The socket is open to every account (mode 0666); its folder has to be passable too.
    ASSERT_EQ(chmod(d.Dir().c_str(), 0711), 0);
    const auto folder = [&](const std::string& name, uid_t owner, gid_t group, mode_t mode) {
        const std::string path = d.Path(name);
        return mkdir(path.c_str(), 0700) == 0 && chown(path.c_str(), owner, group) == 0 &&
               chmod(path.c_str(), mode) == 0;
    };
    ASSERT_TRUE(folder("theirs", kOtherOwner, kOtherOwner, 0755));
    ASSERT_TRUE(folder("sticky", 0, 0, 01777));
    ASSERT_TRUE(folder("shared", 0, kSharedGroup, 0775));
    ASSERT_TRUE(folder("own", kClient, kClient, 0755));
    ASSERT_TRUE(folder("closed", 0, 0, 0700));
    ASSERT_TRUE(folder("closed/own", kClient, kClient, 0755));
    ASSERT_TRUE(d.StartDaemon());

    const struct {
        const char* name;
        std::string file;
        uid_t owner;
        mode_t mode;
        uid_t client;
        std::vector<gid_t> groups;
        uint32_t actions;
        bool removed;
        bool archive = false; // an archive with the finding in a member
    } cases[] = {
        {"their folder", "theirs/a.com", kOtherOwner, 0644, kClient, {}, kDeleteBit, false},
        {"their folder, move", "theirs/b.com", kOtherOwner, 0644, kClient, {}, kMoveBit, false},
        {"their file, cure", "theirs/c.com", kOtherOwner, 0644, kClient, {}, kCureBit, false},
        {"sticky folder", "sticky/a.com", kOtherOwner, 0666, kClient, {}, kDeleteBit | kRenameBit, false},
        {"group folder, not a member", "shared/a.com", kOtherOwner, 0644, kClient, {}, kDeleteBit, false},
        {"group folder, a member",
         "shared/b.com",
         kOtherOwner,
         0644,
         kClient,
         {kSharedGroup},
         kDeleteBit,
         true},
        {"own folder behind a closed one", "closed/own/a.com", kClient, 0644, kClient, {}, kDeleteBit, false},
        {"own folder", "own/a.com", kClient, 0644, kClient, {}, kDeleteBit, true},
        {"their archive, renamed",
         "theirs/e.tar",
         kOtherOwner,
         0644,
         kClient,
         {},
         kArchiveRenameBit,
         false,
         true},
        {"root", "theirs/d.com", kOtherOwner, 0644, 0, {}, kDeleteBit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = d.Path(c.file);
        const std::string data = c.archive ? MakeTar({{"m.com", Eicar()}}) : Curable();
        ASSERT_TRUE(WriteFile(path, data));
        ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const std::optional<uint32_t> word = ScanPathAs(c.client, c.groups, d.SocketPath(), path, c.actions);
        ASSERT_TRUE(word) << d.Log();
        if (c.removed) {
            EXPECT_TRUE(*word & kRemovedBit) << Hex(word) << "\n" << d.Log();
            EXPECT_FALSE(Exists(path));
        } else {
            EXPECT_TRUE(FoundAndLeft(word)) << Hex(word) << "\n" << d.Log();
            EXPECT_EQ(ReadFile(path), data);
            EXPECT_NE(d.Log().find("refused: the client (uid " + std::to_string(kClient) + ")"),
                      std::string::npos)
                << d.Log();
        }
    }
    EXPECT_EQ(d.Stop(), 0);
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
            std::string(key) + ": the folder '" + d.Path("quarantine") + "' is a symbolic link";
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
