// The station's main job end to end: the program started on a copy of the sample station
// with [OPTION] OpenScan, OpenMP and FinishClose scans the 16-drive line bench, produces every
// drive with the real engine (QC included), writes the daily log, closes by itself and returns
// the fail mask.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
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
#include "app/port_job.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/mp_app.h"
#include "device/drive_use.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "results/rdt_result.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"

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
    // Runs the station's start-up (the whole unattended run), every message it shows echoed into
    // *lines. A station that waits (for an operator, a box) is closed from outside after a
    // bound: false then.
    bool StartWithinBound(CMpApp* station, std::vector<std::string>* lines) {
        std::mutex linesLock;
        EchoingMessageSink echo(&messages_, [&](const std::string& line) {
            std::lock_guard<std::mutex> hold(linesLock);
            lines->push_back(line);
        });
        mp::ScopedMessageSink install(&echo);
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
        station->InitInstance({});
        done = true;
        watchdog.join();
        return !hung;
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
    const char* line;   // drive 7's line in the not-produced log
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
    // The MP image was built with the flash record of the configuration's part: its ID bytes
    // and the two geometry bytes after them.
    const std::string mp = Read("CSS/MP4810.bin");
    EXPECT_NE(std::string::npos, mp.find(std::string("\x98\x3C\x98\xB3\x76\xF2\x02\x02", 8)));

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
    // Drive 7's board answered the scan but the drive was refused: only port 7's bit. The
    // direct drives, numbered after it, pass over the ports the board and bridge drives hold,
    // so no healthy drive loses its port.
    EXPECT_EQ(1 << 6, station.ExitInstance());
    const std::string notProduced = NotProducedLog();
    EXPECT_NE(std::string::npos, notProduced.find(std::string("  Port 07  ") + GetParam().line))
        << notProduced;
    EXPECT_EQ(std::string::npos, notProduced.find("lost port")) << notProduced;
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
                             // Writes that never end: the drive does not answer the probe's first
                             // write, and is asked nothing more.
                             RefusedDrive{"FAULT1=timeout at=1 count=1000 op=2A", 16,
                                          "Drive does not answer ! (disk 7, no reply within a "
                                          "command's time-out)\r\n"},
                             // Gone during the scan: the disks after it keep their numbers, so
                             // the walk reaches every other drive.
                             RefusedDrive{"FAULT1=gone at=30", 16, "No Card !\r\n"}));

// Unattended runs with a board drive pulled in the middle of its run, and with drives that come
// back from their reset into the ISP as new devices (a board drive and a SATA one): every other
// port, and those, pass.
struct PulledRow {
    const char* name;
    int drive;
    const char* key;
    int code;  // the exit code
};
class PulledDriveRunTest : public ProductionRun, public ::testing::WithParamInterface<PulledRow> {};

TEST_P(PulledDriveRunTest, OnlyThePulledDriveFails) {
    const PulledRow& row = GetParam();
    std::string bench = SampleBench("bench16_256gb.ini");
    AddDriveKey(&bench, row.drive, row.key);
    if (row.code == 0) AddDriveKey(&bench, 16, row.key);
    ASSERT_FALSE(HasFailure());
    LoadBench(bench);
    mp::WriteProfileString(Home() + "/RAR_UD/Setting.set", "OPTION", "AutoScan", "1");

    CMpApp station;
    station.InitInstance({});
    ASSERT_FALSE(station.StartupFailed());
    EXPECT_EQ(row.code, station.ExitInstance());
    std::set<int> passed, recorded;
    for (const std::string& line : DailyRecords()) {
        const int port = std::stoi(line.substr(8, 6));
        recorded.insert(port);
        if (line.substr(line.rfind("  ")) == "  Pass") passed.insert(port);
    }
    EXPECT_EQ(16u, recorded.size());
    EXPECT_EQ(row.code ? 15u : 16u, passed.size());
    if (row.code) {
        EXPECT_EQ(0u, passed.count(row.drive));
    } else {
        // Both came back from their reset as new devices, each reset of the run.
        EXPECT_LT(1u, Drive(row.drive)->Arrival());
        EXPECT_LT(1u, Drive(16)->Arrival());
    }
}

