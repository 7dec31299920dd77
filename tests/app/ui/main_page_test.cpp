// The real production page offscreen: start-up layout, option boxes, commands and the scan.
#include "app/ui/main_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/page_globals.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "controls/color_list_ctrl.h"
#include "controls/hover_button.h"
#include "device/device_tables.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "support/scripted_scan.h"
#include "support/station_fixture.h"

namespace {

// Each test first writes its settings with Put, then calls Start, because Start reads the option
// files once and builds the page from them. The page is a local of the test body, so it is
// destroyed, and writes its column widths, before TearDown resets the switches and takes the
// station down.
class MainPageTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        // A finished scan leaves g_ScanDone at 1, while the port button test has to begin as if no
        // scan had run, so both scan flags go back to 0 for every test.
        g_Scanning = 0;
        g_ScanDone = 0;
        Put("Config/Line A.ini", "[TEST]\nFLASHNAME=BiCS4 TLC\nISP_TYPE=0\n");
        Put("default.ini", "[TEST]\nNUMOFBUTTON=16\n");
    }
    void TearDown() override {
        // The table of dialog hooks is static and outlives the page. Tests put lambdas in it that
        // capture their own locals by reference, so it is emptied before another test's page can
        // call one of them.
        CMainPage::Dialogs() = MainPageDialogs();
        ResetSwitchBlock();
        StationTest::TearDown();
    }
    // Builds the page in the order it depends on: options read, page created, scan operations set,
    // dialog initialised, window shown. With a null ops the page keeps the scan operations it was
    // created with.
    std::unique_ptr<CMainPage> Start(const ScanDeviceOps* ops = nullptr) {
        // The tab control reads the mode switches before it builds the page.
        ReadModeOptions();
        ReadCustomerOptions();
        auto page = std::make_unique<CMainPage>();
        if (ops) page->SetScanDeviceOps(*ops);
        // This is EXPECT and not ASSERT because a fatal gtest assertion can only be used in a
        // function returning void.
        EXPECT_TRUE(page->OnInitDialog());
        // Qt reports a child as visible only when its window is shown too, so without this call
        // every isVisible check in the tests would be false.
        page->show();
        QApplication::processEvents();
        return page;
    }
    template <typename T>
    static T* Find(CMainPage& page, const char* name) {
        // The lookup goes by object name and widget type together, so a widget of another type
        // under the same name counts as not found. The failure prints the name, and the caller
        // still gets the null pointer.
        T* w = page.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(nullptr, w) << name;
        return w;
    }
    // Takes a port counted from 1 and a logical column. The row is port - 1, and g_ListColumnIndex
    // turns the logical column into the shown one. With Progress hidden, for example, logical
    // column 2 is shown column 1. A hidden column has index -1 and gives the text "<hidden>",
    // which no expected cell matches.
    static std::string Cell(CMainPage& page, int port, int logical) {
        const int column = g_ListColumnIndex[logical];
        return column < 0 ? std::string("<hidden>")
                          : page.PortList()->GetItemText(port - 1, column);
    }
    // Four drives of a bench: ISP, ROM code, one that cannot be opened, one without flash ID.
    void FourDrives(mptest::ScriptedScan* script) {
        auto& isp = script->Add(1, 0);
        mptest::FillReply(&isp, 2, 500118192);
        mptest::FillSerial(&isp, "TYX0001");
        // The scan test expects this byte of the parameter block as the text "12" in the bad block
        // column.
        isp.parameter[54] = 12;
        auto& rom = script->Add(2, 0);
        mptest::FillReply(&rom, 0, 2097152, {0xEC, 0xD7, 0x94, 0x7A, 0x54, 0xC3});
        // Ports 3 and 4 fail at different steps, the open and the flash ID read, so that the scan
        // test can tell their status texts and colours apart.
        script->Add(3, 0).openOk = false;
        script->Add(4, 0).flashOk = false;
    }
};

