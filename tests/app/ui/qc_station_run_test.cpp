// The second half of the line end to end: 16 drives produced by the unattended station from a
// sample configuration, then a QC station ([FUNCTION] BeQCTool) on the same bench, attended
// (the "QC" button) and unattended (OpenScan, OpenMP, FinishClose): every good drive passes
// and no serial number is used, also on a line that signs its firmware (and so builds no
// images in CSS/ that a QC run could load). Also the production station's own QC-only and Clear
// SMART runs, which write no identity and so draw no serial. Every record of these runs names
// its drive by the serial the drive reported.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_startup.h"
#include "app/port_job.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/main_page.h"
#include "app/ui/main_tab_ctrl.h"
#include "app/ui/mp_app.h"
#include "device/drive_use.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "support/bench_fixture.h"
#include "support/signing_keys.h"
#include "support/ui/pump.h"

namespace {

// A production line: its sample configuration, its bench, whether it signs its firmware
// ([OPTION] Fennix) and the configuration's SERIALBEGIN after its 16 drives (nullptr where the
// serials carry the date: then only that 16 were drawn is known).
struct Line {
    const char* config;
    const char* bench;
    bool signedFirmware;
    const char* serialAfterProduction;
};
constexpr Line kUnsignedLine{"SSD256_25inch", "bench16_256gb.ini", false, "AA000000000000000017"};
constexpr Line kSignedLine{"SSD512_M2_Secure", "bench16_secure.ini", true, nullptr};

// The [CID] keys a switch gates, all on, and the switches of a gate case.
struct GateCase {
    const char* name;
    bool keysOn;
    std::vector<const char*> switches;  // [OPTION] keys set to 1 on both stations
    Line line = kUnsignedLine;
};

class QcStationRun : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        CopySampleStation();
        Unattended(true);
    }
    void TearDown() override {
        g_MpRunActive = 0;
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    std::string Setting() const { return Home() + "/RAR_UD/Setting.set"; }
    std::string Config() const { return Home() + "/Config/" + line_.config + ".ini"; }
    std::string SerialBegin() const { return mp::ProfileString(Config(), "TEST", "SERIALBEGIN"); }
    void Unattended(bool on) {
        for (const char* key : {"OpenScan", "OpenMP", "FinishClose"})
            mp::WriteProfileString(Setting(), "OPTION", key, on ? "1" : "0");
    }
    // Runs the station once, as its program does; a station that waits is closed after a bound.
    int RunStation() {
        bool timedOut = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&timedOut] {
            timedOut = true;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* frame = qobject_cast<CMainFrameDlg*>(w)) frame->reject();
        });
        watchdog.start(180000);
        // A new process: no port has a result yet.
        for (auto& code : g_PortErrorCode) code = 0;
        CMpApp station;
        station.InitInstance({});
        EXPECT_FALSE(station.StartupFailed());
        EXPECT_FALSE(timedOut) << "the station did not end by itself";
        const int code = station.ExitInstance();
        ResetSwitchBlock();
        return code;
    }
    // Both stations of a signing line pick its configuration (the sample station's first is
    // the unsigned one), have the signing library and their key pairs, and put the
    // configuration's identity and options into the signed ISP (FennixUpdateOptionToBin):
    // without it the drives keep the delivered firmware's, which is not what QC compares with.
    void UseLine(const Line& line) {
        line_ = line;
        if (!line.signedFirmware) return;
        mp::WriteProfileString(Setting(), "INITIAL", "LISTNO", line.config);
        mp::WriteProfileString(Setting(), "OPTION", "Fennix", "1");
        mp::WriteProfileString(Setting(), "OPTION", "FennixUpdateOptionToBin", "1");
        std::filesystem::copy_file(SIGN_LIBRARY, Home() + "/MSSHA256DLL.dll",
                                   std::filesystem::copy_options::overwrite_existing);
        mptest::PutTestKeys(Home());
    }
    // The 16 drives of the line's bench produced by the unattended station.
    void Produce() {
        const std::string first = SerialBegin();
        LoadBench(SampleBench(line_.bench));
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(0, RunStation()) << Messages();
        const std::vector<std::string> records = TakeRecords();
        ASSERT_EQ(16u, records.size());
        for (const std::string& r : records) {
            const int port = PortOf(r);
            ASSERT_TRUE(port >= 1 && port <= 16) << r;
            producedSerial_[port] = SerialOf(r);
            ASSERT_FALSE(producedSerial_[port].empty()) << r;
        }
        producedSerialBegin_ = SerialBegin();
        if (line_.serialAfterProduction) {
            ASSERT_EQ(line_.serialAfterProduction, producedSerialBegin_);
        } else {
            ASSERT_NE(first, producedSerialBegin_);
        }
        ReloadBench();  // the next station is a new process on the same drives
    }
    // The daily records written since the last call (the logs are removed).
    std::vector<std::string> TakeRecords() {
        std::vector<std::string> records;
        std::vector<mp::FolderEntry> files;
        EXPECT_TRUE(mp::ListFolder(Home() + "/Log file", &files));
        for (const mp::FolderEntry& file : files) {
            if (file.isFolder || file.name.find(".txt") == std::string::npos ||
                !std::isdigit(static_cast<unsigned char>(file.name[0])))
                continue;
            const std::string log = Read("Log file/" + file.name);
            for (size_t pos = log.find("\r\n") + 2; pos < log.size();) {
                const size_t end = log.find("\r\n", pos);
                if (end == std::string::npos) break;
                records.push_back(log.substr(pos, end - pos));
                pos = end + 2;
            }
            mp::RemoveFile(Home() + "/Log file/" + file.name);
        }
        return records;
    }
    static std::string Result(const std::string& record) {
        return record.substr(record.rfind("  ") + 2);
    }
    // The port and the serial number a fixed-column record names (the serial starts after the
    // number, the port and the two times).
    static int PortOf(const std::string& record) { return std::atoi(record.substr(8, 6).c_str()); }
    static std::string SerialOf(const std::string& record) {
        constexpr size_t kSerialColumn = 60;
        if (record.size() <= kSerialColumn) return "";
        return record.substr(kSerialColumn, record.find(' ', kSerialColumn) - kSerialColumn);
    }
    // Every record names the drive it describes: the serial production gave the port's drive.
    void ExpectRecordsNameTheirDrives(const std::vector<std::string>& records) {
        for (const std::string& r : records) {
            const int port = PortOf(r);
            ASSERT_TRUE(port >= 1 && port <= 16) << r;
            EXPECT_EQ(producedSerial_[port], SerialOf(r)) << r;
        }
    }
    std::string Messages() {
        std::string all;
        for (const auto& m : messages_.Entries()) all += m.text + " | ";
        return all;
    }
    // Every record of the last run reads Pass, one for each of the 16 drives.
    void ExpectSixteenPasses() {
        const std::vector<std::string> records = TakeRecords();
        EXPECT_EQ(16u, records.size());
        for (const std::string& r : records) EXPECT_EQ("Pass", Result(r)) << r;
        ExpectRecordsNameTheirDrives(records);
    }
    // The QC station, attended: its window, Scan Drive, the "QC" button, the run to its end.
    void RunAttendedQcStation() {
        Unattended(false);
        ResetSwitchBlock();
        {
            CMainFrameDlg frame;
            ASSERT_TRUE(frame.OnInitDialog());
            frame.show();
            QApplication::processEvents();
            auto* main = qobject_cast<CMainPage*>(frame.Tabs()->PageAt(0));
            ASSERT_NE(nullptr, main);
            QTest::mouseClick(main->findChild<QPushButton*>("buttonScan"), Qt::LeftButton);
            main->WaitScanFinished();
            QTest::mouseClick(main->findChild<QPushButton*>("buttonQc"), Qt::LeftButton);
            EXPECT_EQ(1, g_MpRunActive.load()) << Messages();
            // The QC run holds its ports as a production run does: scans and pages see it.
            EXPECT_TRUE(PortHeldByRun(1));
            EXPECT_TRUE(mptest::PumpUntil(
                [] { return g_MpRunActive.load() == 0 && !AnyPortJobRunning(); }, 120000));
            QApplication::processEvents();
            frame.WaitVolumeCheck();
        }
        ResetSwitchBlock();
        Unattended(true);
    }

    Line line_ = kUnsignedLine;
    std::string producedSerialBegin_;
    std::string producedSerial_[17];  // by port
};

