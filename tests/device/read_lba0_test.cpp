// The LBA 0 reader as a user runs it: its argument rules and its exit codes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/process.h"
#include "support/station_fixture.h"

namespace {

std::string Tool() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/')) + "/../mp_read_lba0";
}

TEST(ReadLba0Tool, AcceptsOneLetterOrANumberFrom0To23) {
    const std::string tool = Tool();
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << tool << " is not built";
    // No real disk is ever touched: a bench that cannot load serves no drives.
    setenv("MPSTATION_BENCH", "/nonexistent/bench.ini", 1);
    const struct {
        std::vector<std::string> args;
        int exitCode;  // 2 usage, 1 refused or failed
    } cases[] = {
        {{""}, 2},       {{"3x"}, 2}, {{"-1"}, 2}, {{"24"}, 2},  {{"67"}, 2},
        {{"255"}, 2},    {{"CD"}, 2}, {{"+3"}, 2}, {{"0x1"}, 2}, {{}, 2},
        {{"1", "2"}, 2}, {{"0"}, 1},  {{"23"}, 1}, {{"e"}, 1},   {{"Z"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {tool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const mp::ProcessResult r = mp::RunProcess(argv, 20000);
        ASSERT_TRUE(r.started) << r.error;
        EXPECT_EQ(r.exitCode, c.exitCode) << (c.args.empty() ? "(none)" : c.args[0]);
    }
    unsetenv("MPSTATION_BENCH");
}

// The tool chooses its drives at its own start: the bench that MPSTATION_BENCH names.
TEST(ReadLba0Tool, ReadsTheDrivesOfTheNamedBench) {
    const std::string tool = Tool();
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << tool << " is not built";
    mptest::TempFolder folder;
    const std::string bench = folder.Put("bench.ini", "[DRIVE1]\nCAPACITY=1000000\n");
    setenv("MPSTATION_BENCH", bench.c_str(), 1);
    const mp::ProcessResult one = mp::RunProcess({tool, "1"}, 20000);
    const mp::ProcessResult two = mp::RunProcess({tool, "2"}, 20000);
    unsetenv("MPSTATION_BENCH");
    ASSERT_TRUE(one.started && two.started);
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_EQ(two.exitCode, 1);  // the bench has no second drive
}

}  // namespace