TEST_F(MainPageTest, StartUpBuildsTheListButtonsStatusBarAndCaption) {
    // Replaces the 16-port layout from SetUp. It must come before Start, which takes the port
    // count, font size and capacity width from it.
    Put("default.ini", "[TEST]\nNUMOFBUTTON=8\nFONTSIZE=18\nCAPWIDTH=277\n");
    auto page = Start();
    EXPECT_EQ(8, page->PortList()->rowCount());
    EXPECT_EQ("Port 8", page->PortList()->GetItemText(7, 0));
    // Progress is off by default: the map closes up behind it.
    EXPECT_EQ((std::vector<int>{0, -1, 1, 2, 3, 4, 5, 6, 7, 8}),
              std::vector<int>(g_ListColumnIndex, g_ListColumnIndex + 10));
    // Ten logical columns less the one mapped to -1 leave nine.
    EXPECT_EQ(9, page->PortList()->columnCount());
    // The bars of the hidden Progress column are gone, not left in the list's corner.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A widget given to deleteLater stays a child until its DeferredDelete event is delivered, so
    // the search for bars makes sense only after the events sent just above.
    EXPECT_TRUE(page->PortList()->findChildren<QProgressBar*>().isEmpty());
    EXPECT_EQ(277, page->PortList()->columnWidth(g_ListColumnIndex[COL_CAPACITY]));
    EXPECT_EQ(18, g_ListFontSize);
    // Ports 8 and 9 lie on either side of NUMOFBUTTON=8: the last one in use is shown, checked and
    // flagged 1, the next is hidden, unchecked and flagged 0.
    for (int p : {8, 9}) {
        auto* group = Find<QGroupBox>(*page, ("portGroup" + std::to_string(p)).c_str());
        auto* check = Find<QCheckBox>(*page, ("portCheck" + std::to_string(p)).c_str());
        EXPECT_EQ(p <= 8, group->isVisible()) << p;
        EXPECT_EQ(p <= 8, check->isChecked()) << p;
        EXPECT_EQ(p <= 8 ? 1 : 0, page->UseFlag(p)) << p;
    }
    EXPECT_EQ(QStringLiteral("N"), page->PortButton(1)->Caption().text);
    EXPECT_EQ("Test Count : 0", page->StatusText(0));
    EXPECT_EQ("Pass : 0", page->StatusText(1));
    EXPECT_EQ("Fail : 0", page->StatusText(2));
    EXPECT_EQ("", page->StatusText(4));  // COM port not enabled: the link part is empty
    EXPECT_EQ(QString::fromStdString(std::string(33, ' ') + "___default.ini___"),
              page->windowTitle());
    EXPECT_TRUE(page->IsPageTimerRunning(2));
    EXPECT_FALSE(page->IsPageTimerRunning(1537));
    EXPECT_EQ(QStringLiteral("Line A"), Find<QComboBox>(*page, "configList")->currentText());
    EXPECT_TRUE(Find<QPlainTextEdit>(*page, "configSummary")->toPlainText().contains("BiCS4"));
    EXPECT_EQ(20, Find<QComboBox>(*page, "comboComPort")->count());
    EXPECT_FALSE(Find<QPushButton>(*page, "buttonFixUsbPort")->isVisible());
}

