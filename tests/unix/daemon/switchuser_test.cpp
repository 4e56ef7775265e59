/*
 * Tests SwitchUser, which drops the daemon to the configured User through the system calls held in
 * UserSwitchCalls. A FakeSystem records each call as text and returns failures a test asks for, so
 * the tests check both the order of getpwnam, log-file chown, setgid, initgroups and setuid, and
 * which failures end the switch. The fixture saves and restores the global User, LogFileName,
 * TempPath and SpoolPath, and puts the real calls back after each test. One test uses the real
 * calls in forked children, which needs root, to see who owns a temporary folder made before the
 * switch.
 */
#include "unix/daemon/switchuser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unix/logcapture.h"
#include "tests/base/scratch_dir.h"
#include "unix/config/daemonsettings.h"
#include "unix/daemon/temppath.h"

namespace {

// The switch against recorded calls: which were made, in order, and which fail.
struct FakeSystem {
    // Each entry is the call's name and arguments as text, appended in the order SwitchUser makes
    // the calls.
    std::vector<std::string> calls;
    // When false, the fake getpwnam returns null.
    bool knownUser = true;
    // A non-zero value becomes the matching call's return value, and Fail sets errno with it.
    int chownResult = 0, setgidResult = 0, initgroupsResult = 0, setuidResult = 0;
    // These are returned by the getuid and geteuid entries. At 0 the switch runs privileged and
    // makes initgroups; at 1000 it does not.
    uid_t realUid = 0, effectiveUid = 0;
    // The uid the fake getpwnam reports. The group it reports is always 567.
    uid_t userUid = 1234;
    passwd entry{};
    // pw_name points into this array, so the returned entry stays valid as long as the FakeSystem
    // does.
    char name[16] = "scanner";
};
// Set in SetUp and cleared in TearDown. The lambdas below capture nothing, so that they convert to
// plain function pointers, and they reach the fake only through this pointer.
FakeSystem* Fake = nullptr;

// A failing result also sets errno, as a failing system call would, before SwitchUser formats its
// message.
int Fail(int result) {
    if (result != 0) errno = EPERM;
    return result;
}

// The entries follow the order of the SwitchUserCalls fields: getpwnam, chown, setgid, initgroups,
// setuid, getuid, geteuid.
const SwitchUserCalls kFakeCalls = {
    [](const char* user) -> passwd* {
        Fake->calls.push_back(std::string("getpwnam ") + user);
        if (!Fake->knownUser) return nullptr;
        Fake->entry.pw_name = Fake->name;
        Fake->entry.pw_uid = Fake->userUid;
        Fake->entry.pw_gid = 567;
        return &Fake->entry;
    },
    [](const char* path, uid_t uid, gid_t gid) {
        Fake->calls.push_back("chown " + std::string(path) + " " + std::to_string(uid) + " " +
                              std::to_string(gid));
        return Fail(Fake->chownResult);
    },
    [](gid_t gid) {
        Fake->calls.push_back("setgid " + std::to_string(gid));
        return Fail(Fake->setgidResult);
    },
    [](const char* user, gid_t gid) {
        Fake->calls.push_back("initgroups " + std::string(user) + " " + std::to_string(gid));
        return Fail(Fake->initgroupsResult);
    },
    [](uid_t uid) {
        Fake->calls.push_back("setuid " + std::to_string(uid));
        return Fail(Fake->setuidResult);
    },
    []() { return Fake->realUid; },
    []() { return Fake->effectiveUid; },
};

class SwitchUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake is wired in before ForgetCreatedTempFolders runs. Clearing the record of
        // created folders keeps a chown of some earlier test's folder out of the expected call
        // lists.
        Fake = &fake_;
        UserSwitchCalls = kFakeCalls;
        // Whole arrays are copied, so the exact bytes are restored in TearDown.
        memcpy(savedUser_, User, sizeof savedUser_);
        memcpy(savedLog_, LogFileName, sizeof savedLog_);
        snprintf(User, sizeof User, "scanner");
        snprintf(LogFileName, sizeof LogFileName, "/var/log/t.log");
        memcpy(savedTemp_, TempPath, sizeof savedTemp_);
        memcpy(savedSpool_, SpoolPath, sizeof savedSpool_);
        ForgetCreatedTempFolders();
    }
    // The real calls are restored first. ForgetCreatedTempFolders changes TempPath and SpoolPath,
    // so it runs before their saved values are copied back.
    void TearDown() override {
        UserSwitchCalls = kSystemUserSwitchCalls;
        Fake = nullptr;
        memcpy(User, savedUser_, sizeof savedUser_);
        memcpy(LogFileName, savedLog_, sizeof savedLog_);
        ForgetCreatedTempFolders();
        memcpy(TempPath, savedTemp_, sizeof savedTemp_);
        memcpy(SpoolPath, savedSpool_, sizeof savedSpool_);
    }
    // A temporary folder that exists already: nothing was created by the start.
    static void ForgetCreatedTempFolders() {
        snprintf(TempPath, sizeof TempPath, "/");
        // Applying / with creation on changes TempPath and SpoolPath, which is why SetUp saves
        // both first.
        ApplyTempPath(1);
    }
    bool Logged(const std::string& text) const {
        // Matches text as a substring of any captured line.
        for (const auto& line : log_.Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    FakeSystem fake_;
    LogCapture log_;
    char savedUser_[sizeof User];
    char savedLog_[sizeof LogFileName];
    char savedTemp_[sizeof TempPath];
    char savedSpool_[sizeof SpoolPath];
};

TEST_F(SwitchUserTest, GroupThenGroupsThenUser) {
    const int savedSyslog = LogToSyslog;
    // Logging to a file makes SwitchUser chown it to the new uid and gid while still privileged.
    // The group is set before the user, because after setuid the process could no longer change
    // its group.
    LogToSyslog = 0;
    EXPECT_EQ(SwitchUser(0), 1);
    LogToSyslog = savedSyslog;
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"getpwnam scanner", "chown /var/log/t.log 1234 567",
                                                     "setgid 567", "initgroups scanner 567", "setuid 1234"}));
}

