// The real frame window started offscreen for the station's modes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTabBar>
#include <fstream>
#include <sstream>

#include "app/app_startup.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/main_page.h"
#include "app/ui/main_tab_ctrl.h"
#include "app/ui/mp_app.h"
#include "support/station_fixture.h"
#include "support/ui/screenshots.h"

namespace {

class FrameTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        Put("Config/Line A.ini", "[TEST]\nFLASHNAME=B58R TLC\nISP_TYPE=0\n");
        Put("Config/Line B.ini", "[TEST]\nFLASHNAME=N48R QLC\nISP_TYPE=1\n");
    }
    void TearDown() override {
        ResetSwitchBlock();
        StationTest::TearDown();
    }
    static QStringList TabTexts(CMainFrameDlg& frame) {
        QStringList out;
        for (int i = 0; i < frame.Tabs()->count(); ++i) out << frame.Tabs()->tabText(i);
        return out;
    }
};

const std::string kHead = "TYX Mass Production Tool" + std::string(37, ' ');

}  // namespace

TEST_F(FrameTest, ModesGiveTheirTabsAndCaptions) {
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
         {"Test"},
         kHead + "  - TY4810 Partial DRAM Non-IM  D0505A -     Line 3"},
        {"phy_pirel",
         "[FUNCTION]\nPHYMODIFY=1\n[OPTION]\nEnPirelMode=1\n",
         8,
         {"Test"},
         kHead + "  - TY4810 Partial DRAM Non-IM  D0505A -     "},
        {"qc_station",
         "[FUNCTION]\nBeQCTool=1\n[OPTION]\nTITLEBARSTR=QC bench\n",
         2,
         {"QC"},
         "Partial DRAM Non-IM - TY7300 QC Tool D0505A -     QC bench"},
        {"qc_and_clear_smart",
         "[FUNCTION]\nBeQCTool=1\n[OPTION]\nENABLECLEARSMARTTOOL=1\n",
         2,
         {"QC"},
         "Partial DRAM Non-IM - TY4810  Clear S.M.A.R.T. Tool Version 1.7(D0505A)"},
        {"clear_smart",
         "[OPTION]\nENABLECLEARSMARTTOOL=1\n",
         1,
         {},
         "Partial DRAM Non-IM - TY4810  Clear S.M.A.R.T. Tool Version 1.7(D0505A)"},
        {"long_suffix",
         "[OPTION]\nTITLEBARSTR=0123456789012345678901234567890123456789\n",
         6,
         {"Test"},
         kHead + "  - TY4810 Partial DRAM Non-IM  D0505A -     " +
             "0123456789012345678901234567890123"},
    };
    for (const auto& c : cases) {
        ResetSwitchBlock();
        Put("RAR_UD/Setting.set", c.settings);
        CMainFrameDlg frame;
        ASSERT_TRUE(frame.OnInitDialog()) << c.name;
        EXPECT_EQ(c.enabledSlots, frame.Tabs()->PageCount()) << c.name;
        EXPECT_EQ(c.tabs, TabTexts(frame)) << c.name;
        EXPECT_EQ(c.caption, frame.windowTitle().toStdString()) << c.name;
        EXPECT_STREQ("D0505A", g_ToolVersion);
        EXPECT_EQ(c.tabs.isEmpty()
                      ? nullptr
                      : static_cast<IMainPage*>(qobject_cast<CMainPage*>(frame.Tabs()->PageAt(0))),
                  g_MainDlgPtr)
            << c.name;
        if (!c.tabs.isEmpty()) {
            EXPECT_EQ(PAGE_MAIN, frame.Tabs()->PageKindAt(0));
        }
        EXPECT_EQ(0xFF, frame.Tabs()->PageKindAt(c.tabs.size()));
        frame.WaitVolumeCheck();
    }
    EXPECT_TRUE(messages_.Entries().empty());
    EXPECT_EQ(nullptr, g_MainDlgPtr);  // the frames are gone
}

TEST_F(FrameTest, ProductionPageShowsTheConfigurationSummary) {
    Put("RAR_UD/Setting.set", "[INITIAL]\nLISTNO=Line B\n");
    CMainFrameDlg frame;
    ASSERT_TRUE(frame.OnInitDialog());
    frame.show();
    auto* list = frame.findChild<QComboBox*>("configList");
    auto* summary = frame.findChild<QPlainTextEdit*>("configSummary");
    ASSERT_TRUE(list && summary);
    EXPECT_EQ(2, list->count());
    EXPECT_EQ(QStringLiteral("Line B"), list->currentText());
    EXPECT_TRUE(summary->toPlainText().contains("Flash:   N48R QLC"));
    EXPECT_FALSE(summary->toPlainText().contains("ISP4810.bin"));  // ISP_TYPE 1
    mptest::SaveScreenshot(frame, "main_frame_production_tab");
    g_MainDlgPtr->ShowConfigSummary("Line A");
    EXPECT_TRUE(summary->toPlainText().contains("Firmware:   ISP4810.bin"));
    frame.WaitVolumeCheck();
}

TEST_F(FrameTest, FatalSettingConflictEndsTheStart) {
    Put("RAR_UD/Setting.set",
        "[FUNCTION]\nENABLEBARCODE=1\nENABLEBARCODEWWN=1\n[OPTION]\nOpenMP=1\n");
    CMpApp app;
    app.InitInstance({});
    EXPECT_TRUE(app.StartupFailed());
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("ERROR", messages_.Entries()[0].caption);
    EXPECT_NE(std::string::npos, messages_.Entries()[0].text.find("ENABLEBARCODEWWN=1"));
}

TEST_F(FrameTest, SignedModeNeedsTheSigningLibrary) {
    Put("RAR_UD/Setting.set", "[OPTION]\nFennix=1\n");
    {
        CMainFrameDlg frame;
        EXPECT_FALSE(frame.OnInitDialog());
        EXPECT_TRUE(frame.StartupFailed());
        EXPECT_EQ(0, frame.Tabs()->count());  // no page is created
    }
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Load MSSha256 DLL fail,Error Code=126", messages_.Entries()[0].text);
    EXPECT_EQ("WARNNING", messages_.Entries()[0].caption);

    messages_.Clear();
    std::ifstream in(FAKE_SIGN_FULL, std::ios::binary);
    std::stringstream lib;
    lib << in.rdbuf();
    Put("MSSHA256DLL.dll", lib.str());
    Put("RSAKey/A/public.bin", std::string(256, '\x02'));
    Put("RSAKey/A/private.bin", std::string(256, '\x03'));
    CMainFrameDlg frame;
    EXPECT_TRUE(frame.OnInitDialog());
    EXPECT_EQ(QStringList{"Test"}, TabTexts(frame));
    EXPECT_TRUE(messages_.Entries().empty());
    frame.WaitVolumeCheck();
}

TEST_F(FrameTest, ExitCodeWithOpenMpBeforeAnyPortRan) {
    Put("RAR_UD/Setting.set", "[OPTION]\nOpenMP=1\n");
    CMainFrameDlg frame;
    ASSERT_TRUE(frame.OnInitDialog());
    frame.WaitVolumeCheck();
    frame.reject();
    CMpApp app;
    EXPECT_EQ(0x12345678, app.ExitInstance());
    g_PortErrorCode[2] = 0x22;
    g_PortErrorCode[15] = 0x30;
    EXPECT_EQ(0x8004, app.ExitInstance());
    for (auto& c : g_PortErrorCode) c = 0;
}
