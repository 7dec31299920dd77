// The "8P RDT Result" tab over the simulated test board: its scan (statuses, colours, the run
// guard, the board recovery), All Port Detail, the saved RDT and LTS files, the two save keys
// in the file a PLC downloaded, and the RDT Result Set dialog.
#include "results/ui/eight_port_rdt_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <map>

#include "app/automation_dispatch.h"
#include "app/page_globals.h"
#include "app/plc_link.h"
#include "device/device_tables.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/vendor_protocol.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "results/golden_file.h"
#include "results/ui/rdt_result_set_dlg.h"
#include "support/held_while_asked.h"
#include "support/idle_automation_page.h"
#include "support/link_peers.h"
#include "support/side_page_bench.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

namespace {

using mptest::Child;

// Colours are compared through QColor::name(), so kGreen is matched as "#00c800" and a failed
// check prints a readable value instead of raw bytes.
const QColor kGreen(0, 200, 0), kBlue(0, 0, 200), kRed(200, 0, 0);
constexpr const char* kNotSaved = "Not saved, report kept !!";

// Fixture for the page tests. Each test loads a bench, opens the page, presses buttons through
// Press() and then checks the tiles, the files and the messages. The test at the end of the file
// needs no bench and does without it.
class EightPortRdtPage : public mptest::SidePageBenchTest {
protected:
    void SetUp() override {
        SidePageBenchTest::SetUp();
        // An empty path stands for "no configuration downloaded". The LTS check box then changes
        // only the page's members and writes no file, which the save test relies on. TearDown
        // empties it again because the PLC test leaves a path in this global.
        g_IniPathBuf[0] = 0;
        CopySampleStation();
    }
    void TearDown() override {
        // The page goes first, while the bench beneath it still stands. page_ is not reset here
        // and must not be used afterwards.
        tabs_.reset();
        g_IniPathBuf[0] = 0;
        SidePageBenchTest::TearDown();
    }
    // The page in a tab control beside another tab, shown at the station's page size.
    C8PortRdtResultPage* OpenPage() {
        // A test may call this more than once. The assignment destroys the earlier tab control and
        // its page, so device operations replaced by SetDeviceOps() do not carry over to the next
        // page.
        tabs_ = std::make_unique<QTabWidget>();
        tabs_->addTab(new QWidget, QStringLiteral("Test"));
        // addTab() hands the page to the tab control, which deletes it; page_ is only a borrowed
        // pointer.
        page_ = new C8PortRdtResultPage;
        tabs_->addTab(page_, QStringLiteral("8P RDT Result"));
        tabs_->resize(1010, 660);
        tabs_->setCurrentIndex(1);
        tabs_->show();
        QApplication::processEvents();
        return page_;
    }
    // Clicks a button and pumps events until the page is no longer busy, for at most 30 seconds.
    // An ASSERT in a helper leaves only the helper, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void Press(const char* button) {
        QTest::mouseClick(Child<QPushButton>(*page_, button), Qt::LeftButton);
        ASSERT_TRUE(mptest::PumpUntil([this] { return !page_->Busy(); }, 30000))
            << button << " never ended";
        QApplication::processEvents();
    }
    // Checks a tile twice, in the page's own record and in the label the operator sees, so a
    // status that is stored but never painted fails too.
    void ExpectTile(int port, const std::string& status, const QColor& colour) {
        SCOPED_TRACE("port " + std::to_string(port));
        EXPECT_EQ(status, page_->Tile(port).status);
        EXPECT_EQ(colour.name().toStdString(), page_->StatusColor(port).name().toStdString());
        auto* label = Child<QLabel>(*page_, ("staticStatus" + std::to_string(port)).c_str());
        // The stored status may end in a line break that the label does not show: "RDT Self Test
        // Result: Pass\r\n" is expected on the label as "RDT Self Test Result: Pass".
        EXPECT_EQ(QString::fromStdString(status).remove("\r\n").toStdString(),
                  label->text().toStdString());
        EXPECT_EQ(colour.name().toStdString(),
                  label->palette().color(QPalette::WindowText).name().toStdString());
    }
    std::string Detail(int port) {
        return Child<QPlainTextEdit>(*page_, ("editDetail" + std::to_string(port)).c_str())
            ->toPlainText()
            .toStdString();
    }
    void LoadSampleBench() { LoadBench(SampleBench("bench8_rdt.ini")); }

