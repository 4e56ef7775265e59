// An administrator's slips in the configuration: what --check-only says about each (status, the key,
// the folder and the reason), that a misspelt Socket key opens no listener, and that a check changes
// nothing on the machine.
#include <pwd.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "daemon_process.h"

namespace e2e {
namespace {

constexpr char kNobody[] = "nobody";

bool RunsAsRoot() {
    return geteuid() == 0;
}

// The configuration read by an account with no rights in the test's folder: root's check switches to
// it. The folder itself must then be open to it, as an installed daemon's folders are.
bool AsNobody(Daemon& d) {
    if (!RunsAsRoot() || getpwnam(kNobody) == nullptr) return false;
    d.Set("User", kNobody);
    return chmod(d.Dir().c_str(), 0755) == 0;
}

struct CheckCase {
    const char* name;
    // False when the case cannot be arranged here (it is then skipped).
    std::function<bool(Daemon&)> arrange;
    int status;
    std::vector<std::string> said;    // "$DIR" stands for the test's folder, "$SOCK" for its socket
    std::vector<std::string> notSaid; // the same
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Fill(std::string text, const Daemon& d) {
    for (const auto& [mark, value] : {std::make_pair(std::string("$SOCK"), d.SocketPath()),
                                      std::make_pair(std::string("$DIR"), d.Dir())}) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
    }
    return text;
}

// A VirusBase line of 70 masks: only the 63rd names the demo bases, the 64th a folder with a copy.
bool SeventyBaseMasks(Daemon& d) {
    if (mkdir(d.Path("extra").c_str(), 0755) != 0) return false;
    const std::string base = ReadFile(TARVO_DEMO_BASE_VDB);
    if (base.empty() || !WriteFile(d.Path("extra/extra.vdb"), base)) return false;
    std::string masks;
    for (int i = 1; i <= 70; ++i) {
        std::string mask = d.Path("none" + std::to_string(i) + "/*.vdb");
        if (i == 63) mask = TARVO_DEMO_BASE_DIR "/*.vdb";
        if (i == 64) mask = d.Path("extra/*.vdb");
        masks += (i > 1 ? ", " : "") + mask;
    }
    d.Set("VirusBase", masks);
    return true;
}

const CheckCase kCheckCases[] = {
    {"clean", nullptr, 0, {"Options OK"}, {"the folder", "Invalid line"}},
    // The log file is not written: the check says what it found on the console all the same.
    {"quiet console",
     [](Daemon& d) {
         d.Set("OutputMode", "Quiet");
         d.Set("FileTimeout", "x");
         return true;
     },
     255,
     {"\"FileTimeout = x\" - bad number", "Options ERROR"},
     {}},
    {"misspelt Socket key",
     [](Daemon& d) {
         d.Remove("Socket");
         d.AddLine("Sockets = local:" + d.SocketPath());
         return true;
     },
     255,
     {"Invalid line in INI-file: ", "$DIR/tarvod.ini, line ", ": \"Sockets = local:$SOCK\" - unknown key",
      "No valid socket address configured!", "Options ERROR"},
     {}},
    {"misspelt key",
     [](Daemon& d) {
         d.AddLine("LogScaned = Yes");
         return true;
     },
     255,
     {"\"LogScaned = Yes\" - unknown key", "Options ERROR"},
     {"No valid socket"}},
    {"pool size with a letter",
     [](Daemon& d) {
         d.Set("ProcessesPool", "1-1O24");
         return true;
     },
     255,
     {"\"ProcessesPool = 1-1O24\" - bad number", "Options ERROR"},
     {}},
    {"port with a letter",
     [](Daemon& d) {
         d.Set("Socket", "inet:30O0@127.0.0.1");
         return true;
     },
     255,
     {"\"Socket = inet:30O0@127.0.0.1\" - bad socket address", "No valid socket address configured!",
      "Options ERROR"},
     {}},
    {"time-out with a unit",
     [](Daemon& d) {
         d.Set("FileTimeout", "30s");
         return true;
     },
     255,
     {"\"FileTimeout = 30s\" - bad number", "Options ERROR"},
     {}},
    {"archive level with a letter",
     [](Daemon& d) {
         d.Set("MaxArchiveLevel", "1O");
         return true;
     },
     255,
     {"\"MaxArchiveLevel = 1O\" - bad number", "Options ERROR"},
     {}},
    {"socket folder missing",
     [](Daemon& d) {
         d.Set("Socket", "local:" + d.Path("no/sock"));
         return true;
     },
     255,
     {"Socket: the folder '$DIR/no' does not exist", "Options ERROR"},
     {}},
    {"pid file folder missing",
     [](Daemon& d) {
         d.Set("PidFile", d.Path("no/p.pid"));
         return true;
     },
     255,
     {"PidFile: the folder '$DIR/no' does not exist", "Options ERROR"},
     {}},
    {"log folder missing",
     [](Daemon& d) {
         d.Set("LogFileName", d.Path("nolog/x.log"));
         return true;
     },
     255,
     {"LogFileName: the folder '$DIR/nolog' does not exist", "Options ERROR"},
     {}},
    {"quarantine missing",
     [](Daemon& d) {
         d.Set("MoveFilesTo", d.Path("nomove"));
         return true;
     },
     255,
     {"MoveFilesTo: the folder '$DIR/nomove' does not exist", "Options ERROR"},
     {}},
    {"relative quarantine, looked for where the move puts it",
     [](Daemon& d) {
         d.Set("MoveFilesTo", "no-such-quarantine");
         return true;
     },
     255,
     {"/no-such-quarantine' does not exist", "Options ERROR"},
     {"MoveFilesTo: the folder 'no-such-quarantine'"}},
    {"backup folder a symbolic link",
     [](Daemon& d) {
         d.Set("BackupFilesTo", d.Path("link"));
         return symlink(d.Path("infected").c_str(), d.Path("link").c_str()) == 0;
     },
     255,
     {"BackupFilesTo: the folder '$DIR/link' is a symbolic link", "Options ERROR"},
     {}},
    {"quarantine User cannot write",
     [](Daemon& d) {
         d.Set("MoveFilesTo", d.Path("closed"));
         return AsNobody(d) && mkdir(d.Path("closed").c_str(), 0755) == 0;
     },
     255,
     {"MoveFilesTo: the folder '$DIR/closed' cannot be written by user 'nobody' - ", "Options ERROR"},
     {}},
    {"configuration only root reads",
     [](Daemon& d) { return AsNobody(d) && d.WriteConfig() && chmod(d.IniPath().c_str(), 0600) == 0; },
     255,
     {"Error reading $DIR/tarvod.ini!",
      "'$DIR/tarvod.ini' cannot be read by user 'nobody' - Permission denied",
      "owned by root, and of mode 0644, or 0640", "Options ERROR"},
     {}},
    {"70 values, the first 63 kept",
     SeventyBaseMasks,
     255,
     {"- too many values (the first 63 are kept)", "Total virus records: 23", "Options ERROR"},
     {"no virus bases loaded!", "extra.vdb"}},
    {"unclosed quote, the value kept",
     [](Daemon& d) {
         d.Set("MoveFilesTo", "\"" + d.Path("infected"));
         return true;
     },
     255,
     {"- unclosed quote (it takes the rest of the line)", "Options ERROR"},
     {"MoveFilesTo: the folder"}},
};

class CheckOnlyTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckOnlyTest, StatusKeyFolderAndReason) {
    const CheckCase& c = GetParam();
    Daemon d;
    if (c.arrange && !c.arrange(d)) GTEST_SKIP() << "needs root and the account " << kNobody;
    const RunResult r = d.Run({"--check-only"});
    EXPECT_EQ(r.status, c.status) << r.output;
    for (const auto& text : c.said)
        EXPECT_NE(r.output.find(Fill(text, d)), std::string::npos) << text << "\n" << r.output;
    for (const auto& text : c.notSaid)
        EXPECT_EQ(r.output.find(Fill(text, d)), std::string::npos) << text << "\n" << r.output;
    EXPECT_FALSE(Exists(d.PidPath()));
    EXPECT_FALSE(Exists(d.SocketPath()));
    EXPECT_EQ(d.Leftovers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CheckOnlyTest, ::testing::ValuesIn(kCheckCases), CaseName<CheckCase>);

// Whether something listens on 127.0.0.1:3000, the built-in socket, from the kernel's table.
bool DefaultPortListened() {
    const std::string table = ReadFile("/proc/net/tcp");
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (fields >> slot >> local >> remote >> state && local == "0100007F:0BB8" && state == "0A")
            return true;
    }
    return false;
}

// A Socket key spelt wrong is a bad line: the start fails as one without a usable socket does and
// nothing listens, neither the socket the clients use nor the built-in TCP socket.
TEST(MisspeltSocketTest, NothingListensAnywhere) {
    Daemon d;
    d.Remove("Socket");
    d.AddLine("Sockets = local:" + d.SocketPath());
    const bool listenedBefore = DefaultPortListened();
    const RunResult r = d.Run({});
    EXPECT_EQ(r.status, 255) << r.output;
    EXPECT_NE(r.output.find("No valid socket address configured!"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"Sockets = local:" + d.SocketPath() + "\" - unknown key"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Daemon is installed"), std::string::npos) << r.output;
    EXPECT_FALSE(Exists(d.SocketPath()));
    EXPECT_FALSE(Exists(d.PidPath()));
    if (!listenedBefore) {
        EXPECT_FALSE(DefaultPortListened());
    }
    EXPECT_EQ(d.Leftovers(), 0);
}

// A configuration that only root reads fails the start too, with the reason and the account.
TEST(UnreadableConfigurationTest, StartSaysWhyAndAsWhom) {
    Daemon d;
    if (!AsNobody(d) || !d.WriteConfig() || chmod(d.IniPath().c_str(), 0600) != 0)
        GTEST_SKIP() << "needs root and the account " << kNobody;
    const RunResult r = d.Run({});
    EXPECT_EQ(r.status, 255) << r.output;
    EXPECT_NE(r.output.find("Error reading " + d.IniPath() + "!"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("'" + d.IniPath() + "' cannot be read by user 'nobody' - Permission denied"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(Exists(d.SocketPath()));
    EXPECT_EQ(d.Leftovers(), 0);
}

// Every path under root with its type, mode, owner and size.
std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> out;
    std::function<void(const std::string&)> walk = [&](const std::string& path) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return;
        char line[64];
        snprintf(line, sizeof line, " %o %u:%u %lld", st.st_mode, st.st_uid, st.st_gid,
                 static_cast<long long>(S_ISDIR(st.st_mode) ? 0 : st.st_size));
        out.push_back(path + line);
        if (!S_ISDIR(st.st_mode)) return;
        if (DIR* dir = opendir(path.c_str())) {
            while (const dirent* e = readdir(dir))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) walk(path + "/" + e->d_name);
            closedir(dir);
        }
    };
    walk(root);
    std::sort(out.begin(), out.end());
    return out;
}

// A check, run as root for another User, creates, changes and removes nothing: not the missing
// temporary folder and its parents, not the log, not the socket's or pid file's folder.
TEST(CheckChangesNothingTest, ScratchTreeStaysAsItWas) {
    Daemon d;
    const std::string tree = d.Path("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    for (const char* sub : {"/run", "/log", "/infected", "/updates"})
        ASSERT_EQ(mkdir((tree + sub).c_str(), 0755), 0);
    // Above MaxLogSize: a start would make it the backup.
    ASSERT_TRUE(WriteFile(tree + "/log/tarvo.log", std::string(2048, 'o')));
    d.Set("Socket", "local:" + tree + "/run/sock");
    d.Set("PidFile", tree + "/run/tarvod.pid");
    d.Set("BusyFile", tree + "/run/tarvod.bsy");
    d.Set("LogFileName", tree + "/log/tarvo.log");
    d.Set("LimitLog", "Yes");
    d.Set("MaxLogSize", "1");
    d.Set("TempPath", tree + "/spool/deep/tmp");
    d.Set("MoveFilesTo", tree + "/infected");
    d.Set("BackupFilesTo", tree + "/infected");
    d.Set("UpdatePath", tree + "/updates");
    AsNobody(d);
    const std::vector<std::string> before = Tree(tree);
    const RunResult r = d.Run({"--check-only"});
    EXPECT_NE(r.output.find("Options "), std::string::npos) << r.output;
    EXPECT_EQ(Tree(tree), before) << r.output;
    EXPECT_EQ(d.Leftovers(), 0);
}

} // namespace
} // namespace e2e
