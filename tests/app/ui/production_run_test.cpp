// The station's main job end to end: the program started on a copy of the sample station
// with [OPTION] OpenScan, OpenMP and FinishClose scans the 16-drive line bench, produces every
// drive with the real engine (QC included), writes the daily log, closes by itself and returns
// the fail mask.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/app_startup.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/mp_app.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "support/bench_fixture.h"

namespace {

class ProductionRunTest : public mptest::BenchTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        CopySampleStation();
        const std::string setting = Home() + "/RAR_UD/Setting.set";
        for (const char* key : {"OpenScan", "OpenMP", "FinishClose"})
            mp::WriteProfileString(setting, "OPTION", key, "1");
        // The run ends with the QC step, every check of the produced drive on.
        const std::string config = Home() + "/Config/SSD256_25inch.ini";
        mp::WriteProfileString(config, "TEST", "QC", "1");
        for (const char* check :
             {"CheckModelName", "CheckVendorSpecific", "CheckSN", "CheckFWVer", "CheckCID",
              "CheckDramSetting", "CheckDiskSize", "CheckFormFactor"})
            mp::WriteProfileString(config, "QC", check, "1");
    }
    void TearDown() override {
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    // The records of every daily log in the folder: the fast clock may pass midnight during
    // the run, the records then continue in the next day's file.
    std::vector<std::string> DailyRecords() {
        std::vector<std::string> records;
        std::vector<mp::FolderEntry> files;
        EXPECT_TRUE(mp::ListFolder(Home() + "/Log file", &files));
        for (const mp::FolderEntry& file : files) {
            if (file.isFolder || file.name.find(".txt") == std::string::npos) continue;
            const std::string log = Read("Log file/" + file.name);
            EXPECT_EQ(0u, log.find("  No.    Port.")) << file.name;
            for (size_t pos = log.find("\r\n") + 2; pos < log.size();) {
                const size_t end = log.find("\r\n", pos);
                EXPECT_NE(std::string::npos, end) << file.name;
                if (end == std::string::npos) break;
                records.push_back(log.substr(pos, end - pos));
                pos = end + 2;
            }
        }
        return records;
    }
};

size_t Count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

TEST_P(ProductionRunTest, EveryDriveIsProducedAndOnlyTheFaultyPortFails) {
    const int faulty = GetParam();
    std::string bench = SampleBench("bench16_256gb.ini");
    // Bad sectors at the start of the disk: the copy-compare reads fail on that drive.
    if (faulty) AddDriveKey(&bench, faulty, "FAULT1=readerror lba=0 sectors=8");
    ASSERT_FALSE(HasFailure());
    LoadBench(bench);

    CMpApp station;
    station.InitInstance({});
    ASSERT_FALSE(station.StartupFailed());
    const int code = station.ExitInstance();
    EXPECT_EQ(faulty ? 1 << (faulty - 1) : 0, code);
    EXPECT_EQ(faulty != 0, ExitStatusOf(code) != 0);
    EXPECT_TRUE(messages_.Entries().empty())
        << (messages_.Entries().empty() ? "" : messages_.Entries()[0].text);

    // Every drive left one complete record in the daily log: its port and its result.
    const std::vector<std::string> records = DailyRecords();
    for (const std::string& line : records) {
        const int port = std::stoi(line.substr(8, 6));
        SCOPED_TRACE(line);
        // Copy compare (70h) failing on its reads (sub code 21); the others pass every step,
        // QC included.
        EXPECT_EQ(port == faulty ? "  70/15" : "  Pass", line.substr(line.rfind("  ")));
        if (port != faulty) {
            EXPECT_EQ(7u, Count(line, " Pass "));
        }
    }
    EXPECT_EQ(16u, records.size());
}

INSTANTIATE_TEST_SUITE_P(FaultyPort, ProductionRunTest, ::testing::Values(0, 3, 12));

// A drive that answers slowly holds the start-up scan up: the page's first paint and the
// automatic start come while that scan still runs, and every drive it found is produced.
TEST_F(ProductionRunTest, SlowDriveDuringStartUpScanLosesNoOtherDrive) {
    std::string bench = SampleBench("bench16_256gb.ini");
    AddDriveKey(&bench, 7, "FAULT1=timeout at=1 count=1000 op=2A");
    ASSERT_FALSE(HasFailure());
    LoadBench(bench);

    CMpApp station;
    station.InitInstance({});
    ASSERT_FALSE(station.StartupFailed());
    station.ExitInstance();
    std::set<int> passed;
    for (const std::string& line : DailyRecords()) {
        if (line.substr(line.rfind("  ")) == "  Pass") passed.insert(std::stoi(line.substr(8, 6)));
    }
    for (int port : {1, 2, 3, 4, 5, 6, 8}) EXPECT_TRUE(passed.count(port)) << "port " << port;
}

}  // namespace