    std::unique_ptr<QTabWidget> tabs_;
    C8PortRdtResultPage* page_ = nullptr;
};

TEST_F(EightPortRdtPage, ScanShowsEveryPortsStatusInItsColour) {
    struct Case {
        const char* name;
        std::string bench;
        // 0 means no open fails, as ports count from 1.
        int failOpenPort;  // the open of the scan's status pass fails there
        // The tiles other than "Tester not connected!" in red.
        std::map<int, std::pair<std::string, QColor>> tiles;
        // The button needs a connected tester, not a usable drive: the "failed open" case has only
        // a "Card Fail!" tile and still expects it enabled.
        bool detailEnabled;
    } cases[] = {
        {"no tester", "[BENCH]\nNAME=empty\n", 0, {}, false},
        {"ports 1 and 3 usable, 2 empty",
         "[DRIVE1]\nATTACH=BOARD\nPORT=1\nLETTER=D\nSTAGE=ISP\n[DRIVE2]\nATTACH=BOARD\n"
         "PORT=2\nLETTER=E\nSLOTFILLED=0\n[DRIVE3]\nATTACH=BOARD\nPORT=3\nLETTER=F\nSTAGE=ISP\n",
         0,
         {{1, {"Ready!", kBlue}}, {2, {"No Card!", kRed}}, {3, {"Ready!", kBlue}}},
         true},
        {"failed open",
         "[DRIVE1]\nATTACH=BOARD\nPORT=1\nLETTER=D\nSTAGE=ISP\n",
         1,
         {{1, {"Card Fail!", kRed}}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadBench(c.bench);
        // Cleared in each round, so the debug line looked for below cannot be left over from the
        // case before.
        debug_.Clear();
        OpenPage();
        if (c.failOpenPort) {
            SideScanOps ops = DefaultSideScanOps();
            // The original operation is copied out before it is replaced; calling through ops
            // inside the lambda would not reach it. The lambda holds the copy by value because the
            // page keeps the operations after this block has ended.
            const auto open = ops.device.openPortDrive;
            ops.device.openPortDrive = [&c, open](int port, DriveHandle* h, int lock) {
                return port == c.failOpenPort ? 0 : open(port, h, lock);
            };
            page_->SetDeviceOps(ops);
        }
        ASSERT_NO_FATAL_FAILURE(Press("buttonScanDrive"));
        // All eight ports are checked in every case, so a port that the case does not list must
        // show the red default and cannot keep a status by accident.
        for (int p = 1; p <= 8; ++p) {
            const auto tile = c.tiles.find(p);
            if (tile == c.tiles.end())
                ExpectTile(p, "Tester not connected!", kRed);
            else
                ExpectTile(p, tile->second.first, tile->second.second);
        }
        EXPECT_EQ(c.detailEnabled, Child<QPushButton>(*page_, "buttonAllPortDetail")->isEnabled());
        EXPECT_EQ("Scan Drive", Child<QPushButton>(*page_, "buttonScanDrive")->text());
        EXPECT_EQ(1, g_ScanDone.load());
        EXPECT_EQ(0, g_Scanning.load());
        const auto lines = debug_.Lines();
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Hello Rivten"));
        EXPECT_TRUE(messages_.Entries().empty());
    }
}

TEST_F(EightPortRdtPage, ScanIsRefusedWhileAProductionRunIsActive) {
    LoadSampleBench();
    OpenPage();
    // Port 2 gets recognisable values in the three tables a scan fills. They must come through
    // unchanged, which shows that the refusal comes before the tables are reset.
    HubConnect[2] = 1;
    g_PortDriveId[2] = 7;
    g_PortDeviceFound[2] = 1;
    g_MpRunActive = 1;
    ASSERT_NO_FATAL_FAILURE(Press("buttonScanDrive"));
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Thread is running", messages_.Entries()[0].text);
    EXPECT_EQ(1, HubConnect[2].load());
    EXPECT_EQ(7, g_PortDriveId[2]);
    EXPECT_EQ(1, g_PortDeviceFound[2]);
    // The empty command logs show that the guard is asked before any drive is touched.
    for (int d = 1; d <= 8; ++d) EXPECT_TRUE(Drive(d)->Commands().empty()) << d;
    // Detail and save are refused the same way, once each.
    Child<QPushButton>(*page_, "buttonAllPortDetail")->setEnabled(true);
    // The button was enabled by hand above because Qt drops clicks on a disabled button, and the
    // guard behind it would then never be reached.
    ASSERT_NO_FATAL_FAILURE(Press("buttonAllPortDetail"));
    ASSERT_NO_FATAL_FAILURE(Press("buttonSaveRdtLtsResult"));
    // One message from the scan, one from the detail and one from the save.
    EXPECT_EQ(3u, messages_.Entries().size());
    for (int d = 1; d <= 8; ++d) EXPECT_TRUE(Drive(d)->Commands().empty()) << d;
}

// The board in its fast mode raises the restart request of the drive on port 8 once the
// scan's probe has found it: the scan's recovery runs one stop/start cycle, then the drive
// answers.
TEST_F(EightPortRdtPage, ScanRecoversABoardDriveThatAsksForARestart) {
    LoadSampleBench();
    OpenPage();
    SideScanOps ops = DefaultSideScanOps();
    size_t probed = 0;
    const auto probe = ops.device.scanSingleUsbDevice;
    // Runs the real probe first and raises the restart request only when it has returned, so the
    // probe itself meets a drive in its normal state. The length of the command log at that moment
    // marks where the recovery's own commands begin.
    ops.device.scanSingleUsbDevice = [&, probe](int disk, uint8_t letter, int proposed,
                                                uint8_t* reply) {
        const int found = probe(disk, letter, proposed, reply);
        if (disk == 8) {
            Drive(8)->MutableConfig().side.boardRestart = 1;
            probed = Drive(8)->Commands().size();
        }
        return found;
    };
    page_->SetDeviceOps(ops);
    const uint64_t start = mp::TickMs();
    ASSERT_NO_FATAL_FAILURE(Press("buttonScanDrive"));
    ExpectTile(8, "Ready!", kBlue);
    std::vector<std::string> sequence;
    const auto commands = Drive(8)->Commands();
    // Still 0 if the wrapped probe never ran for disk 8; the loop below would then start at the
    // wrong place in the log.
    ASSERT_GT(probed, 0u);
    for (size_t i = probed; i < commands.size(); ++i) {
        // ATA records are left out, since the tests below read the bytes as a SCSI command block.
        if (commands[i].ata) continue;
        const auto& cdb = commands[i].cdb;
        if (cdb[0] == 0xF0 && cdb[1] == 0x83 && cdb[11] == 1) sequence.push_back("status");
        // 1Bh is START STOP UNIT. Byte 4 equal to 02h is the eject form with the start bit clear
        // and counts as the stop; any other value is taken as the start.
        if (cdb[0] == 0x1B) sequence.push_back(cdb[4] == 0x02 ? "stop" : "start");
        if (cdb[0] == 0x00) sequence.push_back("ready?");
        if (cdb[0] != 0x28) continue;
        // READ(10) carries its block address high byte first in bytes 2 to 5: 00 00 01 02 gives
        // 0x102, block 258.
        const uint32_t lba = cdb[2] << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5];
        // The expected sequence holds no "lba0", so a read of sector 0 during the recovery makes
        // the comparison fail.
        if (lba == 0) sequence.push_back("lba0");
        if (lba == vendor::kCommandLba ||
            std::find(std::begin(vendor::kGuardLba), std::end(vendor::kGuardLba), lba) !=
                std::end(vendor::kGuardLba))
            sequence.push_back("guard");
    }
    // The first guard read fails while the request stands; after the cycle the drive is not
    // ready yet, and the status re-read after that failure finds the request gone.
    EXPECT_EQ((std::vector<std::string>{"status", "guard", "stop", "start", "ready?", "status",
                                        "status"}),
              sequence);
    // The stop/start cycle includes waiting times, so a recovery that ends in under four seconds
    // has skipped some of them.
    EXPECT_GE(mp::TickMs() - start, 4000u);
    // Every other port's drive was asked for its status once and left alone.
    for (int d = 1; d <= 7; ++d) {
        // Counts both halves of a cycle, because stop and start share the opcode 1Bh.
        int stops = 0;
        for (const sim::CommandRecord& r : Drive(d)->Commands())
            stops += !r.ata && r.cdb[0] == 0x1B;
        EXPECT_EQ(0, stops) << d;
    }
}

TEST_F(EightPortRdtPage, AllPortDetailShowsEachResultAndAnotherTabEmptiesTheTiles) {
    LoadSampleBench();
    OpenPage();
    ASSERT_NO_FATAL_FAILURE(Press("buttonScanDrive"));
    for (int p = 1; p <= 8; ++p) ExpectTile(p, "Ready!", kBlue);
    mptest::SaveScreenshot(*tabs_, "eight_port_rdt_scanned");
    mptest::ExpectTextsFit(*page_);
    mptest::ExpectButtonTextsClearFrames(*page_, 3);
    // The eight tiles lie whole inside the station's window.
    EXPECT_LE(page_->minimumSizeHint().width(), page_->width());
    EXPECT_LE(page_->minimumSizeHint().height(), page_->height());

    ASSERT_NO_FATAL_FAILURE(Press("buttonAllPortDetail"));
    ExpectTile(1, "RDT Self Test Result: Pass\r\n", kGreen);
    ExpectTile(2, "RDT Self Test Result: Fail\r\n", kRed);
    ExpectTile(3, "RDT Info is not exist !", kRed);  // no signature
    ExpectTile(4, "RDT Info is not exist !", kRed);  // half a second of run time
    ExpectTile(8, "RDT Info is not exist !", kRed);  // the normal ISP: no record
    // The state does not follow the colour. Port 2 has a record whose result is Fail: its tile is
    // red, yet its state is kTileNone and rdtFound is set. Only a port without a record, such as
    // port 3, gets kTileFailed.
    EXPECT_EQ(kTileDone, page_->Tile(1).state);
    EXPECT_EQ(kTileNone, page_->Tile(2).state);
    EXPECT_EQ(kTileFailed, page_->Tile(3).state);
    EXPECT_TRUE(page_->Tile(1).rdtPass);
    EXPECT_TRUE(page_->Tile(2).rdtFound);
    EXPECT_EQ(mptest::ResultsGolden("eight_port_rdt_detail.txt", page_->Tile(1).detail),
              page_->Tile(1).detail);
    EXPECT_EQ(mptest::ResultsGolden("eight_port_rdt_detail_fail.txt", page_->Tile(2).detail),
              page_->Tile(2).detail);
    // The text box gives back "\n" line ends and no final one, so a detail of "a\r\nb\r\n" is
    // compared as "a\nb".
    EXPECT_EQ(QString::fromStdString(page_->Tile(1).detail).replace("\r\n", "\n").chopped(1),
              QString::fromStdString(Detail(1)));
    EXPECT_EQ("", Detail(3));
    EXPECT_TRUE(messages_.Entries().empty());
    mptest::SaveScreenshot(*tabs_, "eight_port_rdt_all_port_detail");
    mptest::ExpectTextsFit(*page_);

    // Enter leaves the page alone; another tab and back empties every tile.
    QTest::keyClick(page_, Qt::Key_Return);
    EXPECT_EQ("RDT Self Test Result: Pass\r\n", page_->Tile(1).status);
    // The flag is set while results are on show. Leaving the tab and coming back repaints the
    // page, which empties the tiles and drops the flag. Events are pumped after each switch so
    // that the hiding and the repaint really happen.
    EXPECT_TRUE(page_->ClearOnRepaint());
    tabs_->setCurrentIndex(0);
    QApplication::processEvents();
    tabs_->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_FALSE(page_->ClearOnRepaint());
    for (int p = 1; p <= 8; ++p) {
        EXPECT_EQ("", page_->Tile(p).status) << p;
        EXPECT_EQ("", Detail(p)) << p;
    }
}

TEST_F(EightPortRdtPage, SavedFilesArePinnedAndNeverLeaveTheirFolders) {
    LoadSampleBench();
    OpenPage();
    ASSERT_NO_FATAL_FAILURE(Press("buttonScanDrive"));

    // RDT mode.
    ASSERT_NO_FATAL_FAILURE(Press("buttonSaveRdtLtsResult"));
    ExpectTile(1, "Save RDT File successs!!", kGreen);
    ExpectTile(2, "Save RDT File successs!!", kGreen);
    ExpectTile(3, "RDT Info is not exist!!", kRed);
    ExpectTile(4, "RDT Info is not exist!!", kRed);
    ExpectTile(5, "Save RDT File successs!!", kGreen);
    ExpectTile(6, "Save RDT File successs!!", kGreen);
    ExpectTile(8, "RDT Info is not exist!!", kRed);
    const std::string rdt = Home() + "/Log file/RDT/";
    const std::string pass = Read("Log file/RDT/RDT0001_RDT.csv");
    // A report file is 512 bytes whatever the length of its text, and the rest is filled with zero
    // bytes. A text of 300 bytes is followed by 212 zeros; the checks below cut the text at the
    // first zero and compare the filling separately.
    ASSERT_EQ(512u, pass.size());
    EXPECT_EQ(mptest::ResultsGolden("eight_port_rdt_pass.csv", pass), pass);
    const std::string text = pass.substr(0, pass.find('\0'));
    EXPECT_TRUE(text.ends_with("RDT Self Test Result : Pass\r\n"));
    EXPECT_EQ(std::string(512 - text.size(), '\0'), pass.substr(text.size()));
    EXPECT_NE(std::string::npos,
              Read("Log file/RDT/RDT0002_RDT.csv").find("RDT Self Test Result : Fail\r\n"));
    // The drive without a readable ID table and the hostile serial: a file each, inside the
    // folder, and no file for the drives without a result.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Home() + "/Log file"))
        if (e.is_regular_file() && e.path().filename() != ".keep")
            names.push_back(e.path().string().substr(Home().size()));
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with the fixed list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(
        (std::vector<std::string>{"/Log file/RDT/.._x_RDT.csv", "/Log file/RDT/RDT0001_RDT.csv",
                                  "/Log file/RDT/RDT0002_RDT.csv", "/Log file/RDT/RDT0007_RDT.csv",
                                  "/Log file/RDT/SerialNumber__Port05_RDT.csv"}),
        names);
    EXPECT_EQ(512, mp::FileSize(rdt + "SerialNumber__Port05_RDT.csv"));

    // LTS mode: the box changes only the members while no configuration was downloaded.
    QTest::mouseClick(Child<QCheckBox>(*page_, "checkSaveLtsResult"), Qt::LeftButton);
    // The two modes exclude each other: ticking the LTS box also turns the RDT saving off.
    EXPECT_EQ(1, page_->SaveLtsResult());
    EXPECT_EQ(0, page_->SaveRdtResult());
    ASSERT_NO_FATAL_FAILURE(Press("buttonSaveRdtLtsResult"));
    ExpectTile(1, "Save LTS File successs!!", kGreen);
    ExpectTile(3, "LTS Info is not exist!!", kRed);
    // LTS results do not depend on the RDT record. Ports 4 and 8 were refused in RDT mode and are
    // saved here, while port 3 has neither result.
    ExpectTile(8, "Save LTS File successs!!", kGreen);
    const std::string lts = Read("Log file/LTS/RDT0001_LTS.csv");
    ASSERT_EQ(512u, lts.size());
    EXPECT_EQ(mptest::ResultsGolden("eight_port_lts_pass.csv", lts), lts);
    // A find() result of 0 means that the file begins with this line, not merely that it contains
    // it.
    EXPECT_EQ(0, Read("Log file/LTS/RDT0004_LTS.csv")
                     .find("Run time:500 sec     , LTS Info: No Info     , Result:Pass\r\n"));
    EXPECT_EQ(0, Read("Log file/LTS/RDT0002_LTS.csv")
                     .find("Run time:2000 sec     , LTS Info: Exist     , Result:Fail\r\n"));
    EXPECT_FALSE(mp::FileExists(Home() + "/Log file/LTS/RDT0003_LTS.csv"));
    EXPECT_TRUE(mp::FileExists(Home() + "/Log file/LTS/SerialNumber__Port05_LTS.csv"));
    EXPECT_TRUE(mp::FileExists(Home() + "/Log file/LTS/.._x_LTS.csv"));
    // No file anywhere got the save keys.
    for (const auto& e : std::filesystem::recursive_directory_iterator(Home())) {
        if (!e.is_regular_file() || e.path().extension() == ".csv") continue;
        // Read() takes a path relative to the home folder. The + 1 drops the slash after it as
        // well, so "<home>/default.ini" becomes "default.ini".
        EXPECT_EQ(std::string::npos,
                  Read(e.path().string().substr(Home().size() + 1)).find("SaveLTSResult"))
            << e.path();
    }
    mptest::ExpectTextsFit(*page_);
    EXPECT_TRUE(messages_.Entries().empty());
}

// A save never replaces another drive's file unasked: the port's stand-in file of a drive
// without a readable serial from an earlier round, and the file another drive of the same save
// wrote under one serial. The question comes once the drive has been let go; No keeps the file
// and the tile says this drive was not saved.
TEST_F(EightPortRdtPage, ASaveAsksBeforeItReplacesAnotherDrivesFile) {
    // Ports 1 and 2 share one serial but differ in their result, so the verdict in SAME01_RDT.csv
    // tells which drive wrote it. Port 5 refuses a command needed for its serial, so its file is
    // named after the port and not after X5. Its result key is added last and so falls into the
    // DRIVE5 section.
    const auto bench = [](const char* port5Result) {
        return std::string(
                   "[DRIVE1]\nATTACH=BOARD\nPORT=1\nLETTER=D\nSTAGE=ISP2\nRDT=PASS\nSERIAL=SAME01\n"
                   "[DRIVE2]\nATTACH=BOARD\nPORT=2\nLETTER=E\nSTAGE=ISP2\nRDT=FAIL\nRDTFLAGS=01\n"
                   "SERIAL=SAME01\n"
                   "[DRIVE5]\nATTACH=BOARD\nPORT=5\nLETTER=H\nSTAGE=ISP2\nREJECT=3F\nSERIAL=X5\n") +
               port5Result;
    };
    // Returns the four letters after the 23-character label, "Pass" or "Fail". Without the label
    // it returns the whole text, so a failed check shows what the file held.
    const auto verdict = [this](const char* file) {
        const std::string text = Read(std::string("Log file/RDT/") + file);
        const size_t at = text.find("RDT Self Test Result : ");
        return at == std::string::npos ? text : text.substr(at + 23, 4);
    };
    const std::string sameQuestion =
        "Port-2: \"Log file\\RDT\\SAME01_RDT.csv\" already holds the report of another drive of "
        "this save.\nReplace it with this drive's report?";
    const std::string port5Question =
        "Port-5: this drive's serial number is empty or cannot be read, and \"Log "
        "file\\RDT\\SerialNumber__Port05_RDT.csv\" already holds a report, perhaps of another "
        "drive.\nReplace it with this drive's report?";

    // Round 1 on port 5: a passing drive; the two drives of one serial, No.
    LoadBench(bench("RDT=PASS\n"));
    OpenPage();
    ASSERT_NO_FATAL_FAILURE(Press("buttonScanDrive"));
    messages_.SetAnswer(mp::IDNO);
    {
        // Watches the messages during this save: held stays false only if no drive is still open
        // when the question appears.
        mptest::HeldWhileAsked asked(&messages_);
        ASSERT_NO_FATAL_FAILURE(Press("buttonSaveRdtLtsResult"));
        // Only port 2 asks. Port 5's file does not exist yet in this round, so there is nothing to
        // replace.
        EXPECT_EQ(1, asked.questions.load());
        EXPECT_FALSE(asked.held);
    }
    ExpectTile(1, "Save RDT File successs!!", kGreen);
    ExpectTile(2, kNotSaved, kRed);
    ExpectTile(5, "Save RDT File successs!!", kGreen);
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ(sameQuestion, messages_.Entries()[0].text);
    EXPECT_EQ("WARNING", messages_.Entries()[0].caption);
    EXPECT_EQ("Pass", verdict("SAME01_RDT.csv"));
    EXPECT_EQ("Pass", verdict("SerialNumber__Port05_RDT.csv"));
    mptest::ExpectTextsFit(*page_);

    // Round 2: the next drive on port 5 fails its self test and has no readable serial either.
    const struct {
        // Both rounds start with the files of round 1, where each verdict is Pass. No keeps them
        // and marks the tile as not saved; Yes lets the failing drives of ports 2 and 5 overwrite
        // them, so both verdicts become Fail.
        int answer;
        const char* port5Tile;
        const char* port5File;
        const char* sameFile;
    } rounds[] = {{mp::IDNO, kNotSaved, "Pass", "Pass"},
                  {mp::IDYES, "Save RDT File successs!!", "Fail", "Fail"}};
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.answer == mp::IDYES ? "Yes" : "No");
        LoadBench(bench("RDT=FAIL\nRDTFLAGS=01\n"));
        ASSERT_NO_FATAL_FAILURE(Press("buttonScanDrive"));
        // Cleared after the scan, so the list compared below holds the questions of this save
        // alone.
        messages_.Clear();
        messages_.SetAnswer(round.answer);
        ASSERT_NO_FATAL_FAILURE(Press("buttonSaveRdtLtsResult"));
        std::vector<std::string> texts;
        for (const auto& m : messages_.Entries()) texts.push_back(m.text);
        // Port 1 also finds SAME01_RDT.csv from the earlier round but replaces it without a
        // question. A file named after a readable serial is asked about only when another drive
        // wrote it in the same save.
        EXPECT_EQ((std::vector<std::string>{sameQuestion, port5Question}), texts);
        // This compares pointers, not texts. It works because the table above stores kNotSaved
        // itself; a literal with the same words in its place might not compare equal.
        ExpectTile(5, round.port5Tile, round.port5Tile == kNotSaved ? kRed : kGreen);
        EXPECT_EQ(round.port5File, verdict("SerialNumber__Port05_RDT.csv"));
        EXPECT_EQ(round.sameFile, verdict("SAME01_RDT.csv"));
    }
}

