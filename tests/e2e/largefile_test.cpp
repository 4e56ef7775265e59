// The scan time-out inside one large file. The files are sparse: they take no room on the disk,
// however large they are.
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
        ASSERT_LT(atStop - before, static_cast<int64_t>(kSize / 2))
            << "the child read too fast to be stopped";
        kill(child, SIGCONT);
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