// The widths are saved when the page is destroyed, so each case closes its page in an inner block
// and only then looks at the file.
TEST_F(MainPageTest, ColumnWidthsAreWrittenBackForShownColumnsOnly) {
    struct Case {
        const char* layout;
        int columns;
        const char* writtenKey;  // nullptr: nothing written
    } cases[] = {
        {"[TEST]\nENPROG=1\n", 10, "PROGWIDTH"},
        {"[TEST]\nENPROG=0\nENSTATUS=0\nENCAP=0\nENSN=0\nENVIDPID=0\nENFLASH=0\nENBADBLK=0\n"
         "ENINQ=0\nENWP=0\n",
         1, nullptr},
    };
    for (const auto& c : cases) {
        const std::string file = Put("default.ini", c.layout);
        // Kept outside the block because the list it is measured on is gone by the time the file
        // is compared.
        int writeProtectWidth = 0;
        {
            auto page = Start();
            EXPECT_EQ(c.columns, page->PortList()->columnCount()) << c.layout;
            // Stands for a user dragging the column. The 99 can reach the file only by being read
            // back from the list at the close.
            if (c.writtenKey) page->PortList()->setColumnWidth(g_ListColumnIndex[COL_PROGRESS], 99);
            if (c.writtenKey)
                writeProtectWidth =
                    page->PortList()->columnWidth(g_ListColumnIndex[COL_WRITEPROTECT]);
        }
        if (c.writtenKey) {
            EXPECT_EQ(99, mp::ProfileInt(file, "TEST", c.writtenKey, 0));
            // The default 58 is widened to the header's text.
            EXPECT_LT(58, writeProtectWidth);
            EXPECT_EQ(writeProtectWidth, mp::ProfileInt(file, "TEST", "WPWIDTH", 0));
        } else {
            // With every optional column off, only the port column is left, and its width is not
            // saved. Comparing the whole text catches any added key, not just an expected one.
            EXPECT_EQ(std::string(c.layout), Read("default.ini"));
        }
    }
}

// The widths are written back at the window's close in one write, and not at all when the
// file holds them already: a closing window does not wait on the disk for nothing.
TEST_F(MainPageTest, ColumnWidthsTheLayoutFileHoldsAreNotWrittenAgain) {
    const std::string file = Put("default.ini", "[TEST]\nENPROG=1\n");
    { auto page = Start(); }
    const std::string written = Read("default.ini");
    // Makes sure the first close did write. Otherwise the second close would leave the file alone
    // for the wrong reason and the test would prove nothing.
    EXPECT_NE(std::string::npos, written.find("PROGWIDTH=")) << written;
    struct stat before {};
    ASSERT_EQ(0, stat(file.c_str(), &before));
    { auto page = Start(); }
    struct stat after {};
    ASSERT_EQ(0, stat(file.c_str(), &after));
    EXPECT_EQ(written, Read("default.ini"));
    // Equal text cannot tell a skipped write from one that wrote the same content again. The inode
    // number can, as it changes when a new file takes the old one's place.
    EXPECT_EQ(before.st_ino, after.st_ino) << "the unchanged layout file was written again";
}