// A minimal page behind the PLC link: only the DOWNLOADINI path is taken.
using IdlePage = mptest::IdleAutomationPage;

TEST_F(EightPortRdtPage, SaveKeysGoToTheConfigurationThePlcDownloaded) {
    // TIMEOUT is there as a witness: it must still be 7 after the page has written its own two
    // keys.
    Put("share/Line B.ini", "[TEST]\nTIMEOUT=7\nSaveRDTResult=1\n");
    g_IniShareFolder = Home() + "/share";
    mptest::FakePlc plc;
    ASSERT_TRUE(plc.Ok());
    // The link is opened as number 1 below, and this key leads it to the fake PLC's device, so it
    // must be in place before Open().
    Put("default.ini", "[EXTRA]\nCOMDEVICE1=" + plc.SlavePath() + "\n");
    IdlePage idle;
    AutomationDispatch dispatch(&idle);
    std::atomic<int> handled{0};
    // The counter rises only after the dispatch has returned. It is atomic because the callback
    // may run on another thread than the test.
    ASSERT_EQ(1, g_PlcLink.Open(1, [&](const std::string& c, const std::string& r) {
        dispatch.OnPlcCommand(c, r);
        ++handled;
    }));
    plc.Write("DOWNLOADINI Line B.ini");
    EXPECT_EQ("DOWNLOADINIOK", plc.ReadUntil("DOWNLOADINIOK"));
    // The reply alone is not enough to go on, as it can arrive while the handler is still at work;
    // the path is read only after the handler has finished.
    ASSERT_TRUE(mptest::PumpUntil([&] { return handled.load() == 1; }, 10000));
    // The callback refers to locals of this test, so the link is closed before they go out of
    // scope.
    g_PlcLink.Close();
    g_IniShareFolder.clear();
    const std::string ini = Home() + "/Config/Line B.ini";
    // The path must name the downloaded copy in Config, not the file in the share folder, so the
    // page's later writes go to the copy.
    ASSERT_EQ(ini, std::string(g_IniPathBuf));

    LoadSampleBench();
    OpenPage();
    EXPECT_EQ(1, page_->SaveRdtResult());
    EXPECT_FALSE(Child<QCheckBox>(*page_, "checkSaveLtsResult")->isChecked());
    QTest::mouseClick(Child<QCheckBox>(*page_, "checkSaveLtsResult"), Qt::LeftButton);
    // The default passed here is empty, so "1" and "0" can only come from keys that are really in
    // the file. One click writes both.
    EXPECT_EQ("1", mp::ProfileString(ini, "TEST", "SaveLTSResult", "", 16));
    EXPECT_EQ("0", mp::ProfileString(ini, "TEST", "SaveRDTResult", "", 16));
    EXPECT_EQ("7", mp::ProfileString(ini, "TEST", "TIMEOUT", "", 16));

    // A page built afterwards starts in LTS mode.
    tabs_.reset();
    // The new page has no memory of the old one, so the ticked box shows that the mode was read
    // back from the file.
    OpenPage();
    EXPECT_TRUE(Child<QCheckBox>(*page_, "checkSaveLtsResult")->isChecked());
    EXPECT_EQ(1, page_->SaveLtsResult());
    QTest::mouseClick(Child<QCheckBox>(*page_, "checkSaveLtsResult"), Qt::LeftButton);
    EXPECT_EQ("0", mp::ProfileString(ini, "TEST", "SaveLTSResult", "", 16));
}

