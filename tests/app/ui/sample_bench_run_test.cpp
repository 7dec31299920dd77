// The sample benches the README names, each produced unattended with the sample station's
// configuration: the exit code and every port's record in the daily log are what the README
// says of that bench. (The 16-drive line and the signed line have runs of their own.)
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/switch_block.h"
#include "app/ui/mp_app.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "support/bench_fixture.h"

namespace {

struct SampleRun {
    const char* name;
    const char* bench;
    int drives;
    int code;                               // the exit code
    std::map<int, std::string> failedWith;  // port: the code its record ends with
};

class SampleBenchRunTest : public mptest::BenchTest,
                           public ::testing::WithParamInterface<SampleRun> {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        CopySampleStation();
        for (const char* key : {"OpenScan", "OpenMP", "FinishClose"})
            mp::WriteProfileString(Home() + "/RAR_UD/Setting.set", "OPTION", key, "1");
    }
    void TearDown() override {
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    // "20260609.txt", and "20260610_000.txt" for a day the run went on into.
    static bool IsDailyLog(const std::string& name) {
        if (name.size() < 12 || name.compare(name.size() - 4, 4, ".txt") != 0) return false;
        for (int i = 0; i < 8; ++i)
            if (name[i] < '0' || name[i] > '9') return false;
        return name.size() == 12 || (name.size() == 16 && name[8] == '_');
    }
    // Each record of the daily logs by its port: the result at its end ("Pass" or "XX/YY").
    std::map<int, std::string> ResultsByPort() {
        std::map<int, std::string> results;
        std::vector<mp::FolderEntry> files;
        EXPECT_TRUE(mp::ListFolder(Home() + "/Log file", &files));
        for (const mp::FolderEntry& file : files) {
            if (file.isFolder || !IsDailyLog(file.name)) continue;
            const std::string log = Read("Log file/" + file.name);
            for (size_t pos = log.find("\r\n") + 2; pos < log.size();) {
                const size_t end = log.find("\r\n", pos);
                if (end == std::string::npos) break;
                const std::string line = log.substr(pos, end - pos);
                results[std::stoi(line.substr(8, 6))] = line.substr(line.rfind("  ") + 2);
                pos = end + 2;
            }
        }
        return results;
    }
};

TEST_P(SampleBenchRunTest, ProducesAsTheReadmeSays) {
    const SampleRun& run = GetParam();
    const std::string bench = SampleBench(run.bench);
    ASSERT_FALSE(HasFailure());
    LoadBench(bench);
    CMpApp station;
    station.InitInstance({});
    ASSERT_FALSE(station.StartupFailed());
    EXPECT_EQ(run.code, station.ExitInstance());
    const std::map<int, std::string> results = ResultsByPort();
    int drives = 0;
    for (const auto& [port, result] : results) {
        SCOPED_TRACE(port);
        const auto failed = run.failedWith.find(port);
        EXPECT_EQ(failed == run.failedWith.end() ? "Pass" : failed->second, result);
        ++drives;
    }
    EXPECT_EQ(run.drives, drives);
}

INSTANTIATE_TEST_SUITE_P(
    Readme, SampleBenchRunTest,
    ::testing::Values(
        // Only the drives of the configuration's flash pass; the others end with "Flash ID
        // Mismatch with Database".
        SampleRun{"MixedBench",
                  "bench16.ini",
                  16,
                  0xBFF0,
                  {{5, "03/07"},
                   {6, "03/07"},
                   {7, "03/07"},
                   {8, "03/07"},
                   {9, "03/07"},
                   {10, "03/07"},
                   {11, "03/07"},
                   {12, "03/07"},
                   {13, "03/07"},
                   {14, "03/07"},
                   {16, "03/07"}}},
        // The 8-port board after its self tests is produced anew: every drive passes but the
        // one whose ID table cannot be read.
        SampleRun{"EightPortRdtBoard", "bench8_rdt.ini", 8, 0x10, {{5, "60/AB"}}}),
    [](const ::testing::TestParamInfo<SampleRun>& info) { return info.param.name; });

}  // namespace