TEST_F(SwitchUserTest, LogFileKeptWithSyslogOrInACheck) {
    EXPECT_EQ(SwitchUser(0), 1); // the capture logs to syslog
    // With syslog logging no file is chowned, so setgid is the second call. With a file log but a
    // check run (argument 1), the chown is skipped as well.
    EXPECT_EQ(fake_.calls[1], "setgid 567");
    fake_.calls.clear();
    LogToSyslog = 0;
    EXPECT_EQ(SwitchUser(1), 1);
    LogToSyslog = 1;
    EXPECT_EQ(fake_.calls[1], "setgid 567");
}

TEST_F(SwitchUserTest, FailingInitgroupsIsFatal) {
    fake_.initgroupsResult = -1;
    // A failing initgroups returns 0 and stops before setuid, even though its message begins with
    // "Warning:".
    EXPECT_EQ(SwitchUser(0), 0);
    EXPECT_EQ(fake_.calls.back(), "initgroups scanner 567");
    EXPECT_TRUE(Logged("Warning: initgroups(): Can not set group ID ("))
        << testing::PrintToString(log_.Lines());
}

// Root as User is allowed, at the check and at the start, but never in silence.
TEST_F(SwitchUserTest, RootAsUserIsWarnedAbout) {
    // Both the check (1) and the start (0) accept uid 0 with a warning and give none for 1234. The
    // log is cleared before each call, so a warning left over from an earlier call cannot satisfy
    // the check.
    for (int checkOnly : {1, 0}) {
        CapturedLogLines().clear();
        fake_.userUid = 0;
        EXPECT_EQ(SwitchUser(checkOnly), 1);
        EXPECT_TRUE(Logged("Warning: User 'scanner' is root")) << testing::PrintToString(log_.Lines());
        CapturedLogLines().clear();
        fake_.userUid = 1234;
        EXPECT_EQ(SwitchUser(checkOnly), 1);
        EXPECT_FALSE(Logged("is root")) << testing::PrintToString(log_.Lines());
    }
}

TEST_F(SwitchUserTest, WithoutPrivilegeGroupsAreNotTouched) {
    fake_.realUid = fake_.effectiveUid = 1000;
    // Without privilege, initgroups is left out. There is no chown here either, because the
    // capture logs to syslog.
    EXPECT_EQ(SwitchUser(0), 1);
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"getpwnam scanner", "setgid 567", "setuid 1234"}));
}

