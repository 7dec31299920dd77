// The station's main job end to end: the program started on a copy of the sample station
// with [OPTION] OpenScan, OpenMP and FinishClose scans the 16-drive line bench, produces every
// drive with the real engine (QC included), writes the daily log, closes by itself and returns
// the fail mask.
#include <gtest/gtest.h>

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

    // Every drive left one complete record in the daily log: its port and its result. The
    // fast clock may pass midnight during the run; the records then continue in the next day's
    // file, so every daily log of the folder is read.
    std::vector<mp::FolderEntry> files;
    ASSERT_TRUE(mp::ListFolder(Home() + "/Log file", &files));
    int records = 0;
    for (const mp::FolderEntry& file : files) {
        if (file.isFolder || file.name.find(".txt") == std::string::npos) continue;
        const std::string log = Read("Log file/" + file.name);
        SCOPED_TRACE(file.name);
        ASSERT_EQ(0u, log.find("  No.    Port."));
        for (size_t pos = log.find("\r\n") + 2; pos < log.size(); ++records) {
            const size_t end = log.find("\r\n", pos);
            ASSERT_NE(std::string::npos, end);
            const std::string line = log.substr(pos, end - pos);
            const int port = std::stoi(line.substr(8, 6));
            SCOPED_TRACE(line);
            // Copy compare (70h) failing on its reads (sub code 21); the others pass every step,
            // QC included.
            EXPECT_EQ(port == faulty ? "  70/15" : "  Pass", line.substr(line.rfind("  ")));
            if (port != faulty) {
                EXPECT_EQ(7u, Count(line, " Pass "));
            }
            pos = end + 2;
        }
    }
    EXPECT_EQ(16, records);
}

INSTANTIATE_TEST_SUITE_P(FaultyPort, ProductionRunTest, ::testing::Values(0, 3, 12));

}  // namespace
