// The real frame window started offscreen for the station's modes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "app/app_startup.h"
#include "app/auto_test.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/main_page.h"
#include "app/ui/main_tab_ctrl.h"
#include "app/ui/mp_app.h"
#include "config/config_globals.h"
#include "config/ui/parameter_page_widget.h"
#include "config/ui/qc_setting_page_widget.h"
#include "device/device_tables.h"
#include "platform/profile.h"
#include "support/station_fixture.h"
#include "support/ui/screenshots.h"
#include "support/ui/start_pump.h"
#include "tools/ui/update_cid_page.h"

namespace {

// Each test writes its settings first, builds a frame and calls OnInitDialog, then looks at tabs,
// boxes, globals and messages. The mode switches are process globals, so the fixture resets them
// on both sides of a test; otherwise one test's mode would carry into the next.
class FrameTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        // The configuration pages need the flash database and real configurations.
        CopySampleStation();
    }
    // The reverse of SetUp: the switches are reset while the station fixture still stands.
    void TearDown() override {
        ResetSwitchBlock();
        StationTest::TearDown();
    }
    // The captions come back in tab order, so comparing the list checks both which tabs exist and
    // where they stand.
    static QStringList TabTexts(CMainFrameDlg& frame) {
        QStringList out;
        for (int i = 0; i < frame.Tabs()->count(); ++i) out << frame.Tabs()->tabText(i);
        return out;
    }
    // The operator's click on a tab of the frame.
    static void ClickTab(CMainFrameDlg& frame, int position) {
        // A real mouse click rather than setCurrentIndex, because a click on the tab already in
        // front must also reach the frame; setCurrentIndex with the current index would signal
        // nothing.
        QTabBar* bar = frame.Tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(position).center());
    }
    // The operator's pick in the production page's configuration list.
    static void PickConfig(CMainFrameDlg& frame, int position) {
        // The ASSERT ends only this helper, not the calling test, which goes on with the failure
        // recorded.
        auto* list = frame.findChild<QComboBox*>("configList");
        ASSERT_NE(nullptr, list);
        list->setCurrentIndex(position);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so the helper
        // emits it by hand; without it the frame would not hear of the pick.
        emit list->activated(position);
    }
    // Reads the selection back from the settings file, so a test sees what was saved and not just
    // what is in memory. A missing key gives an empty string.
    std::string ListNo() {
        return mp::ProfileString(Home() + "/RAR_UD/Setting.set", "INITIAL", "LISTNO", "", 64);
    }
};

// The title's fixed first part: 24 characters of name and 37 spaces, so the station's own text
// starts after 61 characters.
const std::string kHead = "TYX Mass Production Tool" + std::string(37, ' ');

}  // namespace

