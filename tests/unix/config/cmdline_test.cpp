/*
 * Tests for command-line option handling. Each case resets the settings, runs the pre-scan and the
 * main pass through RunOptions, then checks the flags, the list of rejected options, the config
 * path, the usage text and the exit status. BadOptions reads back what the main pass rejected. The
 * fixture's RestoreKeptValues gives each case a fresh start, and LoggedLines shows what was
 * logged. One test changes HOME and another changes the working folder, and each puts its value
 * back before it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/outputmode.h"
#include "tests/unix/config_fixture.h"
#include "base/scratch_dir.h"

namespace {

using CommandLine = ConfigTest;

// Collects the FirstBadOption/NextBadOption iteration into a vector, in the order it yields the
// options. An empty vector means the last run rejected nothing.
std::vector<std::string> BadOptions() {
    std::vector<std::string> out;
    for (const char* o = FirstBadOption(); o; o = NextBadOption()) out.push_back(o);
    return out;
}

// The options load as start-up runs it, without the file: pre-scan, then the
// main pass.
int RunOptions(std::vector<std::string> args) {
    // The program name goes first as argv[0], so the caller's options start at argv[1].
    args.insert(args.begin(), "tarvod");
    // These pointers point into the strings of args, which lives until this function returns,
    // after both passes have used them.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    // Defaults are set before every run so that flags from an earlier call do not carry over.
    SetDefaultSettings();
    PrescanCommandLine(static_cast<int>(argv.size()), argv.data());
    return ParseCommandLine();
}

// One row of the flag table: the options given, the options expected back as bad, and the value
// each flag must hold after the run.
struct FlagCase {
    std::vector<std::string> args;
    std::vector<std::string> bad;
    int32_t help, version, checkOnly, foreground, debug;
};

// The rows show these rules. --foreground takes yes or no in any letter case, but not "1". -DBG:5
// sets 5 and a bare -dbg sets -1, while -DBGX and an empty -DBG: are rejected. -ni passes the main
// pass only in lower case. -ini=x and -ini:/x.ini are rejected, while -ini=/x.ini is taken.
TEST_F(CommandLine, Table) {
    const FlagCase cases[] = {
        {{}, {}, 0, 0, 0, 0, 0},
        {{"--foreground=YES"}, {}, 0, 0, 0, 1, 0},
        {{"--foreground=no"}, {}, 0, 0, 0, 0, 0},
        {{"--foreground=1"}, {"--foreground=1"}, 0, 0, 0, 0, 0},
        {{"--foreground=yesss"}, {"--foreground=yesss"}, 0, 0, 0, 0, 0},
        {{"-DBG:5"}, {}, 0, 0, 0, 0, 5},
        {{"-dbg"}, {}, 0, 0, 0, 0, -1},
        {{"-DBGX"}, {"-DBGX"}, 0, 0, 0, 0, 0},
        {{"-DBG:"}, {"-DBG:"}, 0, 0, 0, 0, 0},
        {{"-OLDX", "-ST", "-STX"}, {"-OLDX", "-STX"}, 0, 0, 0, 0, 0},
        {{"-h"}, {}, 1, 0, 0, 0, 0},
        {{"-?"}, {}, 1, 0, 0, 0, 0},
        {{"--help"}, {}, 1, 0, 0, 0, 0},
        {{"-HELP"}, {}, 1, 0, 0, 0, 0},
        {{"-hh", "-H", "-V"}, {"-hh", "-H", "-V"}, 0, 0, 0, 0, 0},
        {{"-v"}, {}, 0, 1, 0, 0, 0},
        {{"--version"}, {}, 0, 1, 0, 0, 0},
        {{"--check-only"}, {}, 0, 0, 1, 0, 0},
        {{"plain", "-"}, {"plain", "-"}, 0, 0, 0, 0, 0},
        {{"-ni"}, {}, 0, 0, 0, 0, 0},
        {{"-NI"}, {"-NI"}, 0, 0, 0, 0, 0},
        {{"-ini:/x.ini"}, {"-ini:/x.ini"}, 0, 0, 0, 0, 0},
        {{"-ini=x"}, {"-ini=x"}, 0, 0, 0, 0, 0},
        {{"-ini=/x.ini"}, {}, 0, 0, 0, 0, 0},
    };
    for (const FlagCase& c : cases) {
        // The arguments, joined with spaces, label any failure with the row that caused it.
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        RestoreKeptValues();
        // A row with no expected bad options must return 1. Any rejected option makes the run
        // return 0.
        EXPECT_EQ(RunOptions(c.args), c.bad.empty() ? 1 : 0);
        EXPECT_EQ(BadOptions(), c.bad);
        EXPECT_EQ(HelpFlag, c.help);
        EXPECT_EQ(VersionFlag, c.version);
        EXPECT_EQ(CheckOnlyFlag, c.checkOnly);
        EXPECT_EQ(RunForeground, c.foreground);
        EXPECT_EQ(DebugLevel, c.debug);
    }
}

// When several output-mode options are given, the last one wins, so -oq followed by -OT ends in
// terminal mode. Both -version and -v leave LogFileName empty.
TEST_F(CommandLine, OutputModeAndVersionEmptyTheLogPath) {
    RunOptions({"-OQ"});
    EXPECT_EQ(OutputMode, OutputModeQuiet);
    RunOptions({"-oq", "-OT"});
    EXPECT_EQ(OutputMode, OutputModeTerminal);
    RunOptions({"-version"});
    EXPECT_STREQ(LogFileName, "");
    RunOptions({"-v"});
    EXPECT_STREQ(LogFileName, "");
}

// Expected pre-scan results: the no-ini flag, whether a path was given, and the path left in
// ConfigFilePath.
struct IniCase {
    std::vector<std::string> args;
    int32_t noIni;
    int32_t iniGiven;
    std::string path;
};

// The order of -ni and -ini= matters. A later -ini= clears the no-ini flag, and a later -ni sets
// it again but keeps the given path. Paths are normalised, so "/a//b/../c.ini" becomes "/a/c.ini",
// and the last path given wins. A 5000-character path leaves the path empty, yet it still counts
// as given.
TEST_F(CommandLine, IniPrescan) {
    const IniCase cases[] = {
        {{}, 0, 0, "/etc/tarvo/tarvo32.ini"},
        {{"-ni"}, 1, 0, "/etc/tarvo/tarvo32.ini"},
        {{"-NI"}, 1, 0, "/etc/tarvo/tarvo32.ini"},
        {{"-ni", "-ini=/x.ini"}, 0, 1, "/x.ini"},
        {{"-ini=/x.ini", "-ni"}, 1, 1, "/x.ini"},
        {{"-INI:/a//b/../c.ini"}, 0, 1, "/a/c.ini"},
        {{"-ini=/first.ini", "-ini:/second.ini"}, 0, 1, "/second.ini"},
        {{"-ini=" + std::string(5000, 'x')}, 0, 1, ""},
    };
    for (const IniCase& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        RestoreKeptValues();
        RunOptions(c.args);
        EXPECT_EQ(NoIniFlag, c.noIni);
        EXPECT_EQ(IniGivenFlag, c.iniGiven);
        EXPECT_EQ(std::string(ConfigFilePath), c.path);
    }
}

// Two path options log a single duplicate warning, and the later one, /b.ini, is the one kept.
TEST_F(CommandLine, DuplicateIniIsWarnedOnceAndTheLastWins) {
    RunOptions({"-ini=/a.ini", "-ini:/b.ini"});
    EXPECT_EQ(LoggedLines(), std::vector<std::string>{"duplicated options \"-ini=\""});
    EXPECT_STREQ(ConfigFilePath, "/b.ini");
}

TEST_F(CommandLine, OverlongIniPathIsABadOptionAndNothingIsRead) {
    // "/" plus kConfigPathMax letters is kConfigPathMax + 1 characters long. The run returns 0,
    // one bad option is listed, and ReadConfigFile then fails with -1.
    EXPECT_EQ(RunOptions({"-ini=/" + std::string(kConfigPathMax, 'x')}), 0);
    EXPECT_EQ(BadOptions().size(), 1u);
    EXPECT_EQ(ReadConfigFile(), -1);
    // The longest path that fits is taken.
    EXPECT_EQ(RunOptions({"-ini=/" + std::string(kConfigPathMax - 1, 'x')}), 1);
    // One slash plus kConfigPathMax - 1 letters makes exactly kConfigPathMax characters, and the
    // whole path is stored.
    EXPECT_EQ(strlen(ConfigFilePath), kConfigPathMax);
}

// The main pass leaves the pre-scan's expansion, so the file is opened again
// by the same name after the user switch and on reload.
TEST_F(CommandLine, ExpandedIniPathSurvivesTheMainPass) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Write("x.ini", "[Daemon]\nPidFile = /from/home\n"));
    // HOME points at the scratch folder only while RunOptions runs. This shows that the "~" was
    // expanded during the run, not at load time.
    const char* home = getenv("HOME");
    std::string savedHome = home ? home : "";
    setenv("HOME", dir.path().c_str(), 1);
    RunOptions({"-ini=~/x.ini"});
    // HOME is put back before the checks so later tests see the real value. If HOME was unset, it
    // is removed again instead of being set to an empty string.
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(std::string(ConfigFilePath), dir / "x.ini");
    // Loading reads the expanded path, so PidFile comes from the scratch file.
    EXPECT_EQ(LoadConfiguration(), 0);
    EXPECT_STREQ(PidFile, "/from/home");
}

TEST_F(CommandLine, UsageLinesAndExitStatus) {
    RunOptions({"-?"});
    PrintUsage();
    std::vector<std::string> expected;
    // The usage is made of the catalogue texts with these numbers, in this order.
    for (uint32_t n : {78u, 79u, 80u, 81u, 82u, 83u, 86u, 87u}) expected.push_back(MessageText(n));
    EXPECT_EQ(LoggedLines(), expected);
    // Asking only for help gives exit status 255.
    EXPECT_EQ(OptionsExitStatus(), 255);

    // An "<empty>" text ends the usage early.
    LoggedLines().clear();
    // Entry 81 holds the fourth usage line, so with "<empty>" there only the three lines before it
    // are printed.
    snprintf(MessageCatalogue[81], kMessageBufferSize, "<empty>");
    PrintUsage();
    EXPECT_EQ(LoggedLines(), std::vector<std::string>(expected.begin(), expected.begin() + 3));

    // --version gives 0, and --check-only gives 0 even with -? beside it. With no options at all
    // the status is 255.
    RunOptions({"--version"});
    EXPECT_EQ(OptionsExitStatus(), 0);
    RunOptions({"--check-only", "-?"});
    EXPECT_EQ(OptionsExitStatus(), 0);
    RunOptions({});
    EXPECT_EQ(OptionsExitStatus(), 255);
}

TEST_F(CommandLine, TableRowsAreInOrder) {
    const char* names[] = {"ini=", "DBG",     "OLD",   "OT",       "OQ",           "ST", "?",
                           "help", "version", "-help", "-version", "-foreground=", "NF", "-check-only"};
    size_t i = 0;
    // The table is walked until a row whose compareLength is 0. Each name must match the list in
    // order, and the row count must equal the list length, so adding, removing or moving a row
    // fails here.
    for (const CommandLineOption* row = CommandLineOptionTable; row->compareLength; ++row, ++i) {
        // The ASSERT stops the loop before it reads past the end of names when the table has more
        // rows.
        ASSERT_LT(i, sizeof names / sizeof names[0]);
        EXPECT_STREQ(row->name, names[i]);
    }
    EXPECT_EQ(i, sizeof names / sizeof names[0]);
}

// A relative path names a file under the folder the program was started from, also once the
// process has moved to "/" and when a reload reads the options again from the file's own folder.
TEST_F(CommandLine, RelativeIniPathIsTakenFromTheStartFolder) {
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "cfg").c_str(), 0700), 0);
    ASSERT_TRUE(dir.Write("cfg/a.ini", "[Daemon]\nPidFile = /from/start\n"));
    // The current folder is saved so it can be restored at the end.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The start folder is recorded while inside the scratch folder, and then the process moves to
    // "/". The results below therefore cannot come from the current folder.
    RememberStartFolder();
    const std::string start = StartFolder;
    ASSERT_EQ(chdir("/"), 0);
    const std::string expected = start + "/cfg/a.ini";
    // The second pass runs from the cfg folder, where "cfg/a.ini" would not resolve against the
    // current folder. All three spellings must still give the same absolute path under the start
    // folder.
    for (const char* folder : {"/", "cfg"}) {
        if (folder[0] != '/') {
            ASSERT_EQ(chdir((start + "/" + folder).c_str()), 0);
        }
        for (const char* option : {"-ini=cfg/a.ini", "-ini:./cfg/a.ini", "-ini=cfg/../cfg/a.ini"}) {
            RunOptions({option});
            EXPECT_EQ(std::string(ConfigFilePath), expected) << option << " in " << folder;
        }
        // Each pass also loads the file, which shows the path names a real file.
        EXPECT_EQ(LoadConfiguration(), 0);
        EXPECT_STREQ(PidFile, "/from/start");
    }
    // Absolute paths stay as they are.
    RunOptions({"-ini=/x.ini"});
    EXPECT_STREQ(ConfigFilePath, "/x.ini");
    // Clearing StartFolder and returning to the saved folder leave nothing behind for later tests.
    StartFolder[0] = '\0';
    ASSERT_EQ(chdir(before), 0);
}

} // namespace
