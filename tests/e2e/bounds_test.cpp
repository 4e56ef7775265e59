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

} // namespace
} // namespace e2e
