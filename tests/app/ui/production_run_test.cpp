// The station's main job end to end: the program started on a copy of the sample station
// with [OPTION] OpenScan, OpenMP and FinishClose scans the 16-drive line bench, produces every
// drive with the real engine (QC included), writes the daily log, closes by itself and returns
// the fail mask.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_startup.h"
#include "app/message_echo.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/mp_app.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "results/rdt_result.h"
#include "support/bench_fixture.h"

namespace {

class ProductionRun : public mptest::BenchTest {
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
            // Daily logs are named by their day; the not-produced log sits beside them.
            if (file.isFolder || file.name.find(".txt") == std::string::npos ||
                !std::isdigit(static_cast<unsigned char>(file.name[0])))
                continue;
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
    // The lines of the not-produced log(s) of the run.
    std::string NotProducedLog() {
        std::string text;
        std::vector<mp::FolderEntry> files;
        EXPECT_TRUE(mp::ListFolder(Home() + "/Log file", &files));
        for (const mp::FolderEntry& file : files) {
            if (file.name.rfind("NotProduced_", 0) == 0) text += Read("Log file/" + file.name);
        }
        return text;
    }
};

class ProductionRunTest : public ProductionRun, public ::testing::WithParamInterface<int> {};
struct RefusedDrive {
    const char* fault;  // on drive 7
    int lastPort;       // ports 1 to 6 and 8 to this one are produced
};
class RefusedDriveRunTest : public ProductionRun,
                            public ::testing::WithParamInterface<RefusedDrive> {};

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

    // Every produced drive passes the Self Test Result page's check of its flash information:
    // the sectors per page it names are its planes' pages (two of 16 KiB on this line).
    for (int d = 1; d <= 16; ++d) {
        uint8_t reply[1024];
        Drive(d)->BuildFlashInfoReply(reply);
        const RdtDriveGeometry g = RdtGeometryOf(reply);
        EXPECT_TRUE(g.fwMode == 2 || g.fwMode == 4) << d;
        EXPECT_EQ(64, g.sectorsPerPage) << d;
        EXPECT_EQ(g.sectorsPerPage, g.planes * g.pageSectors) << d;
    }
}

INSTANTIATE_TEST_SUITE_P(FaultyPort, ProductionRunTest, ::testing::Values(0, 3, 12));

// A board drive that a slow or vanishing answer gets refused during the start-up scan: every
// other drive is produced, and what was not produced shows in the exit code and its log.
TEST_P(RefusedDriveRunTest, EveryDriveSeenButNotProducedFailsTheExitCode) {
    std::string bench = SampleBench("bench16_256gb.ini");
    AddDriveKey(&bench, 7, GetParam().fault);
    ASSERT_FALSE(HasFailure());
    LoadBench(bench);

    CMpApp station;
    station.InitInstance({});
    ASSERT_FALSE(station.StartupFailed());
    // Drive 7 answered the scan but its board refused it (No Card !); the direct drives,
    // numbered after it, shift down one port, and the bridge drive on port 12 loses its port.
    // Neither was produced: port 7's bit and bit 31.
    EXPECT_EQ(static_cast<int>((1u << 6) | (1u << 31)), station.ExitInstance());
    const std::string notProduced = NotProducedLog();
    EXPECT_NE(std::string::npos, notProduced.find("  Port 07  No Card !\r\n")) << notProduced;
    EXPECT_NE(std::string::npos, notProduced.find("  Port --  A drive lost port 12 to the drive"))
        << notProduced;
    std::set<int> passed;
    for (const std::string& line : DailyRecords()) {
        if (line.substr(line.rfind("  ")) == "  Pass") passed.insert(std::stoi(line.substr(8, 6)));
    }
    std::set<int> expected;
    for (int port = 1; port <= GetParam().lastPort; ++port) {
        if (port != 7) expected.insert(port);
    }
    EXPECT_EQ(expected, passed);
}

INSTANTIATE_TEST_SUITE_P(Fault, RefusedDriveRunTest,
                         ::testing::Values(
                             // Slow writes: the board refuses the drive.
                             RefusedDrive{"FAULT1=timeout at=1 count=1000 op=2A", 15},
                             // Gone during the scan: the disks after it are numbered one lower,
                             // so the walk, already past that number, never reaches one drive.
                             RefusedDrive{"FAULT1=gone at=30", 14}));

