// The start of a run on the sample station: the refusals in their order, the images of the
// run, and the jobs built for each identity source with the half-second stagger.
#include "app/run_start.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/page_globals.h"
#include "config/config_globals.h"
#include "config/parameter_page.h"
#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "device/drive_use.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "platform/profile.h"
#include "support/bench_fixture.h"
#include "support/idle_automation_page.h"
#include "support/station_fixture.h"

namespace {

class FakePage : public RunStartPage {
public:
    std::string selected = "SSD256_25inch";
    std::map<int, unsigned> timers;
    std::map<int, std::string> status, serialCell;
    std::string spend;
    int autoTest = 0;

    std::string SelectedConfigName() override { return selected; }
    std::string ApplyConfigSelection() override {
        snprintf(g_ConfigName, sizeof g_ConfigName, "%s", selected.c_str());
        // What the Parameter page does when the list selects a configuration.
        CParameterPage* param = g_ParameterPage;
        param->LoadFlashInfoFromConfig((selected + ".ini").c_str());
        const std::string path = param->m_ConfigPath;
        param->BuildFilePaths();
        param->m_ConfigPath = path;
        param->LoadConfig();
        return path;
    }
    void StartTimer(int id, unsigned ms) override { timers[id] = ms; }
    void StopTimer(int id) override { timers.erase(id); }
    void ShowSpendText(const std::string& text) override { spend = text; }
    void HideLogModified() override {}
    void FocusPorts() override {}
    std::string PortCellText(int port, int column) override {
        return column == COL_SERIAL ? serialCell[port] : status[port];
    }
    void SetPortStatus(int port, int, const std::string& text) override { status[port] = text; }
    void SetRunButtons(int on) override { autoTest = on; }
};

// What the run's workers and its run-done poll do at its end: every job that runs ends, and
// the run's end is read.
void EndRun() {
    for (int p = 1; p <= 16; ++p)
        if (g_PortJob[p].state == JOB_RUNNING) g_PortJob[p].state = JOB_DONE;
    RunEnded();
}

class RunStartTest : public mptest::StationTest {
public:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        CopySampleStation();
        param_ = std::make_unique<CParameterPage>(true);
        for (int p = 0; p <= 16; ++p) HubConnect[p] = 0;
        for (int p : {1, 2, 3}) HubConnect[p] = 1;
        SetPortWorkerStart([this](PortJob* job) {
            started_.push_back({job->port, mp::TickMs(), job->serial, job->wwn, job->psid});
            job->state = JOB_RUNNING;
            return 1;
        });
    }
    void TearDown() override {
        SetPortWorkerStart(nullptr);
        g_MpRunActive = 0;
        g_BarCodeReady = 0;
        for (int p = 0; p <= 16; ++p) HubConnect[p] = 0;
        param_.reset();
        ResetSwitchBlock();
        StationTest::TearDown();
    }
    std::string Cfg(const char* name = "SSD256_25inch") {
        return Home() + "/Config/" + name + ".ini";
    }
    void SetKey(const char* section, const char* key, const std::string& value,
                const char* name = "SSD256_25inch") {
        WritePrivateProfileString(section, key, value.c_str(), Cfg(name).c_str());
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const auto& e : messages_.Entries()) out.push_back(e.text);
        return out;
    }
    struct Started {
        int port;
        uint64_t at;
        std::string serial, wwn, psid;
    };
    std::unique_ptr<CParameterPage> param_;
    std::vector<Started> started_;
    FakePage page_;
};

// A start that reaches the page while the station closes (a host's start queued behind a box)
// begins nothing: no check and no box (this configuration's would say its SNLEN), no drive, no
// serial.
TEST_F(RunStartTest, AStartWhileTheStationClosesBeginsNothing) {
    SetKey("TEST", "SNLEN", "-5");
    const std::string first = mp::ProfileString(Cfg(), "TEST", "SERIALBEGIN");
    mp::SetStationClosing(true);
    RunStart run(&page_);
    run.OnButtonStart();
    run.WaitForStarts();
    mp::SetStationClosing(false);
    EXPECT_EQ(Texts(), std::vector<std::string>{});
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(g_MpRunActive, 0);
    EXPECT_EQ(first, mp::ProfileString(Cfg(), "TEST", "SERIALBEGIN"));
}

