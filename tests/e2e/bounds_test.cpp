// What bounds a request and the pool in the real daemon: a client's scan time-out word never
// lengthens the configured FileTimeout, a stop ends however the children behave, the log lines about
// the objects inside one request's containers are bounded, and a descriptor limit that holds the pool
// below its maximum is said in the log.
#include <sys/resource.h>

#include <regex>

#include "daemon_process.h"
#include "samples.h"
#include "tests/shell/archive_maker.h"
#include "wire_client.h"

namespace e2e {
namespace {

constexpr uint32_t kReportList = 0x2;
constexpr uint32_t kStatistics = 0x4;
constexpr uint32_t kNextWord = 0x80000000u;
constexpr uint32_t kOpt3ScanTimeout = 0x4;
constexpr uint32_t kTimeoutBit = 0x200;

// An archive whose walk never ends: its member makes the engine hand out objects without end.
std::string LoopingArchive() {
    return MakeTar({{"m", "TARVO-TEST-MARKER-ENDLESS"}});
}

// A path scan with a scan time-out word.
bool SendTimedPathScan(WireClient& c, const std::string& path, uint32_t timeout) {
    return c.SendWords({1, kNextWord | kStatistics, kNextWord, kOpt3ScanTimeout, timeout}) &&
           c.SendName(path) && c.SendWord(0);
}

// A connection served by a child of its own before any scan is sent: however slowly the children
// start, the scans sent after it run side by side.
bool BindToChild(WireClient& c, const Daemon& d) {
    if (!c.Connect(d.SocketPath()) || !c.SendWord(2)) return false;
    return c.ReadWord(90).value_or(0) == 600;
}

// The children serving a command now: those with a busy file.
int BusyChildren(const Daemon& d) {
    int busy = 0;
    for (pid_t p : d.Pool())
        if (Exists(d.Path("tarvod.bsy." + std::to_string(p)))) ++busy;
    return busy;
}

struct TimeoutWordCase {
    const char* name;
    uint32_t word;
};

void PrintTo(const TimeoutWordCase& c, std::ostream* os) {
    *os << c.name;
}

class ScanTimeoutWordTest : public ::testing::TestWithParam<TimeoutWordCase> {};

// The client may shorten the scan, never lengthen it: 0 and a longer value keep the configured limit.
TEST_P(ScanTimeoutWordTest, ConfiguredFileTimeoutHolds) {
    Daemon d;
    d.Set("FileTimeout", "2");
    ASSERT_TRUE(d.StartDaemon());
    const std::string path = d.Path("looping.tar");
    ASSERT_TRUE(WriteFile(path, LoopingArchive()));
    WireClient c;
    ASSERT_TRUE(c.Connect(d.SocketPath()));
    ASSERT_TRUE(SendTimedPathScan(c, path, GetParam().word));
    const auto reply = c.ReadWord(90);
    ASSERT_TRUE(reply.has_value()) << "no reply: the scan was not bounded";
    EXPECT_TRUE(*reply & kTimeoutBit) << std::hex << *reply;
    EXPECT_NE(d.Log().find(" - timeout!\n"), std::string::npos);
    c.Close();
    EXPECT_EQ(d.Stop(), 0);
    EXPECT_EQ(d.Leftovers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Words, ScanTimeoutWordTest,
                         ::testing::Values(TimeoutWordCase{"zero", 0},
                                           TimeoutWordCase{"longer than configured", 100000}),
                         CaseName<TimeoutWordCase>);

struct BusyStopCase {
    const char* name;
    const char* fileTimeout;
    bool killed; // the children are killed at the stop bound
};

void PrintTo(const BusyStopCase& c, std::ostream* os) {
    *os << c.name;
}

class BusyStopTest : public ::testing::TestWithParam<BusyStopCase> {};

// Every child busy on a looping archive with a time-out word of 0: the stop still ends, the scans
// cut by the configured limit, or, with no limit configured, the children killed at the bound.
TEST_P(BusyStopTest, StopEndsWhileEveryChildScansALoopingArchive) {
    const BusyStopCase& c = GetParam();
    Daemon d;
    d.Set("ProcessesPool", "4-4, timeout=10");
    d.Set("FileTimeout", c.fileTimeout);
    d.Set("SocketTimeout", "20");
    ASSERT_TRUE(d.StartDaemon());
    const std::string path = d.Path("looping.tar");
    ASSERT_TRUE(WriteFile(path, LoopingArchive()));
    std::vector<WireClient> clients(4);
    for (WireClient& client : clients) ASSERT_TRUE(BindToChild(client, d));
    for (WireClient& client : clients) ASSERT_TRUE(SendTimedPathScan(client, path, 0));
    ASSERT_TRUE(WaitFor([&] { return BusyChildren(d) == 4; })) << d.Log();
    EXPECT_EQ(d.Stop(), 0) << "the stop did not end\n" << d.Log();
    const std::string log = d.Log();
    EXPECT_NE(log.find("Shutting down daemon (signal 15 received)..."), std::string::npos) << log;
    // A child whose busy file of the health check was still there when the stop came may end
    // before its scan begins: at most four are killed, and at least one.
    const size_t killed = Count(log, "did not end within");
    if (c.killed) {
        EXPECT_GE(killed, 1u) << log;
        EXPECT_LE(killed, 4u) << log;
    } else {
        EXPECT_EQ(killed, 0u) << log;
    }
    EXPECT_EQ(d.Leftovers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, BusyStopTest,
                         ::testing::Values(BusyStopCase{"configured limit", "3", false},
                                           BusyStopCase{"no limit configured", "0", true}),
                         CaseName<BusyStopCase>);

// The same with a reload: it completes once the scans have met the configured limit, and the new
// pool serves.
TEST(BusyReloadTest, ReloadCompletesWhileEveryChildScansALoopingArchive) {
    Daemon d;
    d.Set("ProcessesPool", "4-4, timeout=10");
    d.Set("FileTimeout", "3");
    ASSERT_TRUE(d.StartDaemon());
    const std::string path = d.Path("looping.tar");
    ASSERT_TRUE(WriteFile(path, LoopingArchive()));
    std::vector<WireClient> clients(4);
    for (WireClient& client : clients) ASSERT_TRUE(BindToChild(client, d));
    for (WireClient& client : clients) ASSERT_TRUE(SendTimedPathScan(client, path, 0));
    ASSERT_TRUE(WaitFor([&] { return BusyChildren(d) == 4; })) << d.Log();
    ASSERT_EQ(kill(d.Master(), SIGHUP), 0);
    ASSERT_TRUE(WaitFor([&] { return d.Log().find("SIGHUP received, reloading...") != std::string::npos; }));
    WireClient late;
    ASSERT_TRUE(late.Connect(d.SocketPath()));
    ASSERT_TRUE(late.SendWords({1, 0}) && late.SendName("late.txt") && late.SendWord(CleanText().size()) &&
                late.SendBytes(CleanText().data(), CleanText().size()));
    EXPECT_EQ(late.ReadWord(90).value_or(0), kNothingFoundBit) << "the reload did not complete\n" << d.Log();
    for (WireClient& client : clients) {
        const auto reply = client.ReadWord(90);
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(*reply & kTimeoutBit) << std::hex << *reply;
    }
    EXPECT_EQ(d.Stop(), 0);
    EXPECT_EQ(d.Leftovers(), 0);
}

// A child that nothing reaches (stopped here) is killed once the stop bound has passed, and said.
TEST(StopBoundTest, ChildThatDoesNotEndIsKilledAndTheStopEnds) {
    Daemon d;
    d.Set("FileTimeout", "2");
    d.Set("SocketTimeout", "2");
    ASSERT_TRUE(d.StartDaemon());
    std::vector<pid_t> pool;
    ASSERT_TRUE(WaitFor([&] { return (pool = d.Pool()).size() >= 2; }));
    const pid_t stuck = pool.front();
    ASSERT_EQ(kill(stuck, SIGSTOP), 0);
    EXPECT_EQ(d.Stop(), 0) << "the stop did not end\n" << d.Log();
    const std::string log = d.Log();
    EXPECT_NE(log.find("Scanning child " + std::to_string(stuck) + " did not end within"), std::string::npos)
        << log;
    EXPECT_FALSE(Alive(stuck));
    if (Alive(stuck)) kill(stuck, SIGKILL);
    EXPECT_EQ(d.Leftovers(), 0);
}

// The same at a reload: the stopped child is killed once the bound has passed, said, and the new
// pool serves.
TEST(ReloadBoundTest, ChildThatDoesNotEndIsKilledAndTheReloadCompletes) {
    Daemon d;
    d.Set("FileTimeout", "2");
    d.Set("SocketTimeout", "2");
    ASSERT_TRUE(d.StartDaemon());
    std::vector<pid_t> pool;
    ASSERT_TRUE(WaitFor([&] { return (pool = d.Pool()).size() >= 2; }));
    const pid_t stuck = pool.front();
    ASSERT_EQ(kill(stuck, SIGSTOP), 0);
    ASSERT_EQ(kill(d.Master(), SIGHUP), 0);
    const std::string said = "Scanning child " + std::to_string(stuck) + " did not end within";
    EXPECT_TRUE(WaitFor([&] { return d.Log().find(said) != std::string::npos; }, 90))
        << "the reload waits for the stopped child\n"
        << d.Log();
    WireClient late;
    ASSERT_TRUE(late.Connect(d.SocketPath()));
    ASSERT_TRUE(late.SendWords({1, 0}) && late.SendName("late.txt") && late.SendWord(CleanText().size()) &&
                late.SendBytes(CleanText().data(), CleanText().size()));
    EXPECT_EQ(late.ReadWord(90).value_or(0), kNothingFoundBit) << "the reload did not complete\n" << d.Log();
    late.Close();
    EXPECT_FALSE(Alive(stuck));
    // Without the bound the reload would wait for ever: free it so that the stop below ends.
    if (Alive(stuck)) kill(stuck, SIGKILL);
    EXPECT_EQ(d.Stop(), 0);
    EXPECT_EQ(d.Leftovers(), 0);
}

struct MemberLinesCase {
    const char* name;
    const char* logScanned;
    bool infected;
};

void PrintTo(const MemberLinesCase& c, std::ostream* os) {
    *os << c.name;
}

class MemberLinesTest : public ::testing::TestWithParam<MemberLinesCase> {};

// 1500 members that each make a line: 1000 reach the log and the report list, then one line says
// how many more were left out. The reply is what the whole walk found.
TEST_P(MemberLinesTest, LinesOfOneRequestAreBounded) {
    const MemberLinesCase& c = GetParam();
    Daemon d;
    d.Set("LogScanned", c.logScanned);
    // The whole walk is the measure: no time limit may cut it on a slow machine.
    d.Set("FileTimeout", "0");
    ASSERT_TRUE(d.StartDaemon());
    std::vector<std::pair<std::string, std::string>> members;
    for (int i = 0; i < 1500; ++i)
        members.emplace_back("m" + std::to_string(i), c.infected ? Eicar() : CleanText());
    const std::string path = d.Path("many.tar");
    ASSERT_TRUE(WriteFile(path, MakeTar(members)));
    WireClient client;
    ASSERT_TRUE(client.Connect(d.SocketPath()));
    ASSERT_TRUE(client.SendWords({1, kReportList}) && client.SendName(path) && client.SendWord(0));
    const auto reply = client.ReadWord(90);
    ASSERT_TRUE(reply.has_value()) << d.Log();
    EXPECT_EQ(*reply & (kInfectedBit | kNothingFoundBit), c.infected ? kInfectedBit : kNothingFoundBit)
        << std::hex << *reply;
    const auto report = client.ReadList(90);
    ASSERT_TRUE(report.has_value());
    client.Close();

    const std::regex leftOut(" - ([0-9]+) more lines about the objects inside left out");
    const std::string log = d.Log();
    EXPECT_EQ(Count(log, path + "/m"), 1000u);
    std::smatch said;
    ASSERT_TRUE(std::regex_search(log, said, leftOut))
        << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    EXPECT_GE(std::stoul(said[1].str()), 500u);
    if (!c.infected) {
        EXPECT_EQ(said[1].str(), "500");
    }
    size_t membersReported = 0;
    bool leftOutReported = false;
    for (const std::string& line : *report) {
        if (line.find(path + "/m") != std::string::npos) ++membersReported;
        if (std::regex_search(line, leftOut)) leftOutReported = true;
    }
    EXPECT_EQ(membersReported, 1000u);
    EXPECT_TRUE(leftOutReported);
    EXPECT_EQ(d.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Members, MemberLinesTest,
                         ::testing::Values(MemberLinesCase{"clean members logged", "Yes", false},
                                           MemberLinesCase{"infected members", "No", true}),
                         CaseName<MemberLinesCase>);

struct DescriptorCapCase {
    const char* name;
    rlim_t openFiles; // 0: the limit as it is
    const char* pool;
    bool said;
};

void PrintTo(const DescriptorCapCase& c, std::ostream* os) {
    *os << c.name;
}

class DescriptorCapTest : public ::testing::TestWithParam<DescriptorCapCase> {};

// The open-file limit the daemon starts under: where it holds the pool below its maximum, the log
// says so.
TEST_P(DescriptorCapTest, CapByTheDescriptorLimitIsSaid) {
    const DescriptorCapCase& c = GetParam();
    Daemon d;
    d.Set("ProcessesPool", c.pool);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (c.openFiles > 0) {
        ASSERT_GE(saved.rlim_max, c.openFiles);
        rlimit lowered = saved;
        lowered.rlim_cur = c.openFiles;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    const bool started = d.StartDaemon();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(started);
    // The line comes before the first children.
    ASSERT_TRUE(WaitFor([&] { return d.Pool().size() >= 2; })) << d.Log();
    const std::string log = d.Log();
    EXPECT_EQ(log.find("leaves room for") != std::string::npos, c.said) << log;
    if (c.said) {
        EXPECT_NE(log.find("The limit of " + std::to_string(c.openFiles) + " open files"), std::string::npos)
            << log;
        EXPECT_NE(log.find("ProcessesPool maximum of 64"), std::string::npos) << log;
    }
    EXPECT_EQ(d.Stop(), 0);
    EXPECT_EQ(d.Leftovers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, DescriptorCapTest,
                         ::testing::Values(DescriptorCapCase{"40 open files, maximum 64", 40, "2-64", true},
                                           DescriptorCapCase{"the limit as it is, maximum 8", 0, "2-8",
                                                             false}),
                         CaseName<DescriptorCapCase>);

} // namespace
} // namespace e2e