TEST(EightPortRdtResultSet, DialogRoundTripsItsSixThresholds) {
    g_RdtResultSetThreshold = {1, -2, 3, 40, 500, 6000};
    CRdtResultSetDlg dlg;
    EXPECT_EQ("RDT Result Set", dlg.windowTitle().toStdString());
    const char* shown[] = {"1", "-2", "3", "40", "500", "6000"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(shown[i], dlg.Field(i)->text().toStdString()) << i;
    // One entry for each way a field can be read: a plain number, digits with a tail (12), no
    // digits and an empty field (both keep the old value, 3 and 40), a number too large for an int
    // (held at 2147483647) and a leading blank (8).
    const char* typed[] = {"17", "12abc", "abc", "", "99999999999", " 8"};
    for (int i = 0; i < 6; ++i) dlg.Field(i)->setText(typed[i]);
    dlg.show();
    QTest::mouseClick(Child<QPushButton>(dlg, "buttonOk"), Qt::LeftButton);
    EXPECT_EQ(QDialog::Accepted, dlg.result());
    EXPECT_EQ((std::array<int, 6>{17, 12, 3, 40, 2147483647, 8}), g_RdtResultSetThreshold);
    mptest::SaveScreenshot(dlg, "rdt_result_set_dlg");
    mptest::ExpectTextsFit(dlg);
    // The thresholds are global, so they are set back to zeros for whatever test runs next.
    g_RdtResultSetThreshold = {};
}

}  // namespace