TEST_F(RunStartTest, NormalStartBuildsImagesAndStaggersOneWorkerPerDrive) {
    SetKey("TEST", "SERIALBEGIN", "AA000000000000000009");
    RunStart run(&page_);
    run.OnButtonStart();
    run.WaitForStarts();
    ASSERT_EQ(Texts(), std::vector<std::string>{});
    EXPECT_EQ(g_MpRunActive, 1);
    ASSERT_EQ(started_.size(), 3u);
    EXPECT_EQ(started_[0].serial, "AA000000000000000009");
    EXPECT_EQ(started_[1].serial, "AA000000000000000010");
    EXPECT_EQ(started_[2].serial, "AA000000000000000011");
    EXPECT_EQ(mp::ProfileString(Cfg(), "TEST", "SERIALBEGIN"), "AA000000000000000012");
    EXPECT_EQ(started_[1].at - started_[0].at, 500u);
    EXPECT_EQ(started_[2].at - started_[1].at, 500u);
    EXPECT_EQ(page_.timers[kTimerRunTimeout], 600u * 1000 + 2000);
    EXPECT_EQ(page_.timers[kTimerRunDonePoll], 500u);
    EXPECT_EQ(page_.timers[kTimerElapsed], 1000u);
    EXPECT_EQ(std::string(g_PortJob[1].model), "SATA SSD 256GB");
    EXPECT_EQ(g_PortJob[4].state, JOB_IDLE);  // no drive

    // The images of the run are the files of "\CSS\" at their own sizes.
    const ImageSlot isp = run.Images().Slot(SLOT_ISP);
    ASSERT_EQ(isp.loaded, 1);
    EXPECT_EQ(static_cast<size_t>(isp.size), Read("CSS/ISP4810.bin").size());
    // A worker that took a slot keeps its bytes when the table is freed.
    run.Images().Free();
    EXPECT_EQ(run.Images().Loaded(SLOT_ISP), 0);
    EXPECT_EQ(isp.buffer->size(), static_cast<size_t>(isp.size));

    // A second start while the run is active is refused.
    run.OnButtonStart();
    run.WaitForStarts();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Thread is running"});
}

TEST_F(RunStartTest, RefusalsShowTheirMessageAndStartNothing) {
    struct Case {
        const char* name;
        std::function<void(RunStartTest*)> setup;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no configuration", [](RunStartTest* t) { t->page_.selected = ""; },
         "Please selected one List No. First"},
        {"WWN list", [](RunStartTest* t) { t->SetKey("CID", "WWN16", "1"); },
         "Please Check the WWN.ini file!"},
        {"bar code", [](RunStartTest*) { g_ENABLEBARCODE = 1; },
         "Please Check the Barcode SN whether is inputted !"},
        {"bar code WWN", [](RunStartTest*) { g_ENABLEBARCODEWWN = 1; },
         "Please Check the Barcode SN/WWN whether is inputted !"},
        {"AES/Opal", [](RunStartTest*) { g_ShowBarcodePSID = 1; },
         "Please check AES/Opal option in parameter page because you turn on "
         "ShowBarcodePSIDMSID/ShowBarcodePSID!"},
        {"PSID length",
         [](RunStartTest* t) {
             t->SetKey("CID", "AES", "1");
             t->SetKey("CID", "TCG", "1");
             t->SetKey("CID", "PSID", "SHORT");
         },
         "Please check PSID length whether is 32!!\n"},
        {"MSID length",
         [](RunStartTest* t) {
             t->SetKey("CID", "AES", "1");
             t->SetKey("CID", "TCG", "1");
             t->SetKey("CID", "PSID", std::string(32, 'P'));
             t->SetKey("CID", "MSID", "M");
         },
         "Please check MSID length whether is 16 or 32!!\n"},
        {"serial range",
         [](RunStartTest* t) { t->SetKey("TEST", "SERIALBEGIN", "AA999999999999999999"); },
         "Caution! Current serial number is same as end serial number!  "},
        // A random serial of 21 characters: refused at Start, before any port, by the serial
        // length the Parameter page offers.
        {"random serial too long",
         [](RunStartTest* t) {
             t->SetKey("TEST", "SNRULE", "3");
             t->SetKey("TEST", "SNLEN", "11");
         },
         "Please Check [TEST] SNLEN Value(Only support 0 ~ 10) !!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopySampleStation();
        ResetSwitchBlock();
        page_ = FakePage{};
        messages_.Clear();
        started_.clear();
        c.setup(this);
        RunStart run(&page_);
        run.OnButtonStart();
        run.WaitForStarts();
        ASSERT_FALSE(messages_.Entries().empty());
        EXPECT_EQ(messages_.Entries().back().text, c.message);
        EXPECT_TRUE(started_.empty());
        // A start that stopped at its first port has no worker: its first run-done poll
        // ends it.
        if (page_.timers.count(kTimerRunDonePoll)) EndRun();
        EXPECT_EQ(g_MpRunActive, 0);
    }
}