// A click has to change three things together: the box, the global switch and the stored key. Some
// boxes also clear others, and those must have their keys rewritten as well.
TEST_F(MainPageTest, OptionBoxesSetSwitchesAndWriteTheirKeys) {
    Put("RAR_UD/Setting.set",
        "[OPTION]\nSaveLogFile=0\nClearSmart=1\n[FUNCTION]\nENABLECLEARSMARTFEATURE=1\n"
        "ENPROGRAMEFUSE=1\n");
    Put("default.ini", "[MAIN]\nPROGRAMEFUSE=1\n");
    auto page = Start();
    const std::string settings = Home() + "/RAR_UD/Setting.set";
    auto* enableLog = Find<QCheckBox>(*page, "checkEnableLog");
    auto* clearSmart = Find<QCheckBox>(*page, "checkClearSmart");
    auto* qcOnly = Find<QCheckBox>(*page, "checkQcTestOnly");
    auto* efuse = Find<QCheckBox>(*page, "checkProgramEfuse");
    auto* autoTest = Find<QCheckBox>(*page, "checkAutoTest");
    auto* updateTester = Find<QCheckBox>(*page, "checkUpdateTester");
    EXPECT_FALSE(enableLog->isChecked());
    EXPECT_EQ(0, g_SaveLogFile);
    EXPECT_TRUE(clearSmart->isChecked());
    // The two conditions come from different files: ENPROGRAMEFUSE in Setting.set shows the box,
    // PROGRAMEFUSE in default.ini checks it.
    EXPECT_TRUE(efuse->isVisible() && efuse->isChecked());
    EXPECT_EQ(1, page->ProgramEfuse());

    // QC-only excludes Clear SMART and the eFuse option. Both start checked, so this one click
    // must clear them and write three keys over two files.
    QTest::mouseClick(qcOnly, Qt::LeftButton);
    EXPECT_TRUE(qcOnly->isChecked());
    EXPECT_FALSE(clearSmart->isChecked());
    EXPECT_FALSE(efuse->isChecked());
    EXPECT_EQ(1, g_QCTestOnly);
    EXPECT_EQ(0, g_ClearSmart);
    EXPECT_EQ("1", mp::ProfileString(settings, "FUNCTION", "QCTestOnly"));
    EXPECT_EQ("0", mp::ProfileString(settings, "OPTION", "ClearSmart"));
    EXPECT_EQ("0", mp::ProfileString(Home() + "/default.ini", "MAIN", "PROGRAMEFUSE"));

    QTest::mouseClick(enableLog, Qt::LeftButton);
    EXPECT_EQ(1, g_SaveLogFile);
    EXPECT_EQ("1", mp::ProfileString(settings, "OPTION", "SaveLogFile"));

    updateTester->setChecked(true);
    // setChecked does not emit clicked, so the switch is set by hand beside the box. Both then
    // start at 1, and the auto test click has something to clear.
    g_UpdateTester = 1;
    QTest::mouseClick(autoTest, Qt::LeftButton);
    EXPECT_EQ(1, g_ENABLEAUTOTEST);
    EXPECT_FALSE(updateTester->isChecked());
    EXPECT_FALSE(updateTester->isEnabled());
    EXPECT_EQ(0, g_UpdateTester);
    // Leaving auto test unlocks the tester update box but does not bring its earlier check mark
    // back.
    QTest::mouseClick(autoTest, Qt::LeftButton);
    EXPECT_TRUE(updateTester->isEnabled());
    EXPECT_FALSE(updateTester->isChecked());
    EXPECT_EQ("0", mp::ProfileString(settings, "OPTION", "ENABLEAUTOTEST"));
}

