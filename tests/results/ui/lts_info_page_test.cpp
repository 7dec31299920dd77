// The LTS Info page with real widgets over simulated drives: the run time, the verdict and its
// colour, and the port list filled at the first paint that finds a drive.
#include "results/ui/lts_info_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "device/device_tables.h"
#include "support/bench_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"

namespace {

using mptest::Child;

class LtsInfoPageTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        LoadBench(
            "[DRIVE1]\nATTACH=DIRECT\nLETTER=E\nLTS=1 12345\n"
            "[DRIVE2]\nATTACH=DIRECT\nLTS=0 600\n"
            "[DRIVE3]\nATTACH=DIRECT\nLTS=1 600 NOSIG\n"
            "[DRIVE4]\nATTACH=DIRECT\nLTS=1 9\n"
            "[DRIVE5]\nATTACH=DIRECT\nLTS=1 -12345\n"
            "[DRIVE6]\nATTACH=DIRECT\nREJECT=BE\n");
        page_ = std::make_unique<CLtsInfoPage>();
        page_->resize(620, 240);
        combo_ = Child<QComboBox>(*page_, "comboPort");
        verdict_ = Child<QLabel>(*page_, "staticVerdict");
        runTime_ = Child<QLineEdit>(*page_, "editRunTime");
    }
    void TearDown() override {
        page_.reset();
        BenchTest::TearDown();
    }
    void Scan(int ports) {
        for (int port = 1; port <= ports; ++port) {
            HubConnect[port] = 1;
            g_PortDriveId[port] = static_cast<uint8_t>(port == 1 ? 'E' : port);
        }
    }
    // Chooses the port's item and presses the button; waits until the read has ended.
    void ShowPort(int port) {
        combo_->setCurrentIndex(combo_->findData(port));
        ASSERT_GE(combo_->currentIndex(), 0) << port;
        QTest::mouseClick(Child<QPushButton>(*page_, "buttonShowLtsInfo"), Qt::LeftButton);
        ASSERT_TRUE(mptest::PumpUntil([this] { return !page_->Busy(); }, 20000))
            << "the read never ended";
    }
    QColor TextColor() const { return verdict_->palette().color(QPalette::WindowText); }

    std::unique_ptr<CLtsInfoPage> page_;
    QComboBox* combo_ = nullptr;
    QLabel* verdict_ = nullptr;
    QLineEdit* runTime_ = nullptr;
};

const QColor kBlue(0, 0, 200), kRed(200, 0, 0);

TEST_F(LtsInfoPageTest, ShowsRunTimeAndVerdictInItsColour) {
    // Painted before any scan: nothing to list yet; the first paint after the scan fills it.
    page_->show();
    QApplication::processEvents();
    EXPECT_EQ(0, combo_->count());
    Scan(6);
    page_->update();
    ASSERT_TRUE(mptest::PumpUntil([this] { return combo_->count() == 6; }, 5000));
    EXPECT_EQ("Port 1 ( E: )", combo_->itemText(0).toStdString());
    EXPECT_EQ(0, combo_->currentIndex());
    EXPECT_EQ(kRed, TextColor());  // the empty field

    struct Step {
        int port;
        const char* runTime;
        const char* text;
        QColor color;
    } steps[] = {
        {1, "1234", "LTS PASS !", kBlue},
        {2, "60", "LTS Fail !", kRed},
        {1, "1234", "LTS PASS !", kBlue},
        {3, "60", "LTS Info is not exist !", kRed},
        {5, "-1234", "LTS PASS !", kBlue},
        {4, "-1234", "LTS Info is not exist!", kRed},  // the run-time field keeps its text
    };
    for (const auto& s : steps) {
        ShowPort(s.port);
        EXPECT_TRUE(messages_.Entries().empty()) << s.port;
        EXPECT_EQ(s.runTime, runTime_->text().toStdString()) << s.port;
        EXPECT_EQ(s.text, verdict_->text().toStdString()) << s.port;
        EXPECT_EQ(s.color, TextColor()) << s.port;
        if (s.port == 1) mptest::SaveScreenshot(*page_, "lts_info_page_pass");
        if (s.port == 2) mptest::SaveScreenshot(*page_, "lts_info_page_fail");
    }
    EXPECT_EQ(16, verdict_->font().pixelSize());
    EXPECT_EQ(QFont::Black, verdict_->font().weight());

    // A refused read after a pass: the verdict is emptied and red, the run time left alone.
    ShowPort(1);
    ShowPort(6);
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Read LTS Info Fail !!", messages_.Entries()[0].text);
    EXPECT_EQ("", verdict_->text().toStdString());
    EXPECT_EQ(kRed, TextColor());
    EXPECT_EQ("1234", runTime_->text().toStdString());

    // The list is filled once: a later scan does not change it.
    HubConnect[7] = 1;
    page_->update();
    QApplication::processEvents();
    EXPECT_EQ(6, combo_->count());
}

TEST_F(LtsInfoPageTest, EscAndEnterLeaveThePageShown) {
    page_->show();
    QTest::keyClick(page_.get(), Qt::Key_Escape);
    QTest::keyClick(page_.get(), Qt::Key_Return);
    EXPECT_TRUE(page_->isVisible());
}

}  // namespace