// With the WWN list on, a start refused after its images are built leaves the configuration
// byte for byte; an accepted one writes the list's WWN to [CID] WWN16StrBackup before its first
// worker (whose report reads it there) and hands it to the run's checks.
TEST_F(RunStartTest, Wwn16BackupIsWrittenOnlyByAnAcceptedStart) {
    const std::string wwn = "500102030405060708090A0B0C0D0E0F";
    Put("WWN.ini", "[WWN]\r\nWWN16=50,01,02,03,04,05,06,07,08,09,0A,0B,0C,0D,0E,0F\r\n");
    SetKey("CID", "WWN16", "1");
    g_ENABLEBARCODE = 1;
    const std::string before = Read("Config/SSD256_25inch.ini");
    {
        RunStart run(&page_);
        run.OnButtonStart();
        run.WaitForStarts();
    }
    EXPECT_EQ(Texts(),
              std::vector<std::string>{"Please Check the Barcode SN whether is inputted !"});
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(before, Read("Config/SSD256_25inch.ini"));

    g_ENABLEBARCODE = 0;
    messages_.Clear();
    std::string backupAtFirstWorker;
    SetPortWorkerStart([&](PortJob* job) {
        if (backupAtFirstWorker.empty())
            backupAtFirstWorker = mp::ProfileString(Cfg(), "CID", "WWN16StrBackup", "(none)");
        job->state = JOB_RUNNING;
        return 1;
    });
    RunStart run(&page_);
    run.OnButtonStart();
    run.WaitForStarts();
    EXPECT_EQ(Texts(), std::vector<std::string>{});
    EXPECT_EQ(g_MpRunActive, 1);
    EXPECT_EQ(backupAtFirstWorker, wwn);
    EXPECT_EQ(std::string(run.Blocks().qc.cid.wwn16Backup, 32), wwn);
    EndRun();
}

TEST_F(RunStartTest, ImageLoadTakesEachFileWholeAndLeavesMissingOnesEmpty) {
    Put("CSS/Shim4810.bin", "shim");
    Put("CSS/MP4810.bin", "mp");
    Put("CSS/ISP4810.bin", "isp");
    Put("CSS/SelfTest4810.bin", "selftest");
    Put("File For Linux Tool/MP4810.bin", "old");
    RunImageTable images;
    images.LoadCssImages(1);
    EXPECT_EQ(images.Slot(SLOT_ISP).size, 8);  // the self-test image for ISP type 1
    EXPECT_EQ(images.Loaded(SLOT_SPI), 0);     // only with ShowDownloadSPI
    EXPECT_EQ(Read("File For Linux Tool/MP4810.bin"), "mp");
    std::remove((Home() + "/CSS/Shim4810.bin").c_str());
    images.LoadCssImages(0);
    EXPECT_EQ(images.Loaded(SLOT_SHIM), 0);
    EXPECT_EQ(images.Slot(SLOT_ISP).size, 3);
}

