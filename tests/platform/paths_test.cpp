/*
 * Checks the platform layer's path lookup, bounded reads, atomic writes, random numbers, clock and
 * process runner. The path and file tests run on the StationTest fixture, whose Put and Read take
 * names below Home(). ProgramFolder returns that same folder, so a file put there can be found
 * again through the program's own paths.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/msvc_rand.h"
#include "platform/process.h"
#include "support/station_fixture.h"

namespace {

using mptest::StationTest;

class PathsTest : public StationTest {};

TEST_F(PathsTest, SystemPathsResolveCaseInsensitively) {
    Put("FlashDB/4810/Flash.SET", "x");
    EXPECT_EQ(Home() + "/FlashDB/4810/Flash.SET", mp::ProgramPath("\\flashdb\\4810\\flash.set"));
    // FileExists gets the wrong case directly, without ProgramPath in between, so it has to
    // resolve names itself.
    EXPECT_TRUE(mp::FileExists(mp::ProgramFolder() + "\\FLASHDB\\4810\\FLASH.set"));
    // A missing tail keeps its spelling below the last component that exists.
    EXPECT_EQ(Home() + "/FlashDB/New/Thing.bin", mp::ProgramPath("\\FLASHDB\\New\\Thing.bin"));
}

TEST_F(PathsTest, ProgramFolderFollowsTheOverride) {
    EXPECT_EQ(Home(), mp::ProgramFolder());
    EXPECT_EQ(Home() + "/RAR_UD/Setting.set", mp::ProgramPath("\\RAR_UD\\Setting.set"));
}

TEST_F(PathsTest, SafeComponentsRejectTraversal) {
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:x", "a\nb"})
        EXPECT_FALSE(mp::IsSafeFileComponent(bad)) << bad;
    EXPECT_TRUE(mp::IsSafeFileComponent("SN0001 A.txt"));
    // 300 characters exceed the 255 bytes Linux allows for one file name.
    EXPECT_FALSE(mp::IsSafeFileComponent(std::string(300, 'a')));
}

TEST_F(PathsTest, BoundedReadRefusesLargeFiles) {
    Put("big.bin", std::string(3000, 'a'));
    std::vector<uint8_t> data;
    // 3000 bytes against a limit of 2048: the read is refused whole, not cut short.
    EXPECT_EQ(mp::ReadResult::kTooLarge, mp::ReadFileBytes(Home() + "/big.bin", &data, 2048));
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(mp::ReadResult::kMissing, mp::ReadFileBytes(Home() + "/none", &data, 10));
}

TEST_F(PathsTest, AtomicWriteReplacesAndKeepsOwnerOnlyMode) {
    std::string p = Home() + "/secret.bin";
    ASSERT_TRUE(mp::WriteFileAtomic(p, "abc", 3, 0600));
    // No mode is passed here, yet the file must still be 0600 after the replacement.
    ASSERT_TRUE(mp::WriteFileAtomic(p, "xy", 2));
    EXPECT_EQ("xy", Read("secret.bin"));
    struct stat st;
    ASSERT_EQ(0, stat(p.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(RandTest, MatchesTheRuntimeSequence) {
    // Microsoft's runtime steps the state as state * 214013 + 2531011 and returns bits 16 to 30.
    // Seed 1 gives 2745024, and 2745024 / 65536 is 41.
    mp::Srand(1);
    EXPECT_EQ(41, mp::Rand());
    EXPECT_EQ(18467, mp::Rand());
    EXPECT_EQ(6334, mp::Rand());
    mp::Srand(12345);
    EXPECT_EQ(7584, mp::Rand());

    // Every thread starts its own sequence at 1, whatever the others draw meanwhile.
    std::vector<int> first, second;
    std::thread a([&] {
        for (int i = 0; i < 3; ++i) first.push_back(mp::ThreadRand());
        // b starts after a has drawn three numbers, so a state shared by both would make second
        // begin at the fourth.
        std::thread b([&] {
            for (int i = 0; i < 3; ++i) second.push_back(mp::ThreadRand());
        });
        b.join();
    });
    a.join();
    EXPECT_EQ((std::vector<int>{41, 18467, 6334}), first);
    EXPECT_EQ(first, second);
}

TEST(FastClockTest, SleepsCostNoRealTime) {
    mp::FastClock clock;
    mp::ScopedClock scoped(&clock);
    uint64_t before = mp::TickMs();
    mp::SleepMs(30000);
    // An exact match needs the simulated clock, which the sleep moves by just its length.
    EXPECT_EQ(before + 30000, mp::TickMs());
}

TEST(ProcessTest, RunsWithArgumentVectorAndTimeOut) {
    auto r = mp::RunProcess({"/bin/sh", "-c", "exit 3"}, 5000);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(3, r.exitCode);
    // The argument is passed as one word, never interpreted by a shell.
    r = mp::RunProcess({"/bin/echo", "a; exit 9"}, 5000);
    // A shell would have run exit 9 and returned 9.
    EXPECT_EQ(0, r.exitCode);
    r = mp::RunProcess({"/bin/sleep", "5"}, 50);
    EXPECT_TRUE(r.timedOut);
    r = mp::RunProcess({"/nonexistent/program"}, 100);
    EXPECT_FALSE(r.started);
}

}  // namespace