TEST_F(MainPageTest, ScanRunsOffTheUiThreadAndFillsCellsAndButtons) {
    mptest::ScriptedScan script;
    FourDrives(&script);
    // Keeps the scan inside its probe until release is set, which gives the test a steady moment
    // to look at the page in mid-scan.
    script.hold = true;
    const ScanDeviceOps ops = script.Ops();
    auto page = Start(&ops);
    auto* scan = Find<QPushButton>(*page, "buttonScan");
    auto* start = Find<QPushButton>(*page, "buttonStart");

    QTest::mouseClick(scan, Qt::LeftButton);
    // While the scan waits in its probe, the UI thread keeps serving events.
    bool ticked = false;
    // A zero timer fires only from the event loop, so it ticks only if the click handler has
    // returned and left the UI thread free.
    QTimer::singleShot(0, [&] { ticked = true; });
    // Waits until the timer has fired, the probe is waiting and the button is disabled. The limit
    // of 2000 rounds of at least 1 ms keeps a failure from hanging the test; the checks below then
    // show which condition was missing.
    for (int i = 0; i < 2000 && (!ticked || script.waiting == 0 || scan->isEnabled()); ++i) {
        QApplication::processEvents();
        QTest::qWait(1);
    }
    EXPECT_TRUE(ticked);
    EXPECT_EQ(QStringLiteral("Scanning.."), scan->text());
    EXPECT_FALSE(scan->isEnabled());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_EQ(1, g_Scanning.load());
    // A second request while the scan runs is refused.
    const size_t probed = script.probedDisks.size();
    // Called directly because the scan button is disabled now and would ignore a click.
    page->OnButtonScanusb();
    EXPECT_EQ(probed, script.probedDisks.size());

    // The held probe must be let go before the wait, since the scan cannot end while it is stopped
    // there.
    script.release = true;
    page->WaitScanFinished();
    EXPECT_EQ(QStringLiteral("Scan Drive"), scan->text());
    EXPECT_TRUE(scan->isEnabled());
    EXPECT_EQ(1, g_ScanDone.load());

    struct Expect {
        int port;
        const char* status;
        QColor colour;
        const char* capacity;
        QString caption;
        mp::ColorRef captionColour;
    } expects[] = {
        {1, "Ready", Qt::blue, "244198 MB", "244198 M", kCaptionYellow},
        {2, "Ready", Qt::blue, "1024 MB(romcode)", "1024 M", kCaptionYellow},
        {3, "Card Fail !", Qt::black, "", "X", kCaptionRed},
        {4, "Read FlashID Fail!!", Qt::red, "", "X", kCaptionRed},
        {5, "", Qt::red, "", "N", kCaptionYellow},
    };
    // The capacities are 512-byte sectors turned into whole megabytes by dividing by 2048:
    // 500118192 gives 244198 with the rest dropped, and 2097152 gives exactly 1024. Port 5 has no
    // scripted drive, so its cells stay empty and its button keeps the "N" it had at start-up.
    for (const auto& e : expects) {
        EXPECT_EQ(e.status, Cell(*page, e.port, COL_STATUS)) << e.port;
        EXPECT_EQ(e.colour,
                  page->PortList()->GetCellTextColor(e.port - 1, g_ListColumnIndex[COL_STATUS]))
            << e.port;
        EXPECT_EQ(e.capacity, Cell(*page, e.port, COL_CAPACITY)) << e.port;
        EXPECT_EQ(e.caption, page->PortButton(e.port)->Caption().text) << e.port;
        EXPECT_EQ(e.captionColour, page->PortButton(e.port)->Caption().color) << e.port;
    }
    // The serial is shown with its blank padding, so the trailing spaces are part of the expected
    // text.
    EXPECT_EQ("TYX0001             ", Cell(*page, 1, COL_SERIAL));
    EXPECT_EQ("12", Cell(*page, 1, COL_BADBLOCK));
    EXPECT_EQ("TOSHIBA", Cell(*page, 1, COL_FLASH));
    EXPECT_EQ("SAMSUNG", Cell(*page, 2, COL_FLASH));

    page->ClearPortCells();
    // Applies the list's pending cell changes now, so that the reads below do not depend on when
    // it would do so itself.
    page->PortList()->FlushPending();
    EXPECT_EQ("", Cell(*page, 1, COL_STATUS));
    EXPECT_EQ("Port 1", page->PortList()->GetItemText(0, 0));
}

