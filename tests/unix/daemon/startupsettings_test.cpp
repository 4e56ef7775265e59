/*
 * Runs the daemon's start-up helpers in-process against a scratch folder. The tests cover turning
 * TempPath into the spool folder, dating the virus bases from a timestamp file, collecting
 * configuration warnings in report order, finding the program's own path, and making and freeing
 * the settings objects. Each helper reads and writes global settings, so a test sets the globals
 * it relies on before the call and checks the globals the call leaves behind. The fixture adds a
 * ScratchDir to ConfigTest, and SetUp stops a test whose scratch path is empty.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/pathutil.h"
#include "tests/unix/config_fixture.h"
#include "base/scratch_dir.h"
#include "shell/loader/enginemodule.h"
#include "unix/daemon/basesage.h"
#include "unix/config/configwarnings.h"
#include "unix/config/socketconfig.h"
#include "unix/daemon/temppath.h"

namespace {

class StartupSettings : public ConfigTest {
protected:
    // The base fixture's SetUp runs first. An ASSERT failing here means the test body is not run
    // at all.
    void SetUp() override {
        ConfigTest::SetUp();
        ASSERT_FALSE(dir_.path().empty());
    }
    ScratchDir dir_;
};

TEST_F(StartupSettings, TempPathIsCreatedAndBecomesTheSpoolFolder) {
    // The doubled slash comes back collapsed in SpoolPath. The folders a, a/b and a/b/c are
    // missing beforehand, and with 1 they are made, so the stat afterwards finds a directory.
    snprintf(TempPath, sizeof TempPath, "%s", (dir_ / "a//b/c").c_str());
    EXPECT_EQ(ApplyTempPath(1), 1);
    EXPECT_EQ(std::string(SpoolPath), dir_ / "a/b/c");
    struct stat st;
    EXPECT_EQ(stat(SpoolPath, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // A folder that cannot be made falls back to /tmp.
    ASSERT_TRUE(dir_.Write("file", "x"));
    // A regular file named "file" blocks making file/sub. The call then returns 0 and SpoolPath
    // falls back to /tmp instead of keeping the wanted path.
    snprintf(TempPath, sizeof TempPath, "%s", (dir_ / "file/sub").c_str());
    EXPECT_EQ(ApplyTempPath(1), 0);
    EXPECT_STREQ(SpoolPath, "/tmp");
}

// A check makes nothing: a folder that is not there is only wanted, and /tmp stands in for it.
TEST_F(StartupSettings, TempPathOfACheckIsNotCreated) {
    snprintf(TempPath, sizeof TempPath, "%s", (dir_ / "a/b").c_str());
    // With 0 the missing folders are not made, so the call gives 0 and /tmp. The path that was
    // asked for is still kept for WantedTempFolder to report.
    EXPECT_EQ(ApplyTempPath(0), 0);
    EXPECT_STREQ(SpoolPath, "/tmp");
    EXPECT_EQ(std::string(WantedTempFolder()), dir_ / "a/b");
    struct stat st;
    EXPECT_NE(stat((dir_ / "a").c_str(), &st), 0);
    ASSERT_EQ(mkdir((dir_ / "a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_ / "a/b").c_str(), 0700), 0);
    // Once both folders exist, the same non-creating call takes them, returning 1 and the folder
    // itself as SpoolPath.
    EXPECT_EQ(ApplyTempPath(0), 1);
    EXPECT_EQ(std::string(SpoolPath), dir_ / "a/b");
}

TEST_F(StartupSettings, EmptyTempPathTakesTheSpoolFolder) {
    snprintf(SpoolPath, sizeof SpoolPath, "%s", (dir_ / "spool").c_str());
    // An empty TempPath is filled from SpoolPath, so both end up naming the scratch spool folder.
    TempPath[0] = '\0';
    EXPECT_EQ(ApplyTempPath(1), 1);
    EXPECT_EQ(std::string(TempPath), dir_ / "spool");
    EXPECT_EQ(std::string(SpoolPath), dir_ / "spool");
}

// The current time is passed in, so the ages are exact. With the period the fixture leaves in
// place, a stamp 86400 seconds old gives 0 (fresh) and 86401 seconds gives 1, so the limit is one
// day and inclusive.
TEST_F(StartupSettings, BasesAge) {
    const int64_t now = 1000000000;
    snprintf(UpdatePath, sizeof UpdatePath, "%s", (dir_ / "updates").c_str());
    ASSERT_EQ(mkdir((dir_ / "updates").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_ / "bases").c_str(), 0700), 0);
    VirusBase->Clear();
    VirusBase->AddString((dir_ / "bases/*.vdb").c_str());

    // No file: reported, and taken as fresh.
    EXPECT_EQ(CheckBasesTimestampAt(now), 0);
    ASSERT_EQ(LoggedLines().size(), 1u);
    // rfind(..., 0) == 0 checks that the single logged line starts with message 218's text
    // followed by the path of the missing update-folder stamp.
    EXPECT_EQ(LoggedLines()[0].rfind(std::string(MessageText(218)) + ", " + (dir_ / "updates/timestamp"), 0),
              0u);

    ASSERT_TRUE(dir_.Write("updates/timestamp", std::to_string(now - 24 * 3600) + "\n"));
    EXPECT_EQ(CheckBasesTimestampAt(now), 0);
    EXPECT_EQ(CheckBasesTimestampAt(now + 1), 1);
    // The file beside the bases wins over the update folder.
    ASSERT_TRUE(dir_.Write("bases/timestamp", std::to_string(now)));
    // The stamp next to the folder of the *.vdb mask is dated now, so at now+1 the bases are one
    // second old and fresh again.
    EXPECT_EQ(CheckBasesTimestampAt(now + 1), 0);
    // Hours x 3600 does not overflow.
    MaxBasesObsolescencePeriod = 2147483646;
    // 2147483646 hours is about 7.7e12 seconds, far past 32-bit range. The age here is 1e9
    // seconds, so the 0 holds only if the product is computed without wrapping.
    EXPECT_EQ(CheckBasesTimestampAt(now + 1000000000), 0);
    // A period of 0 reads nothing.
    MaxBasesObsolescencePeriod = 0;
    ASSERT_TRUE(dir_.Write("bases/timestamp", "x"));
    LoggedLines().clear();
    // The file now holds "x", yet nothing is logged. With period 0 the stamp is not even read.
    EXPECT_EQ(CheckBasesTimestampAt(now + 1000000000), 0);
    EXPECT_TRUE(LoggedLines().empty());
    // A file without a number cannot date the bases.
    MaxBasesObsolescencePeriod = 1;
    // With period 1 the same unreadable stamp is logged once, and the call still returns 0.
    EXPECT_EQ(CheckBasesTimestampAt(now + 1000000000), 0);
    EXPECT_EQ(LoggedLines().size(), 1u);
}

TEST_F(StartupSettings, WarningLinesInReportOrder) {
    ReadConfigText("[Daemon]\nBogus\nMaxChildren = 3\n\nPidFile\n");
    std::vector<const char*> argv = {"tarvod", "-x", "-y"};
    PrescanCommandLine(static_cast<int>(argv.size()), argv.data());
    // The two unknown options -x and -y produce a single line. The obsolete-key notice comes last,
    // after the command-line line, even though MaxChildren stood between the bad INI lines.
    ParseCommandLine();
    const std::vector<std::string> expected = {
        "Invalid line in INI-file: 2",
        "/etc/tarvo/tarvo32.ini, line 2: \"Bogus\" - unknown key",
        "Invalid line in INI-file: 5",
        "/etc/tarvo/tarvo32.ini, line 5: \"PidFile\" - missing value",
        "Invalid command-line option!",
        "Warning: a parameter 'MaxChildren' of ini file is obsoleted and will be removed in later versions",
    };
    EXPECT_EQ(ConfigWarningLines(), expected);
    // Printing logs exactly the collected lines, in the same order.
    PrintConfigWarnings();
    EXPECT_EQ(LoggedLines(), expected);
}

TEST_F(StartupSettings, ProgramPathFromArgvOrPath) {
    char out[kPathBufSize];
    // A name containing a slash is normalised (// and .. removed) and not searched in PATH.
    ResolveProgramPath("/usr//bin/../bin/tarvod", out, sizeof out);
    EXPECT_STREQ(out, "/usr/bin/tarvod");

    ASSERT_TRUE(dir_.Write("tool", "#!/bin/sh\n"));
    ASSERT_EQ(chmod((dir_ / "tool").c_str(), 0700), 0);
    ASSERT_TRUE(dir_.Write("plain", ""));
    const char* path = getenv("PATH");
    std::string saved = path ? path : "";
    // The empty entries and the missing folder before the scratch folder do not stop the search.
    // Only an executable file is taken, which is why tool is made 0700.
    setenv("PATH", ("::/nonexistent:" + dir_.path()).c_str(), 1);
    ResolveProgramPath("tool", out, sizeof out);
    EXPECT_EQ(std::string(out), dir_ / "tool");
    // Not executable: argv[0] stays.
    ResolveProgramPath("plain", out, sizeof out);
    EXPECT_STREQ(out, "plain");
    // With no PATH at all there is nowhere to search, and argv[0] is returned as given.
    unsetenv("PATH");
    ResolveProgramPath("tool", out, sizeof out);
    EXPECT_STREQ(out, "tool");
    // PATH is put back only if it was set before; when it was unset, the unsetenv above already
    // left it that way.
    if (path) setenv("PATH", saved.c_str(), 1);
}

TEST_F(StartupSettings, InitSettingsThenLoadAndFree) {
    ASSERT_TRUE(dir_.Write("t.ini", "[Daemon]\nSocket = local:/s\nBogus\n"));
    std::string ini = "-ini=" + (dir_ / "t.ini");
    std::vector<const char*> argv = {"/opt/tarvo/tarvod", ini.c_str(), "--check-only"};
    FreeAllSettings();
    // Starting from freed settings, InitSettings records argv[0] as the program path.
    // LoadConfiguration then reads the file named by -ini, and ParseCommandLine sets CheckOnlyFlag
    // from --check-only.
    ASSERT_EQ(InitSettings(static_cast<int>(argv.size()), argv.data()), 0);
    EXPECT_STREQ(ProgramPath(), "/opt/tarvo/tarvod");
    EXPECT_EQ(LoadConfiguration(), 1);
    EXPECT_EQ(ParseCommandLine(), 1);
    EXPECT_EQ(CheckOnlyFlag, 1);
    EXPECT_EQ(UnixSocketList->Count(), 1u);
    // Freeing nulls the socket list and the main settings, and drops the first config error and
    // the first bad option.
    FreeAllSettings();
    EXPECT_EQ(UnixSocketList, nullptr);
    EXPECT_EQ(MainSettings, nullptr);
    EXPECT_EQ(FirstConfigError(), nullptr);
    EXPECT_EQ(FirstBadOption(), nullptr);
    // Reading without settings objects is harmless.
    EXPECT_EQ(ReadConfigText("[Daemon]\nBogus\nFilesTypes = x\nSocket = 3000\n"), 0);
    // Clears the path InitSettings set, so later tests do not inherit it.
    SetProgramPath("");
}

} // namespace

namespace {

TEST_F(StartupSettings, EngineModuleListKeptWhenItExists) {
    EngineModules.reset();
    // After reset() the list is null, and ResetSettings makes one. The second call keeps the same
    // object rather than replacing it.
    ResetSettings();
    ASSERT_NE(EngineModules, nullptr);
    PE_Lib* kept = EngineModules.get();
    ResetSettings();
    EXPECT_EQ(EngineModules.get(), kept);
    // Leaves no list behind for later tests.
    EngineModules.reset();
}

} // namespace
