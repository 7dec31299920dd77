// The QC Test check over a simulated 16-drive bench: one drive per item failing on its own,
// the CID location rules, the read failures, the refusals, and the rules of serial patterns
// and capacities.
#include "tools/qc_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/page_globals.h"
#include "app/run_settings.h"
#include "config/config_file.h"
#include "config/config_switches.h"
#include "config/image_patch.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/file_io.h"
#include "platform/ui_bridge.h"
#include "support/engine_harness.h"
#include "support/side_page_bench.h"
#include "support/stage_images.h"

namespace {

using Page = CQCTestPage;

// Every drive runs its ISP with the identity the setting file below expects; the CHANGE and
// identity keys make each of drives 2..9 fail one item and test the CID location on 10 and 16.
// A drive's own keys come first: the first of two equal keys counts.
std::string BenchDrive(int n, const std::string& keys) {
    // "AA" and 18 digits make 20 characters, plus the closing zero.
    char serial[21];
    snprintf(serial, sizeof serial, "AA%018d", n);
    return "[DRIVE" + std::to_string(n) + "]\n" + keys + "\nSTAGE=ISP\nMODEL=QC MODEL\n" +
           "FIRMWARE=V1.0\nCAPACITY=250069680\nBADBLOCKS=10\nSERIAL=" + serial + "\n";
}

std::string Bench() {
    // Drives 2 to 9 each break the item shown in the column of the same number. Drive 5 has 30 bad
    // blocks and 0x14 = 20 more in its parameters; 50 reaches the limit of 50 and fails. Drive 7
    // is one sector too large. Drive 8 has bit 8 of IDENTIFY word 76 clear (0x060E), which means
    // no NCQ.
    return BenchDrive(1, "") + BenchDrive(2, "\nMODEL=OTHER MODEL") +
           BenchDrive(3, "SERIAL=BA000000000000000003") + BenchDrive(4, "\nFIRMWARE=V2.0") +
           BenchDrive(5, "\nBADBLOCKS=30\nCHANGE1=PARAMETER 138 14") +
           BenchDrive(6, "\nCHANGE1=CID 386 08") + BenchDrive(7, "\nCAPACITY=250069681") +
           BenchDrive(8, "\nIDWORDS=76:060E") + BenchDrive(9, "\nCHANGE1=FLASHINFO 12 03") +
           // Neither CID bit: no CID read, so the Gen1 bit of the copies never counts.
           BenchDrive(10, "\nCHANGE1=FLASHINFO 9 83\nCHANGE2=CID 386 04") +
           BenchDrive(11, "\nSTAGE=ISP2") + BenchDrive(12, "") + BenchDrive(13, "") +
           BenchDrive(14, "") + BenchDrive(15, "") +
           // Bit 3 only: the CID block named at 566 (block 9 here, no copy) is read.
           BenchDrive(16, "\nCHANGE1=FLASHINFO 9 88\nCHANGE2=FLASHINFO 567 09\nCHANGE3=CID 386 04");
}

// All eight items are on. With DISKSIZETYPE 0 the capacity is an IDEMA index, and index 1 stands
// for 250069680 sectors, the size of the bench drives. SATASPEED 2 is matched by a Gen3 drive.
constexpr const char* kSetting =
    "[QCCHECK]\r\nITEM1=1\r\nITEM2=1\r\nITEM3=1\r\nITEM4=1\r\nITEM5=1\r\nITEM6=1\r\nITEM7=1\r\n"
    "ITEM8=1\r\n[QCCONFIG]\r\nMODELNAME=QC MODEL\r\nSN=AA##################\r\n"
    "FWVERSION=V1.0\r\nBADBLOCK=50\r\nSATASPEED=2\r\nDISKSIZETYPE=0\r\nCAPACITY=1\r\nNCQ=1\r\n"
    "DRAMSIZE=0\r\n";

class QcTestBench : public mptest::SidePageBenchTest {
protected:
    // Loads the bench, selects the setting and scans.
    void Prepare(const std::string& bench, const char* setting = kSetting) {
        // The order matters: the file must be in the folder before the list is filled, filling the
        // list sets selectedName, and the selection loads the settings. The scan comes last
        // because a check works on scanned ports.
        LoadBench(bench);
        if (setting) Put("QC/line.ini", setting);
        std::vector<std::string> names;
        page_.FillQcIniList(&names);
        page_.OnSelchangeComboIni(page_.selectedName);
        ASSERT_EQ(1, page_.OnButtonScanDrive({}, DefaultScanDeviceOps()));
    }
    // Row 0 holds the settings, so a port's row is its own number.
    std::string State(int port) { return list_.CellAt(port, Page::kStateColumn).text; }
    // The value columns whose background is red.
    std::string RedCells(int port) {
        // Joins the column numbers, so "5" means that only column 5 is red and an empty text that
        // none is.
        std::string red;
        for (int c = Page::kFirstValueColumn; c < Page::kColumns; ++c)
            if (list_.CellAt(port, c).bk == RED) red += std::to_string(c);
        return red;
    }
    // The fault hits only the vendor command with this sub code, so the other reads of the same
    // drive still work. Its high count covers repeated attempts.
    sim::Fault SubFault(uint8_t sub) {
        sim::Fault f;
        f.kind = sim::Fault::kCheckCondition;
        f.sub = sub;
        f.count = 100;
        f.senseKey = 5;
        f.asc = 0x24;
        return f;
    }

