// The whole MP run of the older engine on sixteen blank drives in ROM code, all at once: the
// pretest and its check, the MPISP, the ID table, the CID, the ISP download, the reset, the disk
// size, the ID-table check and copy-compare, with the real port list behind the sink.
#include <gtest/gtest.h>

#include <QColor>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/test_report.h"
#include "controls/color_list_ctrl.h"
#include "controls/ui_bridge_qt.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/run_globals.h"
#include "legacy/legacy_copy_compare.h"
#include "legacy/legacy_device_initial.h"
#include "legacy/legacy_device_test.h"
#include "legacy/legacy_engine.h"
#include "legacy/ui/legacy_port_list.h"
#include "sim/firmware_pieces.h"
#include "support/bench_fixture.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"

namespace {

constexpr int kPorts = 16;
constexpr uint8_t kFlashId[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};

// Each test calls LoadDrives, then StartEngines, then pumps until AllDone. The engines belong to
// the fixture and not to the test body, so TearDown also closes their handles and frees their
// buffers when an ASSERT ends a test early.
class LegacyMpPretestBenchTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        CopySampleStation();
        Put("RAR_UD/Setting.set", "[WWNRULE]\nWWNPrefixSerial9=5abcdef\n");
        // T is the ConfigName that StartEngines gives each job, so this file and the one under CID
        // have to keep that name.
        Put("Config/T.ini", "[TEST]\nFLASHNAME=TEST FLASH\n[CID]\nSDR_DRVSetting1_TY6395=1\n");
        Put("CID/T.ini", "[CID]\nEnableNCQ=1\nWWN=1\n");
        // An empty file is enough to make the log folder exist.
        Put("Log file/.keep", "");
        memcpy(columns_, g_ListColumnIndex, sizeof(columns_));
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        memcpy(g_SideFlashId, kFlashId, 6);
        g_AttachKind = ATTACH_TESTER_BOARD;
        g_TesterFeatureFlag = 1;
        // A fixed seed makes the copy-compare data the same in each run. TearDown sets it back to
        // 0 for the tests that follow.
        SetLegacyCopyCompareSeed(11);
    }
    void TearDown() override {
        for (auto& t : engines_) {
            // The handle and the buffers are reached through the engine's Job, so both are
            // released before the engines are cleared.
            CloseDriveHandle(t->Job.DeviceHandle);
            t->FreeBuffers();
        }
        engines_.clear();
        SetLegacyCopyCompareSeed(0);
        memcpy(g_ListColumnIndex, columns_, sizeof(columns_));
        memset(g_SideFlashId, 0, 6);
        g_AttachKind = 0;
        g_TesterFeatureFlag = 0;
        for (int p = 1; p <= kPorts; ++p) g_PortDriveId[p] = 0;
        BenchTest::TearDown();
    }
    // The fixed part has 14 characters and the number six, so the serial fills the 20-byte ATA
    // field without padding: port 1 ends in 100001, port 16 in 100016.
    static std::string Serial(int port) { return "MPS00000000000" + std::to_string(100000 + port); }

    // Sixteen blank drives on the test board's ports; extra keys go into the named ports'
    // sections.
    void LoadDrives(const std::map<int, std::string>& extra) {
        std::string bench;
        for (int p = 1; p <= kPorts; ++p) {
            const char letter = static_cast<char>('D' + p - 1);
            const auto it = extra.find(p);
            // Extra keys go in right after the section header and must end with a line break, or
            // ATTACH=BOARD would run into the last value. There is no STAGE key, unlike in a bench
            // of drives already in ISP, so reaching stage 2 is the work of the run itself.
            bench += "[DRIVE" + std::to_string(p) + "]\n" + (it != extra.end() ? it->second : "") +
                     "ATTACH=BOARD\nPORT=" + std::to_string(p) + "\nLETTER=" + letter +
                     "\nSIGNATURE=TY6395A1\nCAPACITY=1048576\nFLASHID=98 3C 98 B3 76 F2\n"
                     "LEGACYPARAMFLAG=0\nLEGACYPRETESTMS=3000\n";
            g_PortDriveId[p] = static_cast<uint8_t>(letter);
        }
        // The drives have to be on the bench before StartEngines opens them by port.
        LoadBench(bench);
    }

    // One engine per port, set up as the production page sets it up, plus the pretest image
    // (which no set-up of the station loads).
    void StartEngines(mp::PortListSink* sink) {
        const std::vector<uint8_t> mpisp = mpsim::MakeLegacyMpispImage();
        const std::vector<uint8_t> isp = mpsim::MakeLegacyIspImage();
        // This vector ends with the function while the engines are still running, which is why
        // each engine gets a heap copy of the image below.
        const std::vector<uint8_t> pretest = mpsim::MakeLegacyPretestImage(0x11000);
        for (int p = 1; p <= kPorts; ++p) {
            TY6395Job job;
            // Each engine gets a handle of its own, kept in its Job until TearDown closes it.
            ASSERT_EQ(1, OpenPortDrive(p, &job.DeviceHandle, 0));
            job.MPISPImage = const_cast<uint8_t*>(mpisp.data());
            job.MPISPImageSize = static_cast<int>(mpisp.size());
            job.ISPImage = const_cast<uint8_t*>(isp.data());
            job.ISPImageSize = static_cast<int>(isp.size());
            job.DoPretest = job.DoIDTable = job.DoWriteCID = job.DoCopyCompare = 1;
            job.WWNRuleSerial9 = 1;
            strcpy(job.ConfigName, "T");
            strcpy(job.ModelName, "TYX MP MODEL");
            strcpy(job.FirmwareVersion, "FW9");
            strcpy(job.VendorSpecific, "LINE 6");
            strcpy(job.SerialNumber, Serial(p).c_str());
            legacytest::SmallCopyCompare(&job);
            auto t = std::make_unique<TY6395Test>();
            ASSERT_EQ(1, t->InitialWithPipes(job, p));
            // Set on the engine's Job after InitialWithPipes, together with its size and before
            // Begin, so the pretest finds both in place.
            t->Job.PretestBuffer = new uint8_t[pretest.size()];
            memcpy(t->Job.PretestBuffer, pretest.data(), pretest.size());
            t->Job.PretestBufferSize = static_cast<int>(pretest.size());
            t->Job.PortNumber = p;
            t->Job.PortList = sink;
            engines_.push_back(std::move(t));
        }
        // Begin is called once the last engine is set up, so a failed set-up stops the function
        // before any drive is being worked on.
        for (auto& t : engines_) ASSERT_EQ(1, t->Begin());
    }
    bool AllDone() const {
        // True for an empty vector as well, so it says something only after StartEngines.
        return std::all_of(engines_.begin(), engines_.end(),
                           [](const auto& t) { return t->Job.Done != 0; });
    }
    // The status texts the port's row showed, in order.
    std::vector<std::string> StatusTexts(const mp::RecordingPortListSink& list, int row) {
        std::vector<std::string> texts;
        // Recorded calls start with the kind, the row and the column, here 2 for Status. The blank
        // after the row keeps row 1 from matching row 11, and the one after the column is cut off
        // with the prefix: "text 2 2 Pretest" gives "Pretest" for row 2.
        const std::string prefix = "text " + std::to_string(row) + " 2 ";
        for (const auto& call : list.Calls())
            if (call.rfind(prefix, 0) == 0) texts.push_back(call.substr(prefix.size()));
        return texts;
    }

    int columns_[10];
    std::vector<std::unique_ptr<TY6395Test>> engines_;
};

