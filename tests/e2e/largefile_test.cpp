// Server files past the reach of 32-bit sizes, and the scan time-out inside one large file. The
// files are sparse: they take no room on the disk, however large they are.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "daemon_process.h"
#include "samples.h"
#include "wire_client.h"

namespace e2e {
namespace {

constexpr uint32_t kReadErrorBit = 0x1;
constexpr uint32_t kTimeoutBit = 0x200;
// The largest object the engine reads: its file positions are signed 32-bit words.
constexpr uint64_t kEngineReach = 0x7FFFFFFFu;

// A sparse file of size bytes at path that begins with head.
bool MakeSparseFile(const std::string& path, const std::string& head, uint64_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                    ftruncate(fd, static_cast<off_t>(size)) == 0;
    return close(fd) == 0 && ok;
}

bool SendPathScan(WireClient& c, const std::string& path) {
    return c.SendWords({1, 0}) && c.SendName(path) && c.SendWord(0);
}

// What the log says from the first line that names path on: the lines of its request.
std::string LogFrom(const std::string& log, const std::string& path) {
    const size_t at = log.find(path);
    return at == std::string::npos ? log.substr(log.size() > 3000 ? log.size() - 3000 : 0) : log.substr(at);
}

struct SizeCase {
    const char* name;
    uint64_t size;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class LargeFileTest : public ::testing::TestWithParam<SizeCase> {};

// EICAR first, then holes up to the size: found, or an error bit with a line that says why; never
// "nothing found" alone. Past the engine's reach the line says how much was scanned.
TEST_P(LargeFileTest, EicarFirstIsFoundOrAnErrorIsSaid) {
    const SizeCase& c = GetParam();
    Daemon d;
    // Bounds the reading of the zeros after EICAR, which proves nothing here.
    d.Set("FileTimeout", "3");
    const std::string path = d.Path("large.img");
    ASSERT_TRUE(MakeSparseFile(path, Eicar(), c.size)) << strerror(errno);
    ASSERT_TRUE(d.StartDaemon());
    WireClient client;
    ASSERT_TRUE(client.Connect(d.SocketPath()));
    ASSERT_TRUE(SendPathScan(client, path));
    const auto reply = client.ReadWord(180);
    ASSERT_TRUE(reply.has_value()) << LogFrom(d.Log(), path);
    const std::string log = LogFrom(d.Log(), path);
    EXPECT_NE(*reply, kNothingFoundBit) << log;
    const bool found = (*reply & kInfectedBit) != 0;
    const bool timedOut = (*reply & kTimeoutBit) != 0;
    EXPECT_TRUE(found || timedOut) << std::hex << *reply << "\n" << log;
    if (timedOut) {
        EXPECT_NE(log.find(" - timeout!"), std::string::npos) << log;
    }
    if (c.size > kEngineReach) {
        EXPECT_TRUE(*reply & (kReadErrorBit | kTimeoutBit)) << std::hex << *reply << "\n" << log;
        const std::string why = "only the first " + std::to_string(kEngineReach) + " of " +
                                std::to_string(c.size) + " bytes scanned";
        EXPECT_NE(log.find(why), std::string::npos) << log;
    }
    client.Close();
    EXPECT_EQ(d.Stop(), 0);
    EXPECT_EQ(d.Leftovers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeFileTest,
                         ::testing::Values(SizeCase{"2^31-1", (uint64_t{1} << 31) - 1},
                                           SizeCase{"2^31", uint64_t{1} << 31},
                                           SizeCase{"2^32+68", (uint64_t{1} << 32) + 68},
                                           SizeCase{"2^40", uint64_t{1} << 40}),
                         CaseName<SizeCase>);

// The bytes pid has read so far (rchar of /proc/<pid>/io), or -1.
int64_t BytesRead(pid_t pid) {
    const std::string text = ReadProcFile("/proc/" + std::to_string(pid) + "/io");
    const size_t at = text.find("rchar:");
    return at == std::string::npos ? -1 : atoll(text.c_str() + at + 6);
}

// The child's state letter from /proc, '?' when it is gone.
char StateOf(pid_t pid) {
    ProcStat st;
    return ReadProcStat(pid, &st) ? st.state : '?';
}

// FileTimeout ends the reading of one large clean file. The child is stopped while it reads, until
// its time is up for certain; once it runs again it must read no more than a few pieces before it
// answers, where it would otherwise read the rest of the file: how fast it reads does not matter.
TEST(ScanTimeoutTest, TimeUpStopsTheReadingOfOneLargeFile) {
    constexpr int kFileTimeout = 1;
    constexpr uint64_t kSize = kEngineReach;
    // The reading is under way: more than the request and the file's first look could take.
    constexpr int64_t kReading = 1 << 20;
    // What a reading stopped at once may still take: a few of the engine's pieces.
    constexpr int64_t kFewPieces = 16 << 20;
    Daemon d;
    d.Set("FileTimeout", std::to_string(kFileTimeout));
    d.Set("ProcessesPool", "1-1, timeout=60");
    const std::string path = d.Path("zeros.img");
    ASSERT_TRUE(MakeSparseFile(path, "", kSize)) << strerror(errno);
    ASSERT_TRUE(d.StartDaemon());
    std::vector<pid_t> pool;
    ASSERT_TRUE(WaitFor([&] { return (pool = d.Pool()).size() == 1 && BytesRead(pool[0]) >= 0; }));
    const pid_t child = pool[0];
    const int64_t before = BytesRead(child);

    WireClient client;
    ASSERT_TRUE(client.Connect(d.SocketPath()));
    ASSERT_TRUE(SendPathScan(client, path));
    pollfd answered{client.Fd(), POLLIN, 0};
    ASSERT_TRUE(
        WaitFor([&] { return BytesRead(child) - before > kReading || poll(&answered, 1, 0) > 0; }, 120));
    if (poll(&answered, 1, 0) == 0) {
        kill(child, SIGSTOP);
        ASSERT_TRUE(WaitFor([&] { return StateOf(child) == 'T'; }));
        // The alarm was set before the reading began: one more FileTimeout and it has gone off.
        const int64_t stoppedAt = NowMillis();
        WaitFor([&] { return NowMillis() - stoppedAt > (kFileTimeout + 1) * 1000; });
        const int64_t atStop = BytesRead(child);
        kill(child, SIGCONT);
        if (atStop - before >= static_cast<int64_t>(kSize / 2)) {
            // A machine that reads half the file before the child could be stopped cannot tell a
            // reading that stops from one that goes on: nothing to judge here.
            client.Close();
            d.Stop();
            GTEST_SKIP() << "the child read " << (atStop - before) << " bytes before it was stopped";
        }
        const auto reply = client.ReadWord(120);
        ASSERT_TRUE(reply.has_value()) << LogFrom(d.Log(), path);
        EXPECT_LT(BytesRead(child) - atStop, kFewPieces)
            << "read on after its time was up: " << (BytesRead(child) - atStop) << " bytes";
        EXPECT_TRUE(*reply & kTimeoutBit) << std::hex << *reply << "\n" << LogFrom(d.Log(), path);
        EXPECT_NE(*reply, kNothingFoundBit);
    } else {
        // Answered before the reading could be seen: it stopped early, with the time-out said.
        const auto reply = client.ReadWord(10);
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(*reply & kTimeoutBit) << std::hex << *reply << "\n" << LogFrom(d.Log(), path);
        EXPECT_LT(BytesRead(child) - before, static_cast<int64_t>(kSize / 2));
    }
    EXPECT_NE(LogFrom(d.Log(), path).find(" - timeout!"), std::string::npos) << LogFrom(d.Log(), path);
    client.Close();
    EXPECT_EQ(d.Stop(), 0);
    EXPECT_EQ(d.Leftovers(), 0);
}

} // namespace
} // namespace e2e