TEST_F(FrameTest, ModesGiveTheirTabsAndCaptions) {
    // One row per mode: the settings file's text, and the slots, tabs and title it must give. In
    // the rows here enabledSlots equals the number of tabs. The QC switch wins over clear-SMART
    // for the tabs but not for the title, and a 40-character title suffix is cut to its first 34.
    struct Case {
        const char* name;
        const char* settings;
        int enabledSlots;
        QStringList tabs;  // the pages built so far
        std::string caption;
    } cases[] = {
        {"normal",
         "[OPTION]\nTITLEBARSTR=Line 3\n",
         6,
         {"Test", "Parameter", "ID Table", "Self Test Result", "LTS Info", "8P RDT Result"},
         kHead + "  - TY4810 Partial DRAM Non-IM  D0505A -     Line 3"},
        {"phy_pirel",
         "[FUNCTION]\nPHYMODIFY=1\n[OPTION]\nEnPirelMode=1\n",
         8,
         {"Test", "Parameter", "ID Table", "Self Test Result", "Phy Modify", "LTS Info",
          "8P RDT Result", "QC Test"},
         kHead + "  - TY4810 Partial DRAM Non-IM  D0505A -     "},
        {"qc_station",
         "[FUNCTION]\nBeQCTool=1\n[OPTION]\nTITLEBARSTR=QC bench\n",
         2,
         {"QC", "QC Setting"},
         "Partial DRAM Non-IM - TY7300 QC Tool D0505A -     QC bench"},
        {"qc_and_clear_smart",
         "[FUNCTION]\nBeQCTool=1\n[OPTION]\nENABLECLEARSMARTTOOL=1\n",
         2,
         {"QC", "QC Setting"},
         "Partial DRAM Non-IM - TY4810  Clear S.M.A.R.T. Tool Version 1.7(D0505A)"},
        {"clear_smart",
         "[OPTION]\nENABLECLEARSMARTTOOL=1\n",
         1,
         {"Clear SMART Tool"},
         "Partial DRAM Non-IM - TY4810  Clear S.M.A.R.T. Tool Version 1.7(D0505A)"},
        // A 6395 package still gives the normal tabs: no switch selects the update-CID page.
        {"update_cid_package",
         "[CONTROLLER]\nICVersion=TY6395EN\n",
         6,
         {"Test", "Parameter", "ID Table", "Self Test Result", "LTS Info", "8P RDT Result"},
         kHead + "  - TY4810 Partial DRAM Non-IM  D0505A -     "},
        {"long_suffix",
         "[OPTION]\nTITLEBARSTR=0123456789012345678901234567890123456789\n",
         6,
         {"Test", "Parameter", "ID Table", "Self Test Result", "LTS Info", "8P RDT Result"},
         kHead + "  - TY4810 Partial DRAM Non-IM  D0505A -     " +
             "0123456789012345678901234567890123"},
    };
    for (const auto& c : cases) {
        // The switches of the previous row must go before the next settings are read: a BeQCTool
        // left on from qc_station would give a later row the QC tabs.
        ResetSwitchBlock();
        Put("RAR_UD/Setting.set", c.settings);
        CMainFrameDlg frame;
        ASSERT_TRUE(frame.OnInitDialog()) << c.name;
        EXPECT_EQ(c.enabledSlots, frame.Tabs()->PageCount()) << c.name;
        EXPECT_FALSE(frame.Tabs()->SlotEnabled(PAGE_ONLY_UPDATE_CID)) << c.name;
        EXPECT_EQ(c.tabs, TabTexts(frame)) << c.name;
        EXPECT_EQ(c.caption, frame.windowTitle().toStdString()) << c.name;
        EXPECT_STREQ("D0505A", g_ToolVersion);
        // The global must point at the page in the first tab. When that page is not a CMainPage,
        // qobject_cast gives null and the static_cast keeps it null, so the expected global is
        // null too.
        EXPECT_EQ(c.tabs.isEmpty()
                      ? nullptr
                      : static_cast<IMainPage*>(qobject_cast<CMainPage*>(frame.Tabs()->PageAt(0))),
                  g_MainDlgPtr)
            << c.name;
        if (c.tabs == QStringList{"Clear SMART Tool"}) {
            EXPECT_EQ(PAGE_CLEAR_SMART_TOOL, frame.Tabs()->PageKindAt(0));
        } else if (!c.tabs.isEmpty()) {
            // QC Setting takes the place of Parameter at position 1, so exactly one of the two
            // page globals is set: in qc_station g_QCSettingPage, in normal g_ParameterPage.
            const bool qc = c.tabs.contains("QC Setting");
            EXPECT_EQ(PAGE_MAIN, frame.Tabs()->PageKindAt(0));
            EXPECT_EQ(qc ? PAGE_QC_SETTING : PAGE_PARAMETER, frame.Tabs()->PageKindAt(1));
            EXPECT_EQ(qc, g_QCSettingPage != nullptr) << c.name;
            EXPECT_EQ(!qc, g_ParameterPage != nullptr) << c.name;
        }
        // Positions count from 0, so the number of tabs is the first position past the end, which
        // must answer 0xFF. With six tabs that is position 6.
        EXPECT_EQ(0xFF, frame.Tabs()->PageKindAt(c.tabs.size()));
        // The QC Test page stands last: in phy_pirel, with eight tabs, at position 7.
        if (c.tabs.contains("QC Test")) {
            EXPECT_EQ(PAGE_QC_TEST, frame.Tabs()->PageKindAt(c.tabs.size() - 1)) << c.name;
        }
        // Waited for while the frame still exists; the end of this pass destroys it and the next
        // one resets the switches.
        frame.WaitVolumeCheck();
    }
    // Checked once after the loop, so a message box from any row fails the test here.
    EXPECT_TRUE(messages_.Entries().empty());
    EXPECT_EQ(nullptr, g_MainDlgPtr);  // the frames are gone
    EXPECT_EQ(nullptr, g_ParameterPage);
    EXPECT_EQ(nullptr, g_QCSettingPage);
    // Dialogs() is reached without a page object, so an entry left set by a frame would outlive
    // it; after the last frame it must be unset.
    EXPECT_FALSE(CMainPage::Dialogs().selectConfig);
}