TEST_F(LegacyMpPretestBenchTest, SixteenBlankDrivesPassTheWholeRun) {
    LoadDrives({});
    CColorListCtrl list(10);
    legacytest::FillSixteenPortList(&list, kPorts);
    PortListBridge bridge(&list, {});
    StartEngines(&bridge);
    // The limit of 240000 ms covers the complete run of the sixteen engines together, not one
    // drive.
    ASSERT_TRUE(mptest::PumpUntil([&] { return AllDone(); }, 240000))
        << "not every engine set Done";
    list.FlushPending();

    for (int p = 1; p <= kPorts; ++p) {
        SCOPED_TRACE(p);
        const TY6395Job& j = engines_[p - 1]->Job;
        const int row = p - 1;
        // The row's status text is printed on a mismatch, since it says more about the failing
        // step than the number does.
        EXPECT_EQ(0, j.ErrorCode) << list.item(row, COL_STATUS)->text().toStdString();
        // 0xF0 stands beside ErrorCode 0, so it marks a finished run. A failed pretest puts its
        // error code here instead.
        EXPECT_EQ(0xF0, g_PortErrorCode[row]);
        // Exactly one run: a pretest that was skipped or started twice would fail here even if the
        // drive passed in the end.
        EXPECT_EQ(1, Drive(p)->LegacyPretestRuns());
        EXPECT_EQ(2, Drive(p)->Stage()) << "the new ISP runs";
        const QString status = list.item(row, COL_STATUS)->text();
        // Just the start is compared, because the firmware details follow in the same cell.
        EXPECT_TRUE(status.startsWith("Pass    Firmware: ")) << status.toStdString();
        EXPECT_EQ(QColor(0, 0, 255), list.GetCellTextColor(row, COL_STATUS));
    }
    mptest::SaveScreenshot(list, "legacy_mp_pretest_sixteen_ports");
}