TEST_F(RunStartTest, FirmwareTagMustSuitTheFlashMaker) {
    const auto withTag = [&](const char* tag) {
        std::string isp(2048, '\0');
        memcpy(&isp[1200], tag, strlen(tag));
        Put("CSS/ISP4810.bin", isp);
    };
    struct Case {
        const char* tag;
        uint8_t maker;
        int ok;
        const char* message;
    };
    const Case cases[] = {
        {"IMTLC", 0x2C, 1, nullptr},
        {"IMTLC", 0xEC, 0, "This package just support IM flash"},
        {"NonIMTLC", 0x89, 0, "This package just support Non-IM flash"},
        {"NonIMTLC", 0x98, 1, nullptr},
        {"3DTLCRay", 0x98, 0, "This package just support IM flash"},
        {"OTHER", 0x98, 0, "Not support this FW Tag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        messages_.Clear();
        withTag(c.tag);
        EXPECT_EQ(CheckIspFirmwareTag(c.maker), c.ok);
        if (c.message) {
            ASSERT_EQ(messages_.Entries().size(), 1u);
            EXPECT_EQ(messages_.Entries().back().text, c.message);
        }
    }
    // A signed run composes no CSS images: the tag is the delivered ISP piece's (the sample's
    // is for non-IM flash), whatever "\CSS\" holds.
    withTag("IMTLC");
    g_Fennix = 1;
    messages_.Clear();
    EXPECT_EQ(CheckIspFirmwareTag(0x98), 1);
    EXPECT_EQ(CheckIspFirmwareTag(0x2C), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"This package just support Non-IM flash"});
}

TEST_F(RunStartTest, IdentitySourcesFillTheJobs) {
    RunStart run(&page_);
    // Bar code: serials and WWNs from the dialog's hand-over buffers; right-aligned serials.
    g_ENABLEBARCODEWWN = 1;
    g_SNALIGNRIGHT = 1;
    g_BarCodeReady = 1;
    for (int i = 0; i < 3; ++i) {
        snprintf(g_BarcodeSN[i], sizeof g_BarcodeSN[i], "SN%d", i + 10);
        snprintf(g_BarcodeWWN[i], sizeof g_BarcodeWWN[i], "5000000000000%03d", i);
    }
    run.OnButtonStart();
    run.WaitForStarts();
    ASSERT_EQ(Texts(), std::vector<std::string>{});
    ASSERT_EQ(started_.size(), 3u);
    EXPECT_EQ(started_[0].serial, std::string(16, ' ') + "SN10");
    EXPECT_EQ(started_[2].wwn, "5000000000000002");
    EXPECT_EQ(g_PortJob[2].wwnFromBarcode, 1);
    EXPECT_EQ(g_BarCodeReady, 0);

    // Serial-number indicator: "DEFAULT" ports are skipped, the others take its serial,
    // model and WWN.
    ResetSwitchBlock();
    EndRun();
    started_.clear();
    const std::string setting = Home() + "/RAR_UD/Setting.set";
    WritePrivateProfileString("SNINDICATOR", "PHYSICALDRIVE1_SN", "IND1", setting.c_str());
    WritePrivateProfileString("SNINDICATOR", "PHYSICALDRIVE1_MD", "MODEL1", setting.c_str());
    WritePrivateProfileString("SNINDICATOR", "PHYSICALDRIVE1_WWN", "ABCD", setting.c_str());
    g_ENSNINDICATOR = 1;
    run.OnButtonStart();
    run.WaitForStarts();
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_EQ(started_[0].serial, "IND1" + std::string(16, ' '));
    EXPECT_EQ(std::string(g_PortJob[1].model), "MODEL1" + std::string(34, ' '));
    EXPECT_EQ(g_PortJob[1].modelGiven, 1);
    EXPECT_EQ(g_PortJob[1].wwnFromIndicator, 1);
    EXPECT_EQ(page_.status[2], "Skip Case!");
    EXPECT_EQ(g_PortJob[2].state, JOB_DONE);
}