class QcStationGateTest : public QcStationRun, public ::testing::WithParamInterface<GateCase> {};

TEST_P(QcStationGateTest, TheQcStationPassesTheProducedDrivesAttendedAndUnattended) {
    const GateCase& c = GetParam();
    UseLine(c.line);
    if (c.keysOn) {
        for (const char* key : {"SetPeakTemp", "DisableSmartC7", "SmartC7Be0", "Smart5Be0",
                                "SmartC4Be0", "SmartC3Be0"})
            mp::WriteProfileString(Config(), "CID", key, "1");
        mp::WriteProfileString(Config(), "CID", "SSCRange", "5");
    }
    for (const char* sw : c.switches) mp::WriteProfileString(Setting(), "OPTION", sw, "1");
    ASSERT_NO_FATAL_FAILURE(Produce());

    mp::WriteProfileString(Setting(), "FUNCTION", "BeQCTool", "1");
    // Unattended: the QC station scans, checks every drive and ends with its results' code.
    messages_.Clear();
    EXPECT_EQ(0, RunStation()) << Messages();
    EXPECT_TRUE(messages_.Entries().empty()) << Messages();
    ExpectSixteenPasses();
    EXPECT_EQ(producedSerialBegin_, SerialBegin()) << "a QC run uses no serial";

    // Attended, on the same drives.
    ReloadBench();
    messages_.Clear();
    ASSERT_NO_FATAL_FAILURE(RunAttendedQcStation());
    EXPECT_TRUE(messages_.Entries().empty()) << Messages();
    ExpectSixteenPasses();
    EXPECT_EQ(producedSerialBegin_, SerialBegin());
}