    // Declared before page_, which keeps a pointer to it, so the list is created first and
    // destroyed last.
    mp::RecordingPortListSink list_{Page::kRows, Page::kColumns};
    Page page_{&list_};
};

}  // namespace

TEST(QcTestRules, SerialPatterns) {
    const std::string pattern(std::string("AA") + std::string(18, '#'));
    // "#" stands for any one character, letters included; the others must be equal. The lengths
    // must agree too, so neither a short serial nor a short pattern passes, while two empty texts
    // do.
    struct Case {
        std::string pattern, serial;
        int match;
    } cases[] = {
        {pattern, "AA000000000000000001", 1},
        {pattern, "AAZZZZZZZZZZZZZZZZZZ", 1},
        {pattern, "AB000000000000000001", 0},
        {pattern, "AA00000000000000001", 0},             // 19 characters
        {pattern.substr(1), "AA000000000000000001", 0},  // a 19-character pattern
        {"", "", 1},
        {"X#Z", "XYZ", 1},
        {"X#Z", "XYY", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, Page::MatchSerialPattern(c.pattern.c_str(), c.serial.c_str()))
            << c.pattern << " " << c.serial;
}

TEST(QcTestRules, Capacities) {
    mp::RecordingPortListSink list{Page::kRows, Page::kColumns};
    Page page(&list);
    // Type 0 looks the capacity up as an IDEMA index, and type 1 takes it as a sector count. An
    // index outside the table, such as 32, and the unknown type 2 both expect 0 sectors. The last
    // case needs a 64-bit comparison: cut to 32 bits, 0x100000000 would be 0 and pass.
    struct Case {
        int type;
        uint64_t capacity, sectors;
        int pass;
    } cases[] = {
        {0, 1, 250069680, 1},
        {0, 1, 250069681, 0},
        {0, 29, 29323728, 1},
        {0, 0, 0, 1},
        {0, 0, 250069680, 0},
        {0, 32, 0, 1},
        {1, 4000000000u, 4000000000u, 1},
        {1, 1000, 1001, 0},
        {2, 1, 0, 1},
        {2, 1, 250069680, 0},
        {1, 0, 0x100000000ull, 0},
    };
    for (const Case& c : cases) {
        page.settings.DISKSIZETYPE = static_cast<uint8_t>(c.type);
        page.settings.CAPACITY = c.capacity;
        EXPECT_EQ(c.pass, page.CheckCapacity(c.sectors)) << c.type << " " << c.capacity;
    }
}

TEST_F(QcTestBench, EachItemFailsOnItsOwnAndReadFailuresStayOnTheirPort) {
    Prepare(Bench());
    // The faults are added after the scan, which has to find these drives ready first.
    Drive(12)->FailOpens(100);
    Drive(13)->AddFault(SubFault(VSC_READ_FLASH_ID));
    Drive(14)->AddFault(SubFault(VSC_READ_PARAMETER));
    Drive(15)->AddFault(SubFault(VSC_READ_ID_TABLE));
    ASSERT_EQ(1, page_.OnButtonQCStart());
    struct Case {
        int port;
        const char* state;
        const char* red;
    } cases[] = {
        {1, "QC Pass", ""},
        {2, "QC Fail", "2"},
        {3, "QC Fail", "3"},
        {4, "QC Fail", "4"},
        {5, "QC Fail", "5"},
        {6, "QC Fail", "6"},
        {7, "QC Fail", "7"},
        {8, "QC Fail", "8"},
        {9, "QC Fail", "9"},
        {10, "QC Pass", ""},
        {11, "Not ISP mode", ""},
        {12, "Get handle fail", ""},
        {13, "ReadFlashID Fail", ""},
        {14, "Read Parameter Fail", ""},
        {15, "Read IDtable Fail", ""},
        {16, "QC Pass", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.state, State(c.port)) << c.port;
        EXPECT_EQ(c.red, RedCells(c.port)) << c.port;
        // Both verdicts start with "QC ", while the read failures and "Not ISP mode" do not. This
        // separates a drive that was judged from one that could not be read.
        const bool verdict = std::string(c.state).rfind("QC ", 0) == 0;
        const int fg = list_.CellAt(c.port, Page::kStateColumn).fg;
        EXPECT_EQ(std::string(c.state) == "QC Pass" ? DARKGREEN : RED, fg) << c.port;
        // A failed read leaves the value cells empty; a verdict shows every value.
        EXPECT_EQ(verdict, !list_.CellAt(c.port, 9).text.empty()) << c.port;
    }
    // What the cells show.
    EXPECT_EQ("QC MODEL" + std::string(32, ' '), list_.CellAt(1, 2).text);
    // Identity texts are shown at full width with their padding, as the firmware below with four
    // spaces after "V1.0". They still match the shorter texts of the setting file.
    EXPECT_EQ("AA000000000000000001", list_.CellAt(1, 3).text);
    EXPECT_EQ("V1.0    ", list_.CellAt(1, 4).text);
    EXPECT_EQ("10", list_.CellAt(1, 5).text);
    EXPECT_EQ("30", list_.CellAt(5, 5).text);  // the count at 70 only, though 30 + 20 failed
    EXPECT_EQ("Gen3 (6Gb/s)", list_.CellAt(1, 6).text);
    // Drive 6 has 08 at CID byte 386 and shows Gen2. Drive 10 has 04 there but its CID is not
    // read, so it keeps Gen3.
    EXPECT_EQ("Gen2 (3Gb/s)", list_.CellAt(6, 6).text);
    EXPECT_EQ("Gen3 (6Gb/s)", list_.CellAt(10, 6).text);
    // 2048 sectors of 512 bytes are 1 MB; the remainder of 688 sectors is dropped.
    EXPECT_EQ("122104 MB", list_.CellAt(1, 7).text);  // 250,069,680 / 2048
    EXPECT_EQ("Enable", list_.CellAt(1, 8).text);
    EXPECT_EQ("Disable", list_.CellAt(8, 8).text);
    EXPECT_EQ("16MB", list_.CellAt(1, 9).text);
    EXPECT_EQ("128MB", list_.CellAt(9, 9).text);
    EXPECT_EQ(DARKBLUE, list_.CellAt(1, 9).fg);
}

TEST_F(QcTestBench, CidReadFailureAndZeroBadBlockLimit) {
    // Only bad blocks and speed are switched on. A limit of 0 is a real limit and not "no limit",
    // so the 10 bad blocks of drive 1 fail.
    Prepare(BenchDrive(1, "") + BenchDrive(2, "") + BenchDrive(3, "\nCHANGE1=FLASHINFO 9 83"),
            "[QCCHECK]\r\nITEM4=1\r\nITEM5=1\r\n[QCCONFIG]\r\nBADBLOCK=0\r\nSATASPEED=2\r\n");
    Drive(2)->AddFault(SubFault(VSC_READ_ISP_BLOCK));
    Drive(3)->AddFault(SubFault(VSC_READ_ISP_BLOCK));  // never asked: no CID block named
    ASSERT_EQ(1, page_.OnButtonQCStart());
    EXPECT_EQ("QC Fail", State(1));
    EXPECT_EQ("5", RedCells(1));
    // A failed CID read gives its own state, not a verdict on the speed.
    EXPECT_EQ("Read CID Fail", State(2));
    EXPECT_EQ("QC Fail", State(3));
    EXPECT_EQ("5", RedCells(3));  // speed passes, only the bad-block limit fails
}

TEST_F(QcTestBench, RefusalsOpenNoDrive) {
    struct Case {
        const char* name;
        const char* setting;  // nullptr: no file in the folder
        int mpRun, scanning;
        const char* message;
    } cases[] = {
        {"no_file", nullptr, 0, 0, "QC setting file not found"},
        {"production_run", kSetting, 1, 0, "Thread is running"},
        {"scan", kSetting, 0, 1, "Thread is running"},
    };
    for (const Case& c : cases) {
        Prepare(BenchDrive(1, "") + BenchDrive(2, ""), c.setting);
        // Keeps the case independent of its place in the table, since another case may have left
        // line.ini behind.
        if (!c.setting) mp::RemoveFile(Home() + "/QC/line.ini");
        messages_.Clear();
        // Counted after Prepare, whose scan has already sent commands.
        const uint64_t before = Drive(1)->CommandCount() + Drive(2)->CommandCount();
        // The flags are raised only after Prepare, because a scan is refused during a run. They
        // are lowered straight after the call so that the next Prepare can scan.
        g_MpRunActive = c.mpRun;
        g_Scanning = c.scanning;
        EXPECT_EQ(0, page_.OnButtonQCStart()) << c.name;
        g_MpRunActive = 0;
        g_Scanning = 0;
        EXPECT_EQ(before, Drive(1)->CommandCount() + Drive(2)->CommandCount()) << c.name;
        // The state from the scan is still there, so a refused start does not touch the list.
        EXPECT_EQ("Ready", State(1)) << c.name;
        ASSERT_EQ(1u, messages_.Entries().size()) << c.name;
        EXPECT_EQ(0u, messages_.Entries()[0].text.find(c.message)) << c.name;
    }
}

TEST_F(QcTestBench, AllItemsOffPassesEveryReadableDrive) {
    // Keys that are missing read as 0, so the items not named here are off too. The wrong model
    // then passes, but a drive outside its ISP is still turned away, because that is no item.
    Prepare(BenchDrive(1, "\nMODEL=ANY") + BenchDrive(2, "\nSTAGE=ISP2"),
            "[QCCHECK]\r\nITEM1=0\r\n");
    ASSERT_EQ(1, page_.OnButtonQCStart());
    EXPECT_EQ("QC Pass", State(1));
    EXPECT_EQ("Not ISP mode", State(2));
    EXPECT_EQ("line.ini", list_.CellAt(0, 1).text);
    // An item that is off shows "-" in the settings row instead of its value.
    EXPECT_EQ("-", list_.CellAt(0, 2).text);
    EXPECT_EQ(LIGHTYELLOW, list_.CellAt(0, 2).bk);
}

TEST_F(QcTestBench, ScanMarksPortsAndRefusesDuringARun) {
    Prepare(BenchDrive(1, "") + BenchDrive(2, ""));
    EXPECT_EQ("Ready", State(1));
    EXPECT_EQ(BLUE, list_.CellAt(1, 1).fg);
    EXPECT_EQ("", State(3));
    EXPECT_EQ(WHITE, list_.CellAt(3, 2).bk);
    // Raised after Prepare, so only the second scan is refused. It must return before its first
    // text callback, which is why texts stays empty.
    g_MpRunActive = 1;
    std::vector<std::string> texts;
    EXPECT_EQ(0,
              page_.OnButtonScanDrive({[&texts](const std::string& t) { texts.push_back(t); }, {}},
                                      DefaultScanDeviceOps()));
    EXPECT_TRUE(texts.empty());
}

TEST_F(QcTestBench, SettingsRowShowsTheSelectedFile) {
    Prepare(BenchDrive(1, ""),
            "[QCCHECK]\r\nITEM1=1\r\nITEM5=1\r\nITEM6=1\r\nITEM7=1\r\nITEM8=1\r\n[QCCONFIG]\r\n"
            "MODELNAME=M\r\nSATASPEED=3\r\nDISKSIZETYPE=0\r\nCAPACITY=5\r\nNCQ=2\r\n"
            "DRAMSIZE=9\r\n");
    // Indexed by column; entry 0 is not compared. Items 2 to 4 are off and show "-". Speed 3 and
    // NCQ 2 are out of range and show an empty text, whereas DRAM size 9 falls back to "16MB".
    const char* expected[] = {"", "line.ini", "M", "-", "-", "-", "", "IDEMA-2048GB", "", "16MB"};
    for (int c = 1; c < Page::kColumns; ++c) EXPECT_EQ(expected[c], list_.CellAt(0, c).text) << c;
    Put("QC/line.ini", "[QCCHECK]\r\nITEM6=1\r\n[QCCONFIG]\r\nDISKSIZETYPE=1\r\nCAPACITY=1234\r\n");
    // The page keeps the settings it has loaded, so the rewritten file takes effect only when it
    // is selected again.
    page_.OnSelchangeComboIni("line");
    EXPECT_EQ("1234 Sectors", list_.CellAt(0, 7).text);
    EXPECT_EQ("-", list_.CellAt(0, 2).text);
}

TEST_F(QcTestBench, FileListCreatesTheFolderAndSortsIgnoringCase) {
    std::vector<std::string> names;
    // An absent folder is created and gives an empty list, not an error.
    EXPECT_EQ(0, page_.FillQcIniList(&names));
    EXPECT_TRUE(mp::FolderExists(Home() + "/QC"));
    for (const char* f : {"QC/beta.ini", "QC/Alpha.INI", "QC/gamma.v2.ini", "QC/notes.txt"})
        Put(f, "");
    // A folder with a matching name must not be listed. The extension is matched without regard to
    // case, and only the last one is cut, so "gamma.v2.ini" becomes "gamma.v2".
    mp::MakeFolders(Home() + "/QC/folder.ini");
    EXPECT_EQ(3, page_.FillQcIniList(&names));
    EXPECT_EQ((std::vector<std::string>{"Alpha", "beta", "gamma.v2"}), names);
    // The first name in sorted order becomes the selection.
    EXPECT_EQ("Alpha", page_.selectedName);
}

namespace {

// A drive produced from the sample configuration by a production run, and a setting file
// written from that configuration.
class QcTestProduced : public QcTestBench {
protected:
    void TearDown() override {
        // Matters when an assertion left Produce early: the thread may still use the drive and the
        // engine, so it is joined before the handle is closed and the engine destroyed. After a
        // good run engine_ is already empty and both steps are skipped.
        if (engine_ && engine_->thread.joinable()) engine_->thread.join();
        if (engine_ && engine_->setting.drive != kInvalidDriveHandle)
            CloseDriveHandle(engine_->setting.drive);
        engine_.reset();
        ResetSwitchBlock();
        QcTestBench::TearDown();
    }
    void Produce(ImagePatcher* patcher) {
        LoadBench("[DRIVE1]\r\nATTACH=DIRECT\r\nSTAGE=ROM\r\nCAPACITY=1000215216\r\n");
        CopySampleStation();
        // The switches are read after the sample station is copied, and LoadConfigValues needs
        // them in turn.
        patcher->sw = CurrentConfigSwitches();
        const std::string config = Home() + "/Config/SSD256_25inch.ini";
        LoadConfigValues(config, patcher->sw, 20, &patcher->cfg);
        patcher->flash.bytes[64] = 0x98;
        snprintf(patcher->serial, sizeof patcher->serial, "%s", "AA000000000000000001");
        ASSERT_TRUE(mptest::ComposePatchedImages(Home(), patcher, &images_));
        engine_ = std::make_unique<TYXTest>();
        PortTestSetting s;
        s.drive = OpenDriveById(static_cast<uint8_t>(bench_->NumberOfDrive(1)));
        ASSERT_NE(s.drive, kInvalidDriveHandle);
        images_.UseIn(&s);
        s.pretestOn = s.checkRdtOn = s.copyCompareOn = 0;
        s.skipCEBalance = 1;
        // The run's own QC of the drive against the configuration.
        ASSERT_EQ(1, ReadQcSettings(config, &s.qcSettings, &s.qcSettings.cid, &s.qcSettings.dram));
        // Copies 20 bytes without a closing zero, which fits because the serial set above has
        // exactly 20 characters.
        std::memcpy(s.qcSettings.serialNumber, patcher->serial, 20);
        engine_->SetTestSetting(s, 1);
        engine_->transportType = QueryTransportType(s.drive);
        const uint8_t benchFlash[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};
        std::memcpy(engine_->selectedFlashId, benchFlash, 6);
        engine_->portList = &runList_;
        ResetTestResult(engine_.get());
        engine_->Begin();
        // Fatal assertions here end only Produce, not the test; the caller has to look at
        // HasFatalFailure.
        ASSERT_TRUE(mptest::WaitDone(*engine_));
        ASSERT_EQ(STEP_PASS, engine_->stepCode) << runList_.CellAt(0, COL_STATUS).text;
        // Join, close, destroy, reload: the thread must be done before its handle closes, and the
        // handle value is kept in the engine. The reload then lets the QC check read what the
        // drive has stored.
        engine_->thread.join();
        CloseDriveHandle(engine_->setting.drive);
        engine_.reset();
        ReloadBench();
    }

    mptest::StageImages images_;
    mp::RecordingPortListSink runList_{16, 10};
    std::unique_ptr<TYXTest> engine_;
};

}  // namespace

TEST_F(QcTestProduced, ProducedDrivePassesAgainstItsSetting) {
    ImagePatcher patcher;
    Produce(&patcher);
    if (HasFatalFailure()) return;
    // Fills patcher.capacity, which goes into the setting text below as an exact sector count
    // (DISKSIZETYPE 1).
    patcher.ComputeCapacity();
    const ConfigValues& cfg = patcher.cfg;
    const std::string setting =
        "[QCCHECK]\r\nITEM1=1\r\nITEM2=1\r\nITEM3=1\r\nITEM4=1\r\nITEM5=1\r\nITEM6=1\r\nITEM7=1\r\n"
        "ITEM8=1\r\n[QCCONFIG]\r\nMODELNAME=" +
        std::string(cfg.MODELSTRING) + "\r\nSN=" + cfg.SERIALMASK +
        "\r\nFWVERSION=" + cfg.FIRMWAREVERSION +
        "\r\nBADBLOCK=100\r\nSATASPEED=" + std::to_string(cfg.MaxSATAspeed) +
        "\r\nDISKSIZETYPE=1\r\nCAPACITY=" + std::to_string(patcher.capacity) +
        // The sample firmware's IDENTIFY data announces no NCQ; the simulated drive reports DRAM
        // size code 0 in its flash information.
        "\r\nNCQ=0\r\nDRAMSIZE=0\r\n";
    Put("QC/product.ini", setting);
    std::vector<std::string> names;
    page_.FillQcIniList(&names);
    // Selects by name, so the test does not depend on which file the list puts first.
    page_.OnSelchangeComboIni("product");
    ASSERT_EQ(1, page_.OnButtonScanDrive({}, DefaultScanDeviceOps()));
    ASSERT_EQ(1, page_.OnButtonQCStart());
    EXPECT_EQ("QC Pass", State(1)) << setting;
    EXPECT_EQ("", RedCells(1));
    // The cell holds the model padded to full width, so only the length of the configured name is
    // compared.
    EXPECT_EQ(std::string(cfg.MODELSTRING),
              list_.CellAt(1, 2).text.substr(0, strlen(cfg.MODELSTRING)));
}