TEST_F(RunStartTest, PsidFileHandsOutEachPsidOnceAndRunsOut) {
    g_EnableLoadPSID = 1;
    SetKey("CID", "EnLoadPSIDFile", "1");
    Put("psid.txt", std::string(32, 'A') + "\r\n\r\n" + std::string(40, 'B') + "\n");
    RunStart run(&page_);
    run.OnButtonStart();
    run.WaitForStarts();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Can't find valid PSID string"});
    ASSERT_EQ(started_.size(), 2u);
    EXPECT_EQ(started_[0].psid, std::string(32, 'A'));
    EXPECT_EQ(started_[1].psid, std::string(32, 'B'));
    EXPECT_EQ(Read("psid.txt"), "");
    // The two drives started still run: the run is under way until they have ended.
    EXPECT_EQ(g_MpRunActive, 1);
    // A PSID whose drive failed before it was written goes back to the file.
    EXPECT_EQ(run.Psids().Return(std::string(32, 'B').c_str()), 1);
    EXPECT_EQ(Read("psid.txt"), std::string(32, 'B') + "\n");
}

// A QC run downloads nothing: it starts with no image built, and with no overall time-out.
TEST_F(RunStartTest, QcStartNeedsNoImagesAndHasNoOverallTimeout) {
    RunStart run(&page_);
    run.StartQcRun();  // nothing built
    run.WaitForStarts();
    EXPECT_EQ(Texts(), std::vector<std::string>{});
    EXPECT_EQ(started_.size(), 3u);
    EXPECT_EQ(page_.timers.count(kTimerElapsed), 1u);
    EXPECT_EQ(page_.timers.count(kTimerRunTimeout), 0u);
    EXPECT_EQ(g_MpRunActive, 1);
}

// The run owns its ports until its last worker has ended, not only while Start runs: after
// Start has returned, an action on a port whose worker still runs is refused, and the port is
// free once that worker has ended.
TEST_F(RunStartTest, ARunHoldsItsPortsUntilItsLastWorkerHasEnded) {
    RunStart run(&page_);
    run.OnButtonStart();
    run.WaitForStarts();
    ASSERT_EQ(started_.size(), 3u);
    g_MpRunActive = 0;  // what the actions that ask only the drive table see
    DriveActionHold action;
    std::string who;
    EXPECT_FALSE(action.TryHoldPort(2, "a result page", &who));
    EXPECT_EQ(who, kProductionRunHolder);
    for (int p : {1, 3}) g_PortJob[p].state = JOB_DONE;
    ReleaseRunPortsWhenDone();  // what each worker does as it ends
    EXPECT_FALSE(action.TryHoldPort(2, "a result page")) << "port 2's worker still runs";
    g_PortJob[2].state = JOB_DONE;
    ReleaseRunPortsWhenDone();
    // The results are recorded but not yet reported: the run ends with its run-done poll.
    EXPECT_FALSE(action.TryHoldPort(2, "a result page")) << "the run has not ended yet";
    RunEnded();
    EXPECT_TRUE(action.TryHoldPort(2, "a result page"));
    EXPECT_FALSE(AnyDriveRunHeld());
}

// The host's "@TIME_OUT+" ends the run at once, while its workers are still stopping: the run
// keeps its ports until the last of them has ended.
TEST_F(RunStartTest, AHostTimeOutKeepsThePortsOfWorkersStillStopping) {
    RunStart run(&page_);
    run.OnButtonStart();
    run.WaitForStarts();
    ASSERT_EQ(started_.size(), 3u);
    g_PortJob[1].state = JOB_DONE;
    ReleaseRunPortsWhenDone();
    mptest::IdleAutomationPage host;
    AutomationDispatch dispatch(&host);
    dispatch.OnNetAutohandler("@TIME_OUT+", "@TIME_OUT+");
    DriveActionHold action;
    EXPECT_FALSE(action.TryHoldPort(2, "a result page")) << "port 2's worker still stops";
    g_PortJob[2].state = JOB_DONE;
    ReleaseRunPortsWhenDone();
    EXPECT_FALSE(action.TryHoldPort(3, "a result page")) << "port 3's worker still stops";
    g_PortJob[3].state = JOB_DONE;
    ReleaseRunPortsWhenDone();
    EXPECT_TRUE(action.TryHoldPort(2, "a result page"));
    EXPECT_FALSE(AnyDriveRunHeld());
}