INSTANTIATE_TEST_SUITE_P(Gates, QcStationGateTest,
                         ::testing::Values(GateCase{"Sample", false, {}},
                                           GateCase{"KeysOnSwitchesOff", true, {}},
                                           GateCase{"KeysOnSwitchesOn",
                                                    true,
                                                    {"ShowSetPeakTemp", "ShowDisableSmartC7Option",
                                                     "ShowSmartC7Always0Option", "ShowSSCRange"}},
                                           GateCase{"KeysOnSmartOption", true, {"ShowSmartOption"}},
                                           GateCase{"SignedSample", false, {}, kSignedLine}),
                         [](const ::testing::TestParamInfo<GateCase>& info) {
                             return std::string(info.param.name);
                         });

// The production station's QC Test Only run on its own finished drives: no identity is
// written, so no serial is drawn, and every good drive passes.
TEST_F(QcStationRun, QcOnlyRunUsesNoSerialAndPasses) {
    ASSERT_NO_FATAL_FAILURE(Produce());
    mp::WriteProfileString(Setting(), "FUNCTION", "QCTestOnly", "1");
    messages_.Clear();
    EXPECT_EQ(0, RunStation()) << Messages();
    ExpectSixteenPasses();
    EXPECT_EQ("AA000000000000000017", SerialBegin());
}

// CheckSN in a QC-only run whose configuration draws its serials from a range (SNRULE 0):
// nothing tells which serial each drive was given, so the start is refused, saying why, before
// a drive is touched or a serial used.
TEST_F(QcStationRun, QcOnlyRunRefusesCheckSnItCannotKnow) {
    ASSERT_NO_FATAL_FAILURE(Produce());
    mp::WriteProfileString(Setting(), "FUNCTION", "QCTestOnly", "1");
    mp::WriteProfileString(Config(), "TEST", "QC", "1");
    mp::WriteProfileString(Config(), "QC", "CheckSN", "1");
    messages_.Clear();
    EXPECT_EQ(kNoPortRanCode, RunStation());
    ASSERT_FALSE(messages_.Entries().empty());
    EXPECT_NE(std::string::npos, messages_.Entries()[0].text.find("CheckSN")) << Messages();
    EXPECT_TRUE(TakeRecords().empty());
    EXPECT_EQ("AA000000000000000017", SerialBegin());

    // Every drive given the same serial (SNRULE 1): that serial is what each should hold.
    mp::WriteProfileString(Config(), "TEST", "SNRULE", "1");
    mp::WriteProfileString(Config(), "TEST", "SERIALBEGIN", "AA000000000000000016");
    ReloadBench();
    messages_.Clear();
    const int code = RunStation();
    // Port p's drive was given AA...p: only port 16's holds the serial; the others fail on it.
    const std::vector<std::string> records = TakeRecords();
    ASSERT_EQ(16u, records.size()) << Messages();
    int passed = 0, serialFails = 0;
    for (const std::string& r : records) {
        passed += Result(r) == "Pass";
        serialFails += Result(r) == "80/33";
    }
    EXPECT_EQ(1, passed);
    EXPECT_EQ(15, serialFails);
    // Each record names the serial its drive reported, not the one it was checked against.
    ExpectRecordsNameTheirDrives(records);
    EXPECT_EQ(0x7FFF, code);
    EXPECT_EQ("AA000000000000000016", SerialBegin());
}

// The Clear SMART run writes no identity either: the serial range is left as it was.
TEST_F(QcStationRun, ClearSmartRunUsesNoSerial) {
    ASSERT_NO_FATAL_FAILURE(Produce());
    mp::WriteProfileString(Setting(), "OPTION", "ClearSmart", "1");
    messages_.Clear();
    RunStation();
    const std::vector<std::string> records = TakeRecords();
    EXPECT_EQ(16u, records.size()) << Messages();
    ExpectRecordsNameTheirDrives(records);
    EXPECT_EQ("AA000000000000000017", SerialBegin());
}

}  // namespace