// The update-CID page exists for its slot, though no setting selects it.
TEST_F(FrameTest, OnlyUpdateCidSlotBuildsItsPage) {
    WritePrivateProfileString("CONTROLLER", "ICVersion", "TY6395EN",
                              (Home() + "/RAR_UD/Setting.set").c_str());
    // Built straight from the slot, without a frame; the unique_ptr deletes the page at the end of
    // the test.
    std::unique_ptr<QWidget> page(CreatePageFor(PAGE_ONLY_UPDATE_CID));
    auto* updateCid = qobject_cast<OnlyUpdateCIDIdentifyPageWidget*>(page.get());
    ASSERT_NE(nullptr, updateCid);
    EXPECT_EQ(1, updateCid->Initialised());
    EXPECT_STREQ("Only Update CID/Identify", PageCaption(PAGE_ONLY_UPDATE_CID));
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(FrameTest, ProductionPageShowsTheConfigurationSummary) {
    Put("RAR_UD/Setting.set", "[INITIAL]\nLISTNO=SSD512_M2_Secure\n");
    CMainFrameDlg frame;
    ASSERT_TRUE(frame.OnInitDialog());
    frame.show();
    auto* list = frame.findChild<QComboBox*>("configList");
    auto* summary = frame.findChild<QPlainTextEdit*>("configSummary");
    ASSERT_TRUE(list && summary);
    // The sample station holds two configurations; LISTNO picks the current one by its name, not
    // by its position.
    EXPECT_EQ(2, list->count());
    EXPECT_EQ(QStringLiteral("SSD512_M2_Secure"), list->currentText());
    EXPECT_TRUE(summary->toPlainText().contains("Flash:   SK HYNIX V4 TLC 512Gb"));
    mptest::SaveScreenshot(frame, "main_frame_production_tab");
    // Asks for another configuration's summary by name through the global interface, without a
    // pick in the list.
    g_MainDlgPtr->ShowConfigSummary("SSD256_25inch");
    EXPECT_TRUE(summary->toPlainText().contains("Firmware:   ISP4810.bin"));
    EXPECT_TRUE(messages_.Entries().empty());
    frame.WaitVolumeCheck();
}

TEST_F(FrameTest, StartUpMarksBoardPortsNonZeroUntilAScanSaysOtherwise) {
    // Set to 0 beforehand, so the 1 below can only come from the frame's start. No scan runs in
    // this test.
    g_BoardPortNonZero = 0;
    CMainFrameDlg frame;
    ASSERT_TRUE(frame.OnInitDialog());
    EXPECT_EQ(1, g_BoardPortNonZero);
    frame.WaitVolumeCheck();
}

TEST_F(FrameTest, PickInTheProductionListGoesThroughTheParameterPage) {
    CMainFrameDlg frame;
    ASSERT_TRUE(frame.OnInitDialog());
    frame.show();
    auto* parameter = qobject_cast<ParameterPageWidget*>(frame.Tabs()->PageAt(1));
    ASSERT_NE(nullptr, parameter);
    auto* listNo = parameter->findChild<QComboBox*>("ListNo");
    auto* model = parameter->findChild<QLineEdit*>("MODELSTRING");
    ASSERT_TRUE(listNo && model);

    // Position 1 is SSD512_M2_Secure. The one pick must show in four places: the global name,
    // LISTNO in the settings file, the Parameter page's own list and its model box.
    PickConfig(frame, 1);
    EXPECT_STREQ("SSD512_M2_Secure", g_ConfigName);
    EXPECT_EQ("SSD512_M2_Secure", ListNo());
    EXPECT_EQ(1, listNo->currentIndex());
    EXPECT_EQ(QStringLiteral("M.2 SATA SSD 512GB"), model->text());
    EXPECT_EQ(0, frame.Tabs()->RefreshCount());  // the production tab stays in front

    // A click on the Parameter tab reloads the selection from its file; a click on the tab
    // in front refreshes nothing.
    WritePrivateProfileString("TEST", "MODELSTRING", "Line 7 model",
                              (Home() + "/Config/SSD512_M2_Secure.ini").c_str());
    // The file was changed after the pick had loaded it, so the new model text can only appear if
    // this click reads the file again.
    ClickTab(frame, 1);
    EXPECT_EQ(1, frame.Tabs()->CurrentPosition());
    EXPECT_EQ(1, frame.Tabs()->RefreshCount());
    EXPECT_EQ(QStringLiteral("Line 7 model"), model->text());
    EXPECT_EQ(1, listNo->currentIndex());
    mptest::SaveScreenshot(frame, "main_frame_parameter_tab");
    ClickTab(frame, 1);
    EXPECT_EQ(1, frame.Tabs()->RefreshCount());

    // Back on the production tab its list shows the selection made current.
    ClickTab(frame, 0);
    // Only clicks that change the tab count: 0 to 1 gave the first refresh, the repeated click
    // none, and 1 to 0 the second.
    EXPECT_EQ(2, frame.Tabs()->RefreshCount());
    EXPECT_EQ(QStringLiteral("SSD512_M2_Secure"),
              frame.findChild<QComboBox*>("configList")->currentText());
    EXPECT_TRUE(messages_.Entries().empty());
    frame.WaitVolumeCheck();
}

// The auto-test start loads the selected configuration into the Parameter page beside the
// window: an event queued before Start runs before the load is shown, and the page shows the
// file's values and serial range once the loop has started.
TEST_F(FrameTest, AutoTestStartLoadsTheSelectionBesideTheWindow) {
    // Must be written before OnInitDialog, which takes the mode from the settings file.
    mp::WriteProfileString(Home() + "/RAR_UD/Setting.set", "OPTION", "ENABLEAUTOTEST", "1");
    CMainFrameDlg frame;
    ASSERT_TRUE(frame.OnInitDialog());
    frame.show();
    auto* page = qobject_cast<CMainPage*>(frame.Tabs()->PageAt(0));
    auto* parameter = qobject_cast<ParameterPageWidget*>(frame.Tabs()->PageAt(1));
    ASSERT_TRUE(page && parameter);
    auto* model = parameter->findChild<QLineEdit*>("MODELSTRING");
    auto* begin = parameter->findChild<QLineEdit*>("SERIALBEGIN");
    ASSERT_TRUE(model && begin);
    PickConfig(frame, 1);
    ASSERT_EQ(QStringLiteral("M.2 SATA SSD 512GB"), model->text());
    const std::string config = Home() + "/Config/SSD512_M2_Secure.ini";
    WritePrivateProfileString("TEST", "MODELSTRING", "Line 7 model", config.c_str());
    // The range the run counts in: the stored keys with today's date laid in, never written.
    const std::string stored = Read("Config/SSD512_M2_Secure.ini");
    const std::string firstSerial = ReadSerialRange(config, false).SERIALBEGIN;
    // An empty first serial would match the box cleared below even if the start never filled it,
    // so the test stops here in that case.
    ASSERT_FALSE(firstSerial.empty());
    begin->setText(QString());  // what the start's serial range must show again

    QString modelThen;
    bool answered = false;
    QTimer::singleShot(0, page, [&] {
        answered = true;
        modelThen = model->text();
    });
    auto* start = page->findChild<QPushButton*>("buttonStart");
    QTest::mouseClick(start, Qt::LeftButton);
    // The start goes on after the click returns, so events are pumped until it has ended; the
    // checks below need its result.
    ASSERT_TRUE(mptest::PumpUntilStartEnded(page));
    ASSERT_EQ(1, page->RunControl().AutoTestRunning())
        << (messages_.Entries().empty() ? std::string() : messages_.Entries().back().text);
    // Checked apart from the text: a timer that never fired would leave modelThen empty and make
    // the next failure misleading.
    EXPECT_TRUE(answered);
    EXPECT_EQ(QStringLiteral("M.2 SATA SSD 512GB"), modelThen)
        << "the window answered only after the configuration was loaded";
    EXPECT_EQ(QStringLiteral("Line 7 model"), model->text());
    EXPECT_EQ(QString::fromStdString(firstSerial), begin->text());
    // The whole file is compared, so a serial range or any other key written back by the start
    // shows up.
    EXPECT_EQ(stored, Read("Config/SSD512_M2_Secure.ini"));

    QTest::mouseClick(start, Qt::LeftButton);  // STOP
    EXPECT_EQ(0, page->RunControl().AutoTestRunning());
    // STOP clears the running flag, but the detection is still waited for before the frame and its
    // page are destroyed.
    page->AutoTest().WaitDetection();
    frame.WaitVolumeCheck();
}

TEST_F(FrameTest, QcStationHandsThePickToTheQcSettingPage) {
    Put("RAR_UD/Setting.set", "[FUNCTION]\nBeQCTool=1\n");
    CMainFrameDlg frame;
    ASSERT_TRUE(frame.OnInitDialog());
    // In QC mode position 1 holds the QC Setting page, so the same pick must reach that page's
    // list and model box instead of the Parameter page's.
    auto* qc = qobject_cast<QCSettingPageWidget*>(frame.Tabs()->PageAt(1));
    ASSERT_NE(nullptr, qc);
    auto* model = qc->findChild<QLineEdit*>("MODELSTRING");
    ASSERT_NE(nullptr, model);

    PickConfig(frame, 1);
    EXPECT_STREQ("SSD512_M2_Secure", g_ConfigName);
    EXPECT_EQ("SSD512_M2_Secure", ListNo());
    EXPECT_EQ(1, qc->findChild<QComboBox*>("ListNo")->currentIndex());
    EXPECT_EQ(QStringLiteral("M.2 SATA SSD 512GB"), model->text());
    EXPECT_TRUE(messages_.Entries().empty());
    frame.WaitVolumeCheck();
}

TEST_F(FrameTest, FatalSettingConflictEndsTheStart) {
    Put("RAR_UD/Setting.set",
        "[FUNCTION]\nENABLEBARCODE=1\nENABLEBARCODEWWN=1\n[OPTION]\nOpenMP=1\n");
    CMpApp app;
    // The call must return by itself, because nothing in this test would end a station that did
    // start.
    app.InitInstance({});
    EXPECT_TRUE(app.StartupFailed());
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("ERROR", messages_.Entries()[0].caption);
    EXPECT_NE(std::string::npos, messages_.Entries()[0].text.find("ENABLEBARCODEWWN=1"));
}

TEST_F(FrameTest, SignedModeNeedsTheSigningLibrary) {
    Put("RAR_UD/Setting.set", "[OPTION]\nFennix=1\n");
    {
        // This frame lives in its own block, so it is gone before the second one is built from the
        // same settings file.
        CMainFrameDlg frame;
        EXPECT_FALSE(frame.OnInitDialog());
        EXPECT_TRUE(frame.StartupFailed());
        EXPECT_EQ(0, frame.Tabs()->count());  // no page is created
    }
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Load MSSha256 DLL fail,Error Code=126", messages_.Entries()[0].text);
    EXPECT_EQ("WARNNING", messages_.Entries()[0].caption);

    // Dropped so that the empty check at the end speaks only of the second start.
    messages_.Clear();
    // Copied as binary, byte for byte, because the station loads this file as a library. The
    // setting stays as it was, so the library and the two key files are all that changes between
    // the starts.
    std::ifstream in(FAKE_SIGN_FULL, std::ios::binary);
    std::stringstream lib;
    lib << in.rdbuf();
    Put("MSSHA256DLL.dll", lib.str());
    Put("RSAKey/A/public.bin", std::string(256, '\x02'));
    Put("RSAKey/A/private.bin", std::string(256, '\x03'));
    CMainFrameDlg frame;
    EXPECT_TRUE(frame.OnInitDialog());
    EXPECT_EQ((QStringList{"Test", "Parameter", "ID Table", "Self Test Result", "LTS Info",
                           "8P RDT Result"}),
              TabTexts(frame));
    EXPECT_TRUE(messages_.Entries().empty());
    frame.WaitVolumeCheck();
}

TEST_F(FrameTest, ExitCodeWithOpenMpBeforeAnyPortRan) {
    Put("RAR_UD/Setting.set", "[OPTION]\nOpenMP=1\n");
    CMainFrameDlg frame;
    ASSERT_TRUE(frame.OnInitDialog());
    frame.WaitVolumeCheck();
    frame.reject();
    // This app never runs InitInstance; ExitInstance works from the globals that the frame's start
    // filled from the settings file.
    CMpApp app;
    EXPECT_EQ(0x12345678, app.ExitInstance());
    // Each port with a nonzero error code sets the bit of its index, whatever the code's value:
    // index 2 gives 0x0004 and index 15 gives 0x8000, together 0x8004.
    g_PortErrorCode[2] = 0x22;
    g_PortErrorCode[15] = 0x30;
    EXPECT_EQ(0x8004, app.ExitInstance());
    // The codes are global and would otherwise still be set for a later test in the same process.
    for (auto& c : g_PortErrorCode) c = 0;
}