// The auto-test loop starts each drive as it arrives: its run holds all 16 ports from Start,
// those without a drive too, until the loop stops.
TEST_F(RunStartTest, AnAutoTestRunHoldsEveryPortUntilItStops) {
    g_ENABLEAUTOTEST = 1;
    RunStart run(&page_);
    run.OnButtonStart();
    ASSERT_EQ(Texts(), std::vector<std::string>{});
    ASSERT_EQ(page_.autoTest, 1);
    DriveActionHold action;
    std::string who;
    for (int p : {1, 5, 16}) {
        EXPECT_FALSE(action.TryHoldPort(p, "a result page", &who)) << p;
        EXPECT_EQ(who, kProductionRunHolder) << p;
    }
    run.OnButtonStart();  // STOP
    EXPECT_EQ(page_.autoTest, 0);
    EXPECT_TRUE(action.TryHoldPort(5, "a result page"));
}

TEST_F(RunStartTest, WithoutAWorkerNoPortPretendsToHaveRun) {
    SetPortWorkerStart(nullptr);
    RunStart run(&page_);
    run.OnButtonStart();
    run.WaitForStarts();
    for (int p : {1, 2, 3}) {
        EXPECT_EQ(g_PortJob[p].state, JOB_DONE);
        EXPECT_EQ(g_PortJob[p].result, 0);
    }
}

// With both format settings on, every port's drive without a letter gets a free one from K
// on before its worker starts; a drive with a letter keeps it. Off, no letter is handed out.
class RunStartFormatTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        CopySampleStation();
        param_ = std::make_unique<CParameterPage>(true);
        SetPortWorkerStart([](PortJob* job) {
            job->state = JOB_RUNNING;
            return 1;
        });
        // Drive 1 carries volume K; drives 2 and 3 are blank disks without a letter.
        LoadBench(
            "[DRIVE1]\r\nATTACH=DIRECT\r\nLETTER=K\r\n[DRIVE2]\r\nATTACH=DIRECT\r\n"
            "REMOVABLE=0\r\n[DRIVE3]\r\nATTACH=DIRECT\r\nREMOVABLE=0\r\n");
        RebuildDriveLetterTables();
        for (int p = 1; p <= 3; ++p) {
            const int d = bench_->NumberOfDrive(p);
            disk_[p] = d;
            HubConnect[p] = 1;
            g_PortDiskNumber[p] = d;
            g_PortDriveId[p] = g_DiskLetter[d] >= 'C' ? g_DiskLetter[d] : static_cast<uint8_t>(d);
        }
    }
    void TearDown() override {
        SetPortWorkerStart(nullptr);
        g_MpRunActive = 0;
        for (int p = 0; p <= 16; ++p) HubConnect[p] = 0;
        param_.reset();
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    void Format(const char* on) {
        const std::string settings = Home() + "/RAR_UD/Setting.set";
        WritePrivateProfileString("FUNCTION", "ENABLEFORMAT", on, settings.c_str());
        WritePrivateProfileString("OPTION", "FormatDisk", "1", settings.c_str());
    }
    std::unique_ptr<CParameterPage> param_;
    FakePage page_;
    int disk_[4] = {};
};

TEST_F(RunStartFormatTest, DrivesWithoutALetterGetAFreeOneBeforeTheirWorkerStarts) {
    ASSERT_EQ('K', g_DiskLetter[disk_[1]]);
    Format("0");  // only one of the two settings
    RunStart off(&page_);
    off.OnButtonStart();
    off.WaitForStarts();
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(0, g_NewDiskLetter[disk_[p]]) << p;
    EndRun();

    Format("1");
    RunStart on(&page_);
    on.OnButtonStart();
    on.WaitForStarts();
    EXPECT_TRUE(messages_.Entries().empty());
    EXPECT_EQ(g_MpRunActive, 1);
    EXPECT_EQ('K', g_NewDiskLetter[disk_[1]]);
    EXPECT_EQ('L', g_NewDiskLetter[disk_[2]]);
    EXPECT_EQ('M', g_NewDiskLetter[disk_[3]]);
}

}  // namespace