TEST_F(LegacyMpPretestBenchTest, StepsInOrderAndOnlyTheFailedPretestFails) {
    // Port 3's pretest halts in the write training on logical channel 1, CE 0 (physical CH 3
    // with channels 1 and 3 in use); port 12's DRAM compare fails.
    LoadDrives({{3, "LEGACYPRETESTRESULT=0F\nLEGACYPRETESTMAPS=0A 01\nLEGACYPRETESTDATA=01 00\n"},
                {12, "LEGACYPRETESTRESULT=02\n"}});
    // The recording sink keeps each call, so the order of the step texts can be checked
    // afterwards. The real list would show just the last text of each row.
    mp::RecordingPortListSink list;
    TestReportData before;
    {
        // The report is global and may hold results of earlier tests, so a copy is taken before
        // the engines start and the checks below compare differences. The inner block gives the
        // lock back before the engines run.
        std::lock_guard<std::mutex> hold(g_LogLock);
        before = g_TestReport;
    }
    StartEngines(&list);
    ASSERT_TRUE(mptest::PumpUntil([&] { return AllDone(); }, 240000))
        << "not every engine set Done";

    // These texts must appear in this order, but other texts may stand between them.
    const char* steps[] = {"Pretest",           "Pretest Finish",   "Check Pretest",
                           "Write ID Table",    "Write CID",        "Download ISP",
                           "Check ISP running", "Verify Disk Size", "Check ID Table",
                           "CopyCompare",       "Clean CopyCompare"};
    for (int p = 1; p <= kPorts; ++p) {
        SCOPED_TRACE(p);
        const TY6395Job& j = engines_[p - 1]->Job;
        const std::vector<std::string> texts = StatusTexts(list, p - 1);
        ASSERT_FALSE(texts.empty());
        // The two prepared failures are checked for their code and text, then leave the loop body
        // early, since they never reach the later steps.
        if (p == 3 || p == 12) {
            EXPECT_EQ(0x31, j.ErrorCode);
            EXPECT_EQ(0x31, g_PortErrorCode[p - 1]);
            EXPECT_EQ(0x22, j.ItemCode);
            // For port 3 the map byte 0x0A is binary 1010, so channels 1 and 3 are in use. Logical
            // channel 1, counted from 0, is the second of them, hence CH:3. The second data byte
            // 00 gives CE:0.
            EXPECT_EQ(p == 3 ? "Chk PreTest Fail(31) /0x0F,TrainADJWCmdQHalt,CH:3,CE:0"
                             : "Chk PreTest Fail(31) /0x02,DRAM Miss Compare!",
                      list.CellAt(p - 1, 2).text);
            EXPECT_EQ(10, list.CellAt(p - 1, 2).fg);
            // Stage 2 is reached when the written ISP runs, so a failed pretest must end the run
            // before the download.
            EXPECT_NE(2, Drive(p)->Stage()) << "no ISP was written";
            continue;
        }
        const std::string result = list.CellAt(p - 1, 2).text;
        EXPECT_EQ(0, j.ErrorCode) << result;
        EXPECT_EQ(0u, result.rfind("Pass    Firmware: ", 0)) << result;
        // Each search starts at the previous hit, so a step that was shown too early is not found.
        // A missing step leaves the position at the end, and the steps after it are reported as
        // well.
        auto at = texts.begin();
        for (const char* step : steps) {
            // Whole texts are compared, so "CopyCompare" does not match "Clean CopyCompare".
            at = std::find(at, texts.end(), step);
            EXPECT_NE(texts.end(), at) << step;
        }
    }
    // Every port counted once, the two failures under their code and port.
    std::lock_guard<std::mutex> hold(g_LogLock);
    // Index 0 counts passes, 1 failures and 2 the total: 14 + 2 = 16 ports.
    EXPECT_EQ(before.counts[0] + 14, g_TestReport.counts[0]);
    EXPECT_EQ(before.counts[1] + 2, g_TestReport.counts[1]);
    EXPECT_EQ(before.counts[2] + 16, g_TestReport.counts[2]);
    // The histogram is indexed by error code and then by the port number counted from 1, not by
    // the row.
    EXPECT_EQ(before.histogram[0x31][3] + 1, g_TestReport.histogram[0x31][3]);
    EXPECT_EQ(before.histogram[0x31][12] + 1, g_TestReport.histogram[0x31][12]);
}

}  // namespace
