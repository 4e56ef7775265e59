// The example client of tarvod-protocol(7), tools/tarvod-client-example.py, written from the page
// alone, against the real daemon: a health check, a clean object, the EICAR test file, a path.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "daemon_process.h"
#include "samples.h"

namespace e2e {
namespace {

// Starts the daemon detached, writes a clean file and the EICAR file into its scratch folder, then
// runs the example client once per case through the shell with python3, passing the socket path
// and the request and sending both output streams to one file in that folder. Each case expects an
// exit status (0 for clean or health, 1 when found; a death by a signal counts as -1) and every
// listed text somewhere in that output. The test is skipped when python3 cannot be found, and it
// ends with the master stopped with 0 and no daemon process left.
TEST(ProtocolPageExampleTest, ClientWrittenFromThePageIsServed) {
    if (system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
    Daemon d;
    ASSERT_TRUE(d.StartDaemon());
    const std::string clean = d.Path("clean.txt");
    const std::string eicar = d.Path("eicar.com");
    ASSERT_TRUE(WriteFile(clean, CleanText()));
    ASSERT_TRUE(WriteFile(eicar, Eicar()));
    struct Case {
        std::string request;
        int status;
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        {"health", 0, {"protocol version 600"}},
        {"scan '" + clean + "'", 0, {"result 0x00100000, clean"}},
        {"scan '" + eicar + "'", 1, {"result 0x00000020, found", "found: infected with EICAR"}},
        {"path '" + eicar + "'", 1, {"result 0x00000020, found", "found: infected with EICAR"}},
        {"path '" + clean + "'", 0, {"result 0x00100000, clean"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string command = "python3 '" TARVO_SOURCE_DIR "/tools/tarvod-client-example.py' '" +
                                    d.SocketPath() + "' " + c.request + " >'" + d.Path("out") + "' 2>&1";
        const int status = system(command.c_str());
        const std::string out = ReadFile(d.Path("out"));
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << out;
        for (const std::string& text : c.says) EXPECT_NE(out.find(text), std::string::npos) << out;
    }
    EXPECT_EQ(d.Stop(), 0);
    EXPECT_EQ(d.Leftovers(), 0);
}

} // namespace
} // namespace e2e