INSTANTIATE_TEST_SUITE_P(Pull, PulledDriveRunTest,
                         ::testing::Values(PulledRow{"pulled", 4, "FAULT1=gone at=200", 1 << 3},
                                           PulledRow{"new", 3, "RESETRETURN=NEW", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Drives the start-up scan met but could not give to a port: each is produced after all or named
// in the not-produced log and the exit code.
struct ScanRow {
    const char* name;
    const char* driveKey;  // on drive 16 (a SATA drive), or null
    const char* buttons;   // [TEST] NUMOFBUTTON of the page layout, or null
    int code;
    size_t records;
    const char* notProduced;  // a piece of the not-produced log, or null when it stays empty
};

class ScanRowTest : public ProductionRun, public ::testing::WithParamInterface<ScanRow> {};

TEST_P(ScanRowTest, EveryDriveTheScanMetIsProducedOrNamed) {
    const ScanRow& row = GetParam();
    std::string bench = SampleBench("bench16_256gb.ini");
    if (row.driveKey) AddDriveKey(&bench, 16, row.driveKey);
    if (row.buttons)
        mp::WriteProfileString(Home() + "/default.ini", "TEST", "NUMOFBUTTON", row.buttons);
    ASSERT_FALSE(HasFailure());
    LoadBench(bench);

    CMpApp station;
    station.InitInstance({});
    ASSERT_FALSE(station.StartupFailed());
    EXPECT_EQ(row.code, station.ExitInstance());
    const std::vector<std::string> records = DailyRecords();
    EXPECT_EQ(row.records, records.size());
    for (const std::string& line : records) EXPECT_EQ("  Pass", line.substr(line.rfind("  ")));
    const std::string notProduced = NotProducedLog();
    if (row.notProduced) {
        EXPECT_NE(std::string::npos, notProduced.find(row.notProduced)) << notProduced;
    } else {
        EXPECT_EQ("", notProduced);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scan, ScanRowTest,
    ::testing::Values(
        // The disk node fails its first opens (udev still probing it): the probe tries again.
        ScanRow{"OpenFailsTwice", "FAILOPEN=2", nullptr, 0, 16, nullptr},
        ScanRow{"OpenFailsThreeTimes", "FAILOPEN=3", nullptr, 0, 16, nullptr},
        ScanRow{"NeverOpens", "FAILOPEN=1000000", nullptr, static_cast<int>(1u << 31), 15,
                "  Port --  The drive on disk "},
        // Another program holds the SATA drive exclusively: it is named, never probed, and sets
        // no exit bit (nothing told that it is one of ours).
        ScanRow{"HeldByAnotherProgram", "EXCLUSIVE=1", nullptr, 0, 15,
                "  Port --  Disk 16 (/dev/sdq) is held by another program: not probed\r\n"},
        // An 8-port page: the drives the scan found on ports 9 to 16 are named.
        ScanRow{"EightPorts", nullptr, "8", static_cast<int>(1u << 31), 8,
                "  Port --  A drive on port 16 is beyond the station's 8 ports\r\n"}),
    [](const ::testing::TestParamInfo<ScanRow>& info) { return info.param.name; });

// Unattended, a start refused for a fault in the station's files ends the station within
// seconds with the no-port code, and what was refused is on standard error.
struct RefusedStart {
    const char* name;
    std::function<void(mptest::BenchTest*, const std::string& home)> spoil;
    const char* line;             // a piece of the standard-error line that says why
    const char* bench = nullptr;  // the bench's text, when not the 16-drive line
    bool nothingBuilt = false;    // the refusal comes before any firmware image is written
};

class RefusedStartTest : public ProductionRun,
                         public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(RefusedStartTest, EndsWithTheNoPortCodeAndSaysWhy) {
    mp::WriteProfileString(Home() + "/RAR_UD/Setting.set", "OPTION", "FinishClose", "1");
    LoadBench(GetParam().bench ? GetParam().bench : SampleBench("bench16_256gb.ini"));
    GetParam().spoil(this, Home());
    // A refused start leaves the configuration as it was, byte for byte.
    const std::string config = "Config/SSD256_25inch.ini";
    const bool hasConfig = mp::FileExists(Home() + "/" + config);
    const std::string configBefore = hasConfig ? Read(config) : "";
    std::vector<std::string> lines;
    CMpApp station;
    ASSERT_TRUE(StartWithinBound(&station, &lines))
        << "the unattended station waited for an answer";
    EXPECT_EQ(kNoPortRanCode, station.ExitInstance());
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    EXPECT_NE(std::string::npos, all.find(GetParam().line)) << all;
    for (const std::string& line : lines) EXPECT_EQ(std::string::npos, line.find('\n'));
    if (hasConfig) {
        EXPECT_EQ(configBefore, Read(config));
    }
    if (GetParam().nothingBuilt) {
        for (const char* image : {"CSS/MP4810.bin", "CSS/ISP4810.bin", "Firmware/4810/MP4810.bin"})
            EXPECT_FALSE(mp::FileExists(Home() + "/" + image)) << image;
    }
}

void PutFile(mptest::BenchTest* test, const std::string& path, const std::string& text) {
    EXPECT_TRUE(mp::WriteFileBytes(path, text.data(), text.size())) << path;
    (void)test;
}

// The sample configuration's text replaced by edit's result.
void EditSampleConfig(mptest::BenchTest* test, const std::string& home,
                      const std::function<std::string(std::string)>& edit) {
    const std::string path = home + "/Config/SSD256_25inch.ini";
    std::string text;
    mp::ReadFileText(path, &text, 1 << 20);
    PutFile(test, path, edit(text));
}

void SetTestKey(const std::string& home, const char* key, const char* value) {
    EXPECT_TRUE(mp::WriteProfileString(home + "/Config/SSD256_25inch.ini", "TEST", key, value));
}

// An unattended start that stops at its first port (the serial range used up) closes the
// station before any run-done poll: the ports it held are free for the next station window of
// the process, whose scan finds the drives again.
TEST_F(ProductionRun, AStartStoppedAtItsFirstPortLeavesItsPortsToTheNextStation) {
    mp::WriteProfileString(Home() + "/RAR_UD/Setting.set", "OPTION", "FinishClose", "1");
    LoadBench(SampleBench("bench16_256gb.ini"));
    SetTestKey(Home(), "SERIALEND", "AA000000000000000001");
    {
        std::vector<std::string> lines;
        CMpApp station;
        ASSERT_TRUE(StartWithinBound(&station, &lines));
        EXPECT_EQ(kNoPortRanCode, station.ExitInstance());
    }
    std::string holder;
    EXPECT_FALSE(AnyDriveRunHeld(&holder)) << holder;
}

INSTANTIATE_TEST_SUITE_P(
    Fault, RefusedStartTest,
    ::testing::
        Values(
            RefusedStart{"EmptyConfiguration",
                         [](mptest::BenchTest* t, const std::string& home) {
                             PutFile(t, home + "/Config/SSD256_25inch.ini", "");
                         },
                         "SSD256_25inch.ini is empty or incomplete: it has no [CID] section",
                         nullptr, true},
            RefusedStart{"JunkConfiguration",
                         [](mptest::BenchTest* t, const std::string& home) {
                             PutFile(t, home + "/Config/SSD256_25inch.ini",
                                     std::string("\x01\x02junk\xff\xfe\r\n", 10));
                         },
                         "SSD256_25inch.ini is empty or incomplete: it has no [CID] section",
                         nullptr, true},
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
                         "Build FW Bin Fail"},
            // Without the flash record of the configuration's part no image is built: it would
            // carry an all-zero record into every drive.
            RefusedStart{"MissingFlashDatabase",
                         [](mptest::BenchTest*, const std::string& home) {
                             mp::RemoveFile(home + "/FlashDB/4810/Flash.SET");
                         },
                         "KIOXIA BiCS4 TLC 256Gb of SSD256_25inch.ini has no flash record", nullptr,
                         true},
            RefusedStart{"CutFlashDatabase",
                         [](mptest::BenchTest* t, const std::string& home) {
                             const std::string db = home + "/FlashDB/4810/Flash.SET";
                             std::string text;
                             mp::ReadFileText(db, &text, 1 << 20);
                             PutFile(t, db, text.substr(0, text.find("KIOXIA BiCS4 TLC 256Gb=")));
                         },
                         "KIOXIA BiCS4 TLC 256Gb of SSD256_25inch.ini has no flash record", nullptr,
                         true},
            RefusedStart{"ForeignFlashDatabase",
                         [](mptest::BenchTest* t, const std::string& home) {
                             PutFile(t, home + "/FlashDB/4810/Flash.SET",
                                     "[TY7300-DataBase]\r\nA0=KIOXIA BiCS4 TLC 256Gb\r\n");
                         },
                         "KIOXIA BiCS4 TLC 256Gb of SSD256_25inch.ini has no flash record", nullptr,
                         true},
            // Values the Parameter page never writes are refused by key and range before any drive
            // is touched or any serial used.
            RefusedStart{"SerialLengthBelowTheParameterPage",
                         [](mptest::BenchTest*, const std::string& home) {
                             SetTestKey(home, "SNLEN", "-5");
                         },
                         "Please Check [TEST] SNLEN Value(Only support 0 ~ 10) !!", nullptr, true},
            RefusedStart{"SerialLengthAboveTheParameterPage",
                         [](mptest::BenchTest*, const std::string& home) {
                             SetTestKey(home, "SNLEN", "11");
                         },
                         "Please Check [TEST] SNLEN Value(Only support 0 ~ 10) !!", nullptr, true},
            RefusedStart{"CopyCompareWithoutSectors",
                         [](mptest::BenchTest*, const std::string& home) {
                             SetTestKey(home, "COPYCOMPARELBACOUNT", "0");
                         },
                         "Please Check [TEST] COPYCOMPARELBACOUNT Value(Only support 1 ~ 128) !!",
                         nullptr, true},
            RefusedStart{
                "CopyCompareSpanBeyondTheTrackBar",
                [](mptest::BenchTest*, const std::string& home) {
                    SetTestKey(home, "COPYCOMPAREPERCENTAGEMB", "101");
                },
                "Please Check [TEST] COPYCOMPAREPERCENTAGEMB Value(Only support 0 ~ 100) !!",
                nullptr, true},
            RefusedStart{"CopyComparePercentageBeyondTheTrackBar",
                         [](mptest::BenchTest*, const std::string& home) {
                             SetTestKey(home, "COPYCOMPARETYPE", "0");
                             SetTestKey(home, "COPYCOMPAREPERCENTAGE", "-1");
                         },
                         "Please Check [TEST] COPYCOMPAREPERCENTAGE Value(Only support 0 ~ 100) !!",
                         nullptr, true},
            RefusedStart{
                "CopyComparePatternNotListed",
                [](mptest::BenchTest*,
                   const std::
                       string& home) { SetTestKey(home, "COPYCOMPAREPATTERNORDER", "0127"); },
                "Please Check [TEST] COPYCOMPAREPATTERNORDER Value(Only support the patterns "
                "0 ~ 2 of [CopyCmpPattern]) !!",
                nullptr, true},
            // Copy-compare settings the step would refuse after producing every drive.
            RefusedStart{"CopyComparePatternWithoutAByte",
                         [](mptest::BenchTest*, const std::string& home) {
                             mp::WriteProfileString(home + "/Config/SSD256_25inch.ini",
                                                    "CopyCmpPattern", "2", "Customize1");
                         },
                         "Please Check [CopyCmpPattern] 2 Value(Only support a byte in "
                         "hexadecimal for pattern 2) !!",
                         nullptr, true},
            RefusedStart{"CopyComparePatternFileMissing",
                         [](mptest::BenchTest*, const std::string& home) {
                             const std::string config = home + "/Config/SSD256_25inch.ini";
                             for (int key = 3; key <= 9; ++key)
                                 mp::WriteProfileString(config, "CopyCmpPattern",
                                                        std::to_string(key).c_str(), "Customize1");
                             mp::WriteProfileString(config, "CopyCmpPattern", "Customize1",
                                                    "Pattern\\gone.bin");
                             SetTestKey(home, "COPYCOMPAREPATTERNORDER", "019");
                         },
                         "Please Check [CopyCmpPattern] Customize1: the pattern file ", nullptr,
                         true},
            // A first serial the template would cut or zero: the serials would start again.
            RefusedStart{
                "JunkFirstSerial",
                [](mptest::BenchTest*,
                   const std::
                       string& home) { SetTestKey(home, "SERIALBEGIN", "AA00000000000000X001"); },
                "Please Check [TEST] SERIALBEGIN Value(AA00000000000000X001: at most 20 "
                "characters, a digit at every '#' of SERIALMASK AA##################) in ",
                nullptr, true},
            // An empty one would be laid under the template and start again at zero.
            RefusedStart{
                "EmptyFirstSerial",
                [](mptest::BenchTest*,
                   const std::string& home) { SetTestKey(home, "SERIALBEGIN", ""); },
                "Please Check [TEST] SERIALBEGIN Value(empty: at most 20 characters, a "
                "digit at every '#' of SERIALMASK AA##################) in ",
                nullptr, true},
            RefusedStart{
                "SerialLengthCutsTheFirstSerial",
                [](mptest::BenchTest*, const std::string& home) { SetTestKey(home, "SNLEN", "0"); },
                "Please Check [TEST] SERIALBEGIN Value(AA000000000000000001: at most 10 "
                "characters",
                nullptr, true},
            // Pattern 3, the first one after those listed.
            RefusedStart{"CopyComparePatternJustPastTheListed",
                         [](mptest::BenchTest*, const std::string& home) {
                             SetTestKey(home, "COPYCOMPAREPATTERNORDER", "0123");
                         },
                         "Please Check [TEST] COPYCOMPAREPATTERNORDER Value(Only support the "
                         "patterns 0 ~ 2 of [CopyCmpPattern]) !!",
                         nullptr, true},
            // Unattended, a LISTNO that names no configuration is not replaced by the first one.
            RefusedStart{"ListNoNamesNoConfiguration",
                         [](mptest::BenchTest*, const std::string& home) {
                             mp::WriteProfileString(home + "/RAR_UD/Setting.set", "INITIAL",
                                                    "LISTNO", "SSD256_25inch_v2");
                         },
                         "[INITIAL] LISTNO names the configuration SSD256_25inch_v2, which is not "
                         "in /",
                         nullptr, true},
            // A bench file that is not one, or a line without drives: nothing to produce, said so.
            RefusedStart{"JunkBench", [](mptest::BenchTest*, const std::string&) {},
                         "The start-up scan found no drive", "\x01\x02junk\xff\r\n", true},
            RefusedStart{"BenchWithoutDrives", [](mptest::BenchTest*, const std::string&) {},
                         "The start-up scan found no drive", "[BENCH]\r\nNAME=empty line\r\n",
                         true}),
    [](const ::testing::TestParamInfo<RefusedStart>& info) { return info.param.name; });

// The serial range of a refused start stays as the file holds it: the lot's own last serial
// whatever length is refused, no first serial at all, a file cut inside its first serial.
INSTANTIATE_TEST_SUITE_P(
    SerialRange, RefusedStartTest,
    ::testing::Values(
        RefusedStart{"LotEndWithTheShortestSerialLength",
                     [](mptest::BenchTest*, const std::string& home) {
                         SetTestKey(home, "SNLEN", "0");
                         SetTestKey(home, "SERIALEND", "AA000000000000005000");
                     },
                     "Please Check [TEST] SERIALBEGIN Value(AA000000000000000001: at most 10 "
                     "characters",
                     nullptr, true},
        RefusedStart{
            "SerialLengthFifteenCutsTheFirstSerial",
            [](mptest::BenchTest*, const std::string& home) { SetTestKey(home, "SNLEN", "5"); },
            "Please Check [TEST] SERIALBEGIN Value(AA000000000000000001: at most 15 "
            "characters",
            nullptr, true},
        // Without a first serial the serials would start again at the default.
        RefusedStart{"MissingFirstSerial",
                     [](mptest::BenchTest* t, const std::string& home) {
                         EditSampleConfig(t, home, [](std::string text) {
                             const size_t at = text.find("SERIALBEGIN=");
                             return text.erase(at, text.find('\n', at) + 1 - at);
                         });
                     },
                     "Please Check [TEST] SERIALBEGIN Value(missing: at most 20 characters, a "
                     "digit at every '#' of SERIALMASK AA##################) in /",
                     nullptr, true},
        RefusedStart{"ConfigurationCutInsideItsFirstSerial",
                     [](mptest::BenchTest* t, const std::string& home) {
                         EditSampleConfig(t, home, [](const std::string& text) {
                             return text.substr(0, text.find("SERIALBEGIN=") + 16);
                         });
                     },
                     "SSD256_25inch.ini is empty or incomplete: it has no [CID] section", nullptr,
                     true}),
    [](const ::testing::TestParamInfo<RefusedStart>& info) { return info.param.name; });

// An accepted run changes its configuration by the next serial alone: the lot's range, mask and
// every other byte stay, whatever the serial length.
struct KeptRange {
    const char* name;
    const char* length;  // SNLEN
    const char* begin;
    const char* end;
    const char* mask;
    const char* next;  // SERIALBEGIN after the one drive's run
};
class AcceptedRunTest : public ProductionRun, public ::testing::WithParamInterface<KeptRange> {};

TEST_P(AcceptedRunTest, WritesOnlyTheNextSerial) {
    const KeptRange& k = GetParam();
    // The line's first drive alone.
    const std::string line = SampleBench("bench16_256gb.ini");
    LoadBench(line.substr(0, line.find("[DRIVE2]")));
    SetTestKey(Home(), "SNLEN", k.length);
    SetTestKey(Home(), "SERIALBEGIN", k.begin);
    SetTestKey(Home(), "SERIALEND", k.end);
    SetTestKey(Home(), "SERIALMASK", k.mask);
    const std::string config = "Config/SSD256_25inch.ini";
    std::string expected = Read(config);
    const std::string was = std::string("SERIALBEGIN=") + k.begin + "\r\n";
    ASSERT_NE(std::string::npos, expected.find(was));
    expected.replace(expected.find(was), was.size(), std::string("SERIALBEGIN=") + k.next + "\r\n");
    CMpApp station;
    station.InitInstance({});
    ASSERT_FALSE(station.StartupFailed());
    EXPECT_EQ(0, station.ExitInstance());
    EXPECT_TRUE(messages_.Entries().empty())
        << (messages_.Entries().empty() ? "" : messages_.Entries()[0].text);
    EXPECT_EQ(expected, Read(config));
}

INSTANTIATE_TEST_SUITE_P(
    Range, AcceptedRunTest,
    ::testing::Values(
        KeptRange{"TwentyCharactersWithTheLotsEnd", "10", "AA000000000000004998",
                  "AA000000000000005000", "AA##################", "AA000000000000004999"},
        KeptRange{"FifteenCharacters", "5", "AA0000000000041", "AA0000000005000", "AA#############",
                  "AA0000000000042"},
        KeptRange{"TenCharacters", "0", "AA00000009", "AA00005000", "AA########", "AA00000010"}),
    [](const ::testing::TestParamInfo<KeptRange>& info) { return info.param.name; });

// A missing or cut flash database is said once on the way to the refused start, not at every
// reload of the configuration.
TEST_F(ProductionRun, MissingOrCutFlashDatabaseIsSaidOnce) {
    const struct {
        const char* name;
        bool cut;
        const char* said;
    } cases[] = {{"missing", false, "Can't find "},
                 {"cut", true, "It's not TY4810 flash database."}};
    const std::string db = Home() + "/FlashDB/4810/Flash.SET";
    const std::string whole = Read("FlashDB/4810/Flash.SET");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSwitchBlock();
        LoadBench(SampleBench("bench16_256gb.ini"));
        if (c.cut)
            PutFile(this, db, whole.substr(0, 200));  // before the tag line
        else
            mp::RemoveFile(db);
        std::vector<std::string> lines;
        CMpApp station;
        ASSERT_TRUE(StartWithinBound(&station, &lines));
        EXPECT_EQ(kNoPortRanCode, station.ExitInstance());
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        EXPECT_EQ(1u, Count(all, c.said)) << all;
        EXPECT_EQ(1u, Count(all, "is not in the flash database")) << all;
        EXPECT_EQ(1u, Count(all, "has no flash record")) << all;
    }
}

// The serial range runs out part-way through the start: the drives started before are produced,
// every drive left is named (not-produced log and its exit bit), and the station still ends by
// itself.
TEST_F(ProductionRun, SerialRangeUsedUpPartWayEndsTheRunAndNamesTheRest) {
    LoadBench(SampleBench("bench16_256gb.ini"));
    SetTestKey(Home(), "SERIALEND", "AA000000000000000010");
    std::vector<std::string> lines;
    CMpApp station;
    ASSERT_TRUE(StartWithinBound(&station, &lines)) << "the station never ended";
    EXPECT_EQ(0xFE00, station.ExitInstance());
    const std::vector<std::string> records = DailyRecords();
    EXPECT_EQ(9u, records.size());
    for (const std::string& line : records) EXPECT_EQ("  Pass", line.substr(line.rfind("  ")));
    const std::string notProduced = NotProducedLog();
    for (int port = 10; port <= 16; ++port) {
        const std::string piece = "  Port " + std::to_string(port) +
                                  "  The serial range was used up before this drive started\r\n";
        EXPECT_NE(std::string::npos, notProduced.find(piece)) << notProduced;
    }
    EXPECT_EQ(7u, Count(notProduced, "\r\n")) << notProduced;
}

// The record of the ISP image written to each drive cannot be kept: the loss is said, and the
// daily log calls no such drive's run a pass.
TEST_F(ProductionRun, LostIspRecordIsNoPassInTheDailyLog) {
    LoadBench(SampleBench("bench16_256gb.ini"));
    // The records' folder cannot be made: a file stands where it would be.
    Put("Log file/4810", "not a folder");
    std::vector<std::string> lines;
    CMpApp station;
    ASSERT_TRUE(StartWithinBound(&station, &lines)) << "the station never ended";
    EXPECT_EQ(0xFFFF, station.ExitInstance());
    const std::vector<std::string> records = DailyRecords();
    EXPECT_EQ(16u, records.size());
    for (const std::string& line : records) EXPECT_EQ("  40/00", line.substr(line.rfind("  ")));
    size_t said = 0;
    for (const std::string& line : lines)
        said += line.find("Record file cannot be written") != std::string::npos;
    EXPECT_EQ(16u, said);
}

// SIGTERM during a run (an operator's kill, a service stop) ends the station as Quit does: the
// workers stop at their next step, the run's logs are written and the exit code is reported.
TEST_F(ProductionRun, StopSignalDuringARunEndsAsQuitDoes) {
    LoadBench(SampleBench("bench16_256gb.ini"));
    // A signal that comes when the station has already ended must not end the test program.
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &old);
    std::thread signaller([this] {
        // Port 1's engine is well into its steps.
        if (!mptest::WaitReal([] { return g_MpRunActive == 1; }, 60000)) return;
        const uint64_t from = Drive(1)->CommandCount();
        if (mptest::WaitReal([&] { return Drive(1)->CommandCount() > from + 100; }, 60000))
            kill(getpid(), SIGTERM);
    });
    std::vector<std::string> lines;
    CMpApp station;
    const bool ended = StartWithinBound(&station, &lines);
    signaller.join();
    sigaction(SIGTERM, &old, nullptr);
    ASSERT_TRUE(ended) << "the station did not end on the signal";
    const int code = station.ExitInstance();
    // Stopped ports fail; none is reported as passed that did not finish.
    EXPECT_NE(0, code);
    EXPECT_NE(kNoPortRanCode, code);
    for (const std::string& line : DailyRecords()) {
        const int port = std::stoi(line.substr(8, 6));
        const bool passed = line.substr(line.rfind("  ")) == "  Pass";
        EXPECT_EQ(passed, (code & (1 << (port - 1))) == 0) << line;
    }
}

// A start-up that cannot go on ends with MPSTATION_STARTUP_FAILED instead of waiting for an
// operator: unattended, no box is shown; headless, a station without its tool settings ends.
struct FailedStartup {
    const char* name;
    std::function<void(const std::string& home)> spoil;
    const char* line;     // a piece of the standard-error line that says why
    bool starts = false;  // a file that only looks spoilt: the station starts, line unsaid
};

class FailedStartupTest : public ProductionRun,
                          public ::testing::WithParamInterface<FailedStartup> {};

TEST_P(FailedStartupTest, EndsAtOnceAndSaysWhyWithoutABox) {
    LoadBench(SampleBench("bench16_256gb.ini"));
    GetParam().spoil(Home());
    std::vector<std::string> lines;
    CMpApp station;
    // The boxes would go to messages_: none may be shown.
    testing::internal::CaptureStderr();
    const bool hung = !StartWithinBound(&station, &lines);
    std::string all = testing::internal::GetCapturedStderr();
    for (const std::string& line : lines) all += line + "\n";
    ASSERT_FALSE(hung) << "the station waited for an operator\n" << all;
    EXPECT_EQ(!GetParam().starts, station.StartupFailed());
    EXPECT_EQ(GetParam().starts, all.find(GetParam().line) == std::string::npos) << all;
    EXPECT_TRUE(messages_.Entries().empty()) << messages_.Entries()[0].text;
}

const char kDefaultsLine[] = "the station starts on its built-in settings";

// Keeps the first keep(text) characters of the station's tool settings file.
void CutToolSettings(const std::string& home,
                     const std::function<size_t(const std::string&)>& keep) {
    const std::string file = home + "/RAR_UD/Setting.set";
    std::string text;
    mp::ReadFileText(file, &text, 1 << 20);
    text.resize(std::min(text.size(), keep(text)));
    mp::WriteFileBytes(file, text.data(), text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Fault, FailedStartupTest,
    ::testing::Values(
        // The signed line without its signing library: the unattended switches are read before
        // the signing set-up can show its message.
        FailedStartup{"SignedLineWithoutLibrary",
                      [](const std::string& home) {
                          mp::WriteProfileString(home + "/RAR_UD/Setting.set", "OPTION", "Fennix",
                                                 "1");
                      },
                      "Load MSSha256 DLL fail,Error Code=126"},
        // A port count the page cannot show stops the start before any drive is touched.
        FailedStartup{"PortCountOutsideThePage",
                      [](const std::string& home) {
                          mp::WriteProfileString(home + "/default.ini", "TEST", "NUMOFBUTTON", "0");
                      },
                      "Please Check [TEST] NUMOFBUTTON Value(Only support 1 ~ 16) in "},
        FailedStartup{"MissingToolSettings",
                      [](const std::string& home) { mp::RemoveFile(home + "/RAR_UD/Setting.set"); },
                      kDefaultsLine},
        FailedStartup{"EmptyToolSettings",
                      [](const std::string& home) {
                          mp::WriteFileBytes(home + "/RAR_UD/Setting.set", "", 0);
                      },
                      kDefaultsLine},
        // A tool settings file cut short: the unattended switches went with the cut, so the
        // headless station would start without a word and wait for ever.
        FailedStartup{"CutToolSettings",
                      [](const std::string& home) {
                          CutToolSettings(home,
                                          [](const std::string& t) { return t.find("OpenScan="); });
                      },
                      "RAR_UD/Setting.set ends short of what the station reads (no [INITIAL], "
                      "[SNINDICATOR], [MES], [FIXUSBPORT])"},
        FailedStartup{"ToolSettingsCutInALine",
                      [](const std::string& home) {
                          CutToolSettings(home, [](const std::string& t) {
                              return t.find("PortInfo_RootPath=") + 8;
                          });
                      },
                      "its last line is cut: \"PortInfo\""},
        FailedStartup{"ToolSettingsCutInsideAKeyName",
                      [](const std::string& home) {
                          CutToolSettings(home, [](const std::string& t) {
                              return t.rfind("WWNPrefixSerialTail=") + 12;
                          });
                      },
                      "RAR_UD/Setting.set ends short of what the station reads; its last line "
                      "is cut: \"WWNPrefixSer\""},
        // An editor that writes no final line end leaves the file whole.
        FailedStartup{"CompleteToolSettingsWithoutFinalLineEnd",
                      [](const std::string& home) {
                          CutToolSettings(home, [](const std::string& t) {
                              return t.find_last_not_of("\r\n") + 1;
                          });
                      },
                      "Setting.set ends short", true},
        FailedStartup{"JunkToolSettings",
                      [](const std::string& home) {
                          const std::string junk("\x01\x02junk\xff\xfe\r\n", 10);
                          mp::WriteFileBytes(home + "/RAR_UD/Setting.set", junk.data(),
                                             junk.size());
                      },
                      kDefaultsLine}),
    [](const ::testing::TestParamInfo<FailedStartup>& info) { return info.param.name; });

// A run killed while it replaced a file leaves the temporary file beside it; the next start
// removes it (and leaves a temporary file of a station still running alone).
TEST_F(ProductionRun, StaleTemporaryFilesAreRemovedAtStart) {
    LoadBench(SampleBench("bench16_256gb.ini"));
    // The station ends at once: its configuration is refused.
    PutFile(this, Home() + "/Config/SSD256_25inch.ini", "");
    const std::string dead = ".tmp2147483000_0";
    const std::string live = ".tmp" + std::to_string(getpid()) + "_999999";
    const std::vector<std::string> stale = {
        "File For Linux Tool/FLASHID.bin" + dead, "Config/SSD256_25inch.ini" + dead,
        "File For Linux Tool/RSABin/ISPPKG_RSA.bin" + dead, "CSS/MP4810.bin.part"};
    for (const std::string& name : stale) Put(name, "partial");
    Put("Config/SSD512_M2_Secure.ini" + live, "partial");
    CMpApp station;
    station.InitInstance({});
    EXPECT_EQ(kNoPortRanCode, station.ExitInstance());
    for (const std::string& name : stale) EXPECT_FALSE(mp::FileExists(Home() + "/" + name)) << name;
    EXPECT_TRUE(mp::FileExists(Home() + "/Config/SSD512_M2_Secure.ini" + live));
}

}  // namespace