// Unattended, a start refused for a fault in the station's files ends the station within
// seconds with the no-port code, and what was refused is on standard error.
struct RefusedStart {
    const char* name;
    std::function<void(mptest::BenchTest*, const std::string& home)> spoil;
    const char* line;  // a piece of the standard-error line that says why
};

class RefusedStartTest : public ProductionRun,
                         public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(RefusedStartTest, EndsWithTheNoPortCodeAndSaysWhy) {
    mp::WriteProfileString(Home() + "/RAR_UD/Setting.set", "OPTION", "FinishClose", "1");
    LoadBench(SampleBench("bench16_256gb.ini"));
    GetParam().spoil(this, Home());
    std::vector<std::string> lines;
    std::mutex linesLock;
    EchoingMessageSink echo(&messages_, [&](const std::string& line) {
        std::lock_guard<std::mutex> hold(linesLock);
        lines.push_back(line);
    });
    mp::ScopedMessageSink install(&echo);

    // A station that waits is closed from outside after a bound, and the test fails.
    std::atomic<bool> done{false}, hung{false};
    std::thread watchdog([&] {
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < 60000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (done) return;
        hung = true;
        QMetaObject::invokeMethod(
            qApp, [] { QApplication::closeAllWindows(); }, Qt::QueuedConnection);
    });
    CMpApp station;
    station.InitInstance({});
    done = true;
    watchdog.join();
    ASSERT_FALSE(hung) << "the unattended station waited for an answer";
    EXPECT_EQ(kNoPortRanCode, station.ExitInstance());
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    EXPECT_NE(std::string::npos, all.find(GetParam().line)) << all;
    for (const std::string& line : lines) EXPECT_EQ(std::string::npos, line.find('\n'));
}

void PutFile(mptest::BenchTest* test, const std::string& path, const std::string& text) {
    EXPECT_TRUE(mp::WriteFileBytes(path, text.data(), text.size())) << path;
    (void)test;
}

void SetTestKey(const std::string& home, const char* key, const char* value) {
    EXPECT_TRUE(mp::WriteProfileString(home + "/Config/SSD256_25inch.ini", "TEST", key, value));
}

INSTANTIATE_TEST_SUITE_P(
    Fault, RefusedStartTest,
    ::testing::Values(
        RefusedStart{"EmptyConfiguration",
                     [](mptest::BenchTest* t, const std::string& home) {
                         PutFile(t, home + "/Config/SSD256_25inch.ini", "");
                     },
                     "SSD256_25inch.ini is empty or incomplete: it has no [CID] section"},
        RefusedStart{"JunkConfiguration",
                     [](mptest::BenchTest* t, const std::string& home) {
                         PutFile(t, home + "/Config/SSD256_25inch.ini",
                                 std::string("\x01\x02junk\xff\xfe\r\n", 10));
                     },
                     "SSD256_25inch.ini is empty or incomplete: it has no [CID] section"},
        RefusedStart{"SerialRangeOfOne",
                     [](mptest::BenchTest*, const std::string& home) {
                         SetTestKey(home, "SERIALEND", "AA000000000000000001");
                     },
                     "same as end serial number"},
        RefusedStart{"MissingFirmwarePiece",
                     [](mptest::BenchTest*, const std::string& home) {
                         mp::RemoveFile(home + "/Firmware/4810/OriginalFW/ISP4810.bin");
                     },
                     "Build FW Bin Fail"},
        RefusedStart{"NoConfiguration",
                     [](mptest::BenchTest*, const std::string& home) {
                         mp::RemoveFile(home + "/Config/SSD256_25inch.ini");
                         mp::RemoveFile(home + "/Config/SSD512_M2_Secure.ini");
                     },
                     "Please selected one List No. First"},
        RefusedStart{"TimeOutBeyondTheParameterPage",
                     [](mptest::BenchTest*, const std::string& home) {
                         SetTestKey(home, "TIMEOUT", "99999999999999");
                     },
                     "ERROR: Please Check [TEST] TIMEOUT Value(Only support 0 ~ 999999) !!"},
        RefusedStart{"TruncatedFirmwareLayout",
                     [](mptest::BenchTest* t, const std::string& home) {
                         PutFile(t, home + "/Firmware/4810/CSSDef.SET",
                                 "; Firmware layout\r\n[SHIM]\r\nHeader");
                     },
                     "Build FW Bin Fail"}),
    [](const ::testing::TestParamInfo<RefusedStart>& info) { return info.param.name; });

}  // namespace
