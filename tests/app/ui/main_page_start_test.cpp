// The real production page's Start button reaches the run control.
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "app/switch_block.h"
#include "app/ui/main_page.h"
#include "device/run_globals.h"
#include "support/station_fixture.h"

namespace {

class MainPageStartTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        Put("Config/Line A.ini", "[TEST]\nFLASHNAME=BiCS4 TLC\nTIMEOUT=600\n[CID]\nWWN16=0\n");
        Put("default.ini", "[TEST]\nNUMOFBUTTON=16\n");
        ReadModeOptions();
        ReadCustomerOptions();
        page_ = std::make_unique<CMainPage>();
        ASSERT_TRUE(page_->OnInitDialog());
        page_->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        page_.reset();
        g_MpRunActive = 0;
        ResetSwitchBlock();
        StationTest::TearDown();
    }
    void ClickStart() {
        QTest::mouseClick(page_->findChild<QPushButton*>("buttonStart"), Qt::LeftButton);
        QApplication::processEvents();
    }
    std::unique_ptr<CMainPage> page_;
};

TEST_F(MainPageStartTest, StartButtonRunsTheStartChecks) {
    g_MpRunActive = 1;
    ClickStart();
    ASSERT_EQ(messages_.Entries().size(), 1u);
    EXPECT_EQ(messages_.Entries()[0].text, "Thread is running");
    EXPECT_EQ(page_->RunControl().RunTimeoutTimer(), 0);

    // Without a Parameter page nothing can be built: the start ends with the build message.
    g_MpRunActive = 0;
    messages_.Clear();
    ClickStart();
    ASSERT_FALSE(messages_.Entries().empty());
    EXPECT_EQ(messages_.Entries().back().text, "Build FW Bin Fail");
    EXPECT_EQ(messages_.Entries().back().caption, "Please Check FW package");
    EXPECT_FALSE(page_->IsPageTimerRunning(kTimerElapsed));
    EXPECT_EQ(g_MpRunActive, 0);
}

}  // namespace
