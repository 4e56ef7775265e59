// The object a request lends the host services: opens of its name for reading answer its descriptor,
// which their closes leave open; its first bytes, read by the lender, answer reads until it may have
// changed.
#include "shell/host/lentobject.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "base/filelayer.h"
#include "engine/tarvo_engine_api.h"
#include "shell/host/hostfiles.h"
#include "tests/shell/shell_fixture.h"

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LentObjectTest : public ShellTest {
protected:
    void TearDown() override {
        EndObjectLoan();
        ResetFileWindow();
        ShellTest::TearDown();
    }
    std::string Read(int32_t handle, uint32_t max) {
        std::string data(max, '\0');
        const int32_t got = HostReadFile(nullptr, handle, &data[0], max);
        data.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return data;
    }
};

TEST_F(LentObjectTest, OpensAnswerTheLentDescriptorAndItsHead) {
    const std::string path = dir_.path() + "/object";
    ASSERT_TRUE(dir_.Write("object", "from the disk: 0123456789"));
    const int fd = OpenEngineDescriptor(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    LendObject(path.c_str(), fd, st);
    FileWindow = {0, st.st_size, 0, st.st_size, fd, 0};
    // The head says otherwise than the disk (in as many bytes): reads inside it are answered from it.
    const std::string head = "from the head: 0123456789";
    LendObjectHead(reinterpret_cast<const uint8_t*>(head.data()), head.size(), true);

    const int32_t handle = HostOpenFile(nullptr, path.c_str(), TARVO_OPEN_READ);
    EXPECT_EQ(handle, fd);
    EXPECT_EQ(Read(handle, 4), "from");
    // A whole head ends the file.
    EXPECT_EQ(HostSeekFromStart(nullptr, handle, 15), 15);
    EXPECT_EQ(Read(handle, 100), "0123456789");
    // A close leaves the descriptor open, and drops the head: the disk answers from then on.
    EXPECT_EQ(HostCloseFile(nullptr, handle), 0);
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    FileWindow.fd = fd;
    EXPECT_EQ(HostSeekFromStart(nullptr, fd, 0), 0);
    EXPECT_EQ(Read(fd, 13), "from the disk");
    // Another name is opened as it always was; a write open is never the lent descriptor.
    const int32_t other = HostOpenFile(nullptr, path.c_str(), TARVO_OPEN_READ_WRITE);
    EXPECT_NE(other, fd);
    EXPECT_GE(other, kLowestEngineHandle);
    HostCloseFile(nullptr, other);
    EndObjectLoan();
    FileClose(fd);
}

TEST_F(LentObjectTest, HeadReadsBeyondAPartialHeadGoToTheFile) {
    const std::string head = "abcdef";
    LendObject("x", 5, {});
    LendObjectHead(reinterpret_cast<const uint8_t*>(head.data()), head.size(), false);
    char buffer[8] = {};
    EXPECT_EQ(ReadLentHead(2, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    EXPECT_EQ(ReadLentHead(2, buffer, 5), -1) << "past a partial head";
    EXPECT_EQ(ReadLentHead(7, buffer, 1), -1);
    LentObjectMayHaveChanged();
    EXPECT_EQ(ReadLentHead(0, buffer, 1), -1) << "a head that may be stale";
}

// The window a request scans a whole file through grows with a write or a cut past its end, as the
// file would; a window inside a bigger file stays where it stops.
TEST_F(LentObjectTest, WholeFileWindowGrowsAsTheFile) {
    const struct {
        const char* name;
        int64_t base, length;
        int32_t written; // of "def" at the window's end
        std::string after;
    } cases[] = {
        {"whole file", 0, 10, 3, "0123456789def"},
        {"inside a bigger file", 2, 3, 0, "0123456789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dir_.Write("object", "0123456789"));
        const int fd = OpenEngineDescriptor((dir_ / "object").c_str(), O_RDWR);
        ASSERT_GE(fd, kLowestEngineHandle);
        FileWindow = {c.base, c.length, 0, 10, fd, 0};
        EXPECT_EQ(HostSeekToEnd(nullptr, fd), c.length);
        EXPECT_EQ(HostWriteFile(nullptr, fd, "def", 3), c.written);
        EXPECT_EQ(HostFileLength(nullptr, fd), c.length + c.written);
        EXPECT_EQ(HostTruncateFile(nullptr, fd, static_cast<uint32_t>(c.length + c.written + 1)),
                  c.written ? 0 : -1);
        HostCloseFile(nullptr, fd);
        ResetFileWindow();
        std::string after = c.after;
        if (c.written) after += '\0';
        EXPECT_EQ(FileText(dir_ / "object"), after);
    }
}

} // namespace
