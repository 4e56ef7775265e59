/*
 * ProcessesPool values are parsed into PoolParameters and EngineInstanceLimit: a min-max range or
 * "auto", then options written as name=value. A failing value leaves the defaults or the
 * previously applied pool in place. SplitNameValue, which cuts a name from a value, is checked on
 * its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/unix/config_fixture.h"
#include "unix/config/poolparams.h"

namespace {

using ProcessesPool = ConfigTest;

// In these rows, engineLimit equals maxChildren when that is below 16 and is 16 otherwise. For
// example, "2-8" gives 8 and "5" with max 1024 gives 16.
struct PoolCase {
    const char* value;
    bool bad;
    ProcessPoolParameters expected;
    uint32_t engineLimit;
};

TEST_F(ProcessesPool, Table) {
    const ProcessPoolParameters def = {1, 1024, 120, 0, 1, 25};
    const PoolCase cases[] = {
        {"2-8, timeout=60, stop_timeout=5, stat=yes", false, {2, 8, 60, 1, 5, 13}, 8},
        {"5", false, {5, 1024, 120, 0, 1, 25}, 16},
        {"5-", false, {5, 1024, 120, 0, 1, 25}, 16},
        {"1-4-9", false, {1, 9, 120, 0, 1, 25}, 9},
        {"auto, timeout=10", false, {1, 1024, 10, 0, 1, 5}, 16},
        {"3-3, stat=no, stat=YES", false, {3, 3, 120, 0, 1, 25}, 3},
        {"1-100000, timeout=2147483646", false, {1, 100000, 2147483646, 0, 1, 429496730}, 16},
        {"8-2", true, def, 16},
        {"0-4", true, def, 16},
        {"-4", true, def, 16},
        {"x", true, def, 16},
        {"2-x", true, def, 16},
        {"1-4, timeout = 60", true, def, 16},
        {"1-4, timeout=0", true, def, 16},
        {"1-4, timeout", true, def, 16},
        {"1-4, stop_timeout=-1", true, def, 16},
        {"1-4, Timeout=5", true, def, 16},
        {"1-4, size=5", true, def, 16},
        {"99999999999", true, def, 16},
        // A letter in a number is a typo, never a shorter number.
        {"1-1O24", true, def, 16},
        {"2x-8", true, def, 16},
        {"2-8, timeout=6O", true, def, 16},
        {"2-8, stop_timeout=5s", true, def, 16},
        {" 2 - 8 ", false, {2, 8, 120, 0, 1, 25}, 8},
    };
    // In the table, "1-4-9" keeps 1 and 9, taking the parts before the first '-' and after the
    // last. Blanks around '=' and option names in another case fail the line.
    for (const PoolCase& c : cases) {
        SCOPED_TRACE(c.value);
        // Restoring first makes a failed row compare against def rather than the previous row's
        // values.
        RestoreKeptValues();
        EXPECT_EQ(Load(std::string("[Daemon]\nProcessesPool = ") + c.value + "\n"), c.bad ? 1 : 0);
        EXPECT_EQ(PoolParameters.minChildren, c.expected.minChildren);
        EXPECT_EQ(PoolParameters.maxChildren, c.expected.maxChildren);
        EXPECT_EQ(PoolParameters.idleTimeout, c.expected.idleTimeout);
        EXPECT_EQ(PoolParameters.statistics, c.expected.statistics);
        EXPECT_EQ(PoolParameters.stopTimeout, c.expected.stopTimeout);
        EXPECT_EQ(PoolParameters.timerPeriod, c.expected.timerPeriod);
        EXPECT_EQ(EngineInstanceLimit, c.engineLimit);
    }
}

// The failing "8-2" keeps min 2 and max 8 from the earlier line. idlePlusStop is timeout 60 plus
// the default stop timeout 1, which gives 61.
TEST_F(ProcessesPool, FailedLineKeepsThePreviousPoolAcrossReloads) {
    Load("[Daemon]\nProcessesPool = 2-8, timeout=60\n");
    Load("[Daemon]\nProcessesPool = 8-2\n");
    EXPECT_EQ(PoolParameters.minChildren, 2);
    EXPECT_EQ(PoolParameters.maxChildren, 8);
    EXPECT_EQ(PoolReport.minChildren, 2);
    EXPECT_EQ(PoolReport.idlePlusStop, 61);
    // "auto" is kept even by a line that fails later on.
    Load("[Daemon]\nProcessesPool = auto, bogus\n");
    // PoolAutoFlag stays 1 after "auto, bogus" fails, and also after a later reload without
    // "auto".
    EXPECT_EQ(PoolAutoFlag, 1);
    EXPECT_EQ(PoolParameters.maxChildren, 8);
    Load("[Daemon]\nProcessesPool = 4\n");
    EXPECT_EQ(PoolAutoFlag, 1);
}

// The name runs to the first delimiter and the value starts after the last. With no delimiter the
// value is left as it was. A trailing delimiter gives an empty value.
TEST(SplitNameValue, FirstAndLastDelimiter) {
    std::string name, value = "old";
    SplitNameValue("a=b=c", name, value, "=");
    EXPECT_EQ(name, "a");
    EXPECT_EQ(value, "c");
    value = "old";
    SplitNameValue("plain", name, value, "=");
    EXPECT_EQ(name, "plain");
    EXPECT_EQ(value, "old");
    SplitNameValue("x-", name, value, "-");
    EXPECT_EQ(name, "x");
    EXPECT_EQ(value, "");
}

} // namespace