TEST_F(MainPageTest, PortButtonsHotKeysAndRunHooks) {
    Put("RAR_UD/Setting.set", "[OPTION]\nSupportHotKey=1\n");
    mptest::ScriptedScan script;
    FourDrives(&script);
    const ScanDeviceOps ops = script.Ops();
    auto page = Start(&ops);
    std::vector<int> opened;
    CMainPage::Dialogs().ssdInformation = [&](QWidget*, int port) { opened.push_back(port); };
    int starts = 0;
    // Takes the place of the real start, so the test counts requests without running one.
    page->SetStartHandler([&](CMainPage*) { ++starts; });

    // Before a scan: DRAM TEST does nothing.
    page->OnButtonDramTest();
    EXPECT_EQ(0, starts);
    EXPECT_EQ(0, g_DramTestRequested);

    // The key is sent to the configuration list on purpose: the hot key must work even when a
    // child widget that takes letters itself receives it.
    QTest::keyClick(Find<QComboBox>(*page, "configList"), Qt::Key_R);
    page->WaitScanFinished();
    EXPECT_EQ(1, g_ScanDone.load());
    EXPECT_EQ("Ready", Cell(*page, 1, COL_STATUS));

    QTest::mouseClick(page->PortButton(1), Qt::LeftButton);
    QTest::mouseClick(page->PortButton(9), Qt::LeftButton);  // no device there
    EXPECT_EQ(std::vector<int>{1}, opened);
    // Clicking a port without a device still selects it, though no information window opens.
    EXPECT_EQ(9, page->SelectedPort());
    g_MpRunActive = 1;
    // During a run the click is ignored altogether: port 9 stays selected and port 2 is not added
    // to the opened list. The 2 that appears there later comes from the double click on row 1.
    QTest::mouseClick(page->PortButton(2), Qt::LeftButton);
    EXPECT_EQ(9, page->SelectedPort());
    g_MpRunActive = 0;

    // A double click on a row opens that port's information; a right click on a usable
    // port's row opens its Device Detail window, on a port without a drive nothing.
    emit page->PortList()->cellDoubleClicked(1, 0);
    EXPECT_EQ((std::vector<int>{1, 2}), opened);
    std::vector<std::string> details;
    CMainPage::Dialogs().deviceDetail = [&](QWidget*, int row, int code, int sub,
                                            const std::string& status) {
        details.push_back(std::to_string(row) + ":" + std::to_string(code) + ":" +
                          std::to_string(sub) + ":" + status);
    };
    // The error arrays are indexed by row, so entry 0 belongs to port 1. 0x61 is 97 in decimal,
    // which gives "0:97:3:Ready" below.
    g_PortErrorCode[0] = 0x61;
    g_PortErrorSubCode[0] = 3;
    auto rowPoint = [&](int row) {
        return page->PortList()->visualItemRect(page->PortList()->item(row, 0)).center();
    };
    emit page->PortList()->customContextMenuRequested(rowPoint(0));
    emit page->PortList()->customContextMenuRequested(rowPoint(2));  // "Card Fail !": dropped
    emit page->PortList()->customContextMenuRequested(rowPoint(0));
    EXPECT_EQ((std::vector<std::string>{"0:97:3:Ready", "0:97:3:Ready"}), details);

    QTest::keyClick(Find<QPlainTextEdit>(*page, "configSummary"), Qt::Key_Space);
    EXPECT_EQ(1, starts);
    // The same call did nothing before the scan. Now that g_ScanDone is 1, it sets the request
    // flag and goes through the start handler.
    page->OnButtonDramTest();
    EXPECT_EQ(2, starts);
    EXPECT_EQ(1, g_DramTestRequested);
}

TEST_F(MainPageTest, FixedPortModeCreatesTheMapAndFixUsbPortLearns) {
    Put("RAR_UD/Setting.set", "[FUNCTION]\nENABLESORTUSB=1\n[FIXUSBPORT]\nPortInfo_RootPath=D\n");
    mptest::ScriptedScan script;
    const ScanDeviceOps ops = script.Ops();
    auto page = Start(&ops);
    EXPECT_TRUE(Find<QPushButton>(*page, "buttonFixUsbPort")->isVisible());
    EXPECT_FALSE(Read("Drives/D/TYX_Port_Info/FixUsbPort.set").size());  // created empty
    // An empty read alone would not show that the file is there, so its existence is checked
    // separately.
    EXPECT_TRUE(mp::FileExists(Home() + "/Drives/D/TYX_Port_Info/FixUsbPort.set"));
    EXPECT_EQ("D", page->ScanState().portInfoRootPath);
    QTest::mouseClick(Find<QPushButton>(*page, "buttonFixUsbPort"), Qt::LeftButton);
    page->WaitScanFinished();
    // One click must lead to exactly one port search, made with the learn argument 1.
    EXPECT_EQ(std::vector<int>{1}, script.searchLearnArgs);
}