TEST_F(SwitchUserTest, Failures) {
    // calls is how far the switch got before failing. An empty User stops before getpwnam (0), and
    // an unknown user right after it (1). A failing setgid stops after getpwnam and setgid (2),
    // with no chown since syslog is on. A failing setuid is the fourth call, after initgroups.
    struct Case {
        const char* what;
        void (*arrange)(FakeSystem&, char* user);
        const char* logged;
        size_t calls;
    } const cases[] = {
        {"empty User", [](FakeSystem&, char* user) { user[0] = '\0'; }, "the User key is empty", 0},
        {"unknown user", [](FakeSystem& f, char*) { f.knownUser = false; },
         "Can not get information about user 'scanner'!", 1},
        {"setgid", [](FakeSystem& f, char*) { f.setgidResult = -1; }, "setgid(): Can not set group ID (", 2},
        {"setuid", [](FakeSystem& f, char*) { f.setuidResult = -1; }, "setuid(): Can not set user ID (", 4},
    };
    for (const auto& c : cases) {
        // fake_ is assigned in place, so Fake still points at it. Each case starts from default
        // results and User "scanner".
        fake_ = FakeSystem{};
        snprintf(User, sizeof User, "scanner");
        CapturedLogLines().clear();
        c.arrange(fake_, User);
        EXPECT_EQ(SwitchUser(0), 0) << c.what;
        EXPECT_EQ(fake_.calls.size(), c.calls) << c.what;
        EXPECT_TRUE(Logged(c.logged)) << c.what << ": " << testing::PrintToString(log_.Lines());
    }
}

TEST_F(SwitchUserTest, ChownFailureIsReportedAndTheSwitchGoesOn) {
    fake_.chownResult = -1;
    LogToSyslog = 0;
    const int result = SwitchUser(0);
    LogToSyslog = 1;
    // A failing chown of the log file does not stop the switch: the result is still 1, and setuid
    // is still made last.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(fake_.calls.back(), "setuid 1234");
}

// The temporary folder the start makes (as root, before the switch) is the daemon's: the user it runs
// as can write it. A folder it is given and cannot write is reported.
TEST_F(SwitchUserTest, TemporaryFolderBelongsToTheUserItRunsAs) {
    // The real calls are used, and they need root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    // 0711 lets the switched user pass through the scratch folder to the folders below it without
    // listing it.
    ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
    UserSwitchCalls = kSystemUserSwitchCalls;
    snprintf(User, sizeof User, "nobody");
    snprintf(LogFileName, sizeof LogFileName, "%s", (dir / "t.log").c_str());
    LogToSyslog = 0;
    // The switch happens in a child, since a setuid from root cannot be undone in the test
    // process. The exit code reports the outcome: 2 if setup or the switch failed, 1 if the folder
    // was not writable.
    const pid_t made = fork();
    if (made == 0) {
        // spool/tmp does not exist, so ApplyTempPath(1) makes both levels as root, and SwitchUser
        // then hands them to nobody.
        snprintf(TempPath, sizeof TempPath, "%s", (dir / "spool/tmp").c_str());
        if (ApplyTempPath(1) != 1 || SwitchUser(0) != 1) _exit(2);
        _exit(CheckTempPathWritable() == 1 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(made, &status, 0), made);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat st;
    ASSERT_EQ(stat((dir / "spool").c_str(), &st), 0);
    // The intermediate spool folder, made along the way, is handed over too: its owner is not
    // root.
    EXPECT_NE(st.st_uid, 0u) << "the parent made with it is the user's too";

    // Given a folder of root's that the user cannot write: said at start-up.
    ASSERT_EQ(mkdir((dir / "roots").c_str(), 0700), 0);
    // The folder below already exists, so the start creates nothing and hands nothing over. With
    // syslog on, the warning goes to the capture, which the child searches in its forked copy of
    // log_.
    LogToSyslog = 1;
    const pid_t given = fork();
    if (given == 0) {
        snprintf(TempPath, sizeof TempPath, "%s", (dir / "roots").c_str());
        if (ApplyTempPath(1) != 1 || SwitchUser(0) != 1) _exit(2);
        const int writable = CheckTempPathWritable();
        _exit(writable == 0 && Logged("cannot be written") ? 0 : 1);
    }
    ASSERT_EQ(waitpid(given, &status, 0), given);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