TEST_F(MainPageTest, BarCodeButtonsFollowTheirSwitchesAndOpenTheDialogMode) {
    struct Case {
        const char* option;
        const char* text;
    } cases[] = {// "&&" shows one "&" (a single one would mark a mnemonic and vanish).
                 {"ShowPPID", "Bar Code    SN && WWN && PPID"},
                 {"ShowBarcodePSIDMSID", "Bar Code    SN && WWN && PSID/MSID"},
                 {"ShowBarcodePSID", "Bar Code    SN && WWN && PSID"}};
    std::vector<int> modes;
    CMainPage::Dialogs().barCode = [&](QWidget*, int mode) { modes.push_back(mode); };
    for (const auto& c : cases) {
        // The switches are globals, so without this reset the option of the previous case could
        // still be on and decide the button's text.
        ResetSwitchBlock();
        Put("RAR_UD/Setting.set",
            std::string("[FUNCTION]\nENABLEBARCODE=1\n[OPTION]\n") + c.option + "=1\n");
        auto page = Start();
        auto* snWwn = Find<QPushButton>(*page, "buttonBarCodeSnWwn");
        EXPECT_EQ(QString::fromLatin1(c.text), snWwn->text()) << c.option;
        EXPECT_TRUE(snWwn->isVisible()) << c.option;  // these inputs imply the WWN input
        QTest::mouseClick(Find<QPushButton>(*page, "buttonBarCode"), Qt::LeftButton);
        QTest::mouseClick(snWwn, Qt::LeftButton);
    }
    // Each of the three cases adds a 0 from the plain bar code button and then a 1 from the SN and
    // WWN button.
    EXPECT_EQ((std::vector<int>{0, 1, 0, 1, 0, 1}), modes);
}

TEST_F(MainPageTest, ConfigurationListSelectsThroughTheConfigurationPage) {
    Put("Config/Line B.ini", "[TEST]\nFLASHNAME=N48R QLC\nISP_TYPE=1\n");
    auto page = Start();
    auto* list = Find<QComboBox>(*page, "configList");
    auto* summary = Find<QPlainTextEdit>(*page, "configSummary");
    ASSERT_EQ(2, list->count());
    list->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it.
    emit list->activated(1);  // no configuration page: the page keeps the name itself
    EXPECT_STREQ("Line B", g_ConfigName);
    EXPECT_EQ(1, g_ConfigSelectedIndex);
    EXPECT_TRUE(summary->toPlainText().contains("Flash:   N48R QLC"));
    EXPECT_FALSE(summary->toPlainText().contains("ISP4810.bin"));  // ISP_TYPE 1: no firmware
    int selected = 0;
    CMainPage::Dialogs().selectConfig = [&] { ++selected; };
    list->setCurrentIndex(0);
    emit list->activated(0);
    EXPECT_EQ(1, selected);
    // With the hook installed the page only calls it and leaves the global name alone. The summary
    // still follows the list, and Line A with ISP_TYPE=0 names a firmware file again.
    EXPECT_STREQ("Line B", g_ConfigName);  // the configuration page makes it current
    EXPECT_TRUE(summary->toPlainText().contains("ISP4810.bin"));
}

TEST_F(MainPageTest, QcStationSwapsStartAndQc) {
    Put("RAR_UD/Setting.set", "[FUNCTION]\nBeQCTool=1\n");
    auto page = Start();
    auto* start = Find<QPushButton>(*page, "buttonStart");
    auto* qc = Find<QPushButton>(*page, "buttonQc");
    EXPECT_TRUE(qc->isVisible());
    EXPECT_FALSE(start->isVisible());
    EXPECT_LT(qc->y(), Find<QPushButton>(*page, "buttonQuit")->y());
    // A hidden widget keeps its geometry, so the Start button's position can still be compared.
    EXPECT_GT(qc->y(), start->y());
    EXPECT_FALSE(Find<QPlainTextEdit>(*page, "configSummary")->isVisible());
    EXPECT_FALSE(Find<QCheckBox>(*page, "checkAutoTest")->isVisible());
}

}  // namespace
