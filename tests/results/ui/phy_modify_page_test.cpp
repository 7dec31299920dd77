// The Phy Modify page with real widgets over a simulated drive's register file.
#include "results/ui/phy_modify_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/run_globals.h"
#include "device/device_tables.h"
#include "support/bench_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"

namespace {

using mptest::Child;

// The page is built in SetUp, before any port is marked as connected. The test then changes the
// global port tables itself, as a scan would, and checks the effect both in the widgets and in the
// simulated drive.
class PhyModifyPageTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        g_MpRunActive = 0;
        LoadBench("[DRIVE1]\nATTACH=DIRECT\nLETTER=E\nPHYREGS=A5=0005\n[DRIVE2]\nATTACH=DIRECT\n");
        page_ = std::make_unique<CPhyModifyPage>();
        page_->resize(560, 200);
        page_->show();
        combo_ = Child<QComboBox>(*page_, "comboPort");
        address_ = Child<QLineEdit>(*page_, "editAddress");
        value_ = Child<QLineEdit>(*page_, "editValue");
    }
    void TearDown() override {
        page_.reset();
        // The flag is global and the test leaves it at 1, so without this reset later tests in the
        // same process would start with a production run active.
        g_MpRunActive = 0;
        BenchTest::TearDown();
    }
    // The page fills its port list when the popup opens. The popup is closed again at once, so
    // that it does not take the mouse and keys meant for the page.
    void DropDown() {
        combo_->showPopup();
        combo_->hidePopup();
    }
    void Press(const char* button) {
        QTest::mouseClick(Child<QPushButton>(*page_, button), Qt::LeftButton);
        ASSERT_TRUE(mptest::PumpUntil([this] { return !page_->Busy(); }, 20000))
            << button << " never ended";
    }
    void Type(QLineEdit* edit, const char* keys) {
        edit->clear();
        // Typed key by key, since setText would bypass the filtering of characters. The field is
        // cleared first because typing adds to what is there.
        QTest::keyClicks(edit, keys);
    }
    // Also empties the log, so each call returns only the messages since the last one.
    std::vector<std::string> Texts() {
        std::vector<std::string> t;
        for (const auto& m : messages_.Entries()) t.push_back(m.text);
        messages_.Clear();
        return t;
    }

    std::unique_ptr<CPhyModifyPage> page_;
    QComboBox* combo_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* value_ = nullptr;
};

TEST_F(PhyModifyPageTest, ReadsAndWritesTheRegisterOfTheChosenDrive) {
    EXPECT_EQ(0, combo_->count());  // empty until it first drops down
    HubConnect[1] = 1;
    g_PortDriveId[1] = 'E';
    DropDown();
    ASSERT_EQ(1, combo_->count());
    EXPECT_EQ("Port 1 ( E: )", combo_->itemText(0).toStdString());
    // A later scan shows at the next drop-down, the first port selected again.
    HubConnect[2] = 1;
    g_PortDriveId[2] = 2;
    // Removes the selection, so the index 0 expected below must have been set by the refill.
    combo_->setCurrentIndex(-1);
    DropDown();
    ASSERT_EQ(2, combo_->count());
    EXPECT_EQ(0, combo_->currentIndex());

    // Keys that are not hex digits never reach the fields; four characters at most.
    Type(address_, "g-a 5x");
    EXPECT_EQ("a5", address_->text().toStdString());
    Type(value_, "12345");
    EXPECT_EQ("1234", value_->text().toStdString());

    Press("buttonRead");
    EXPECT_EQ(std::vector<std::string>{"Read DRAM Success!"}, Texts());
    // The register holds 0005 and is shown without leading zeros, in place of the 1234 typed
    // before.
    EXPECT_EQ("5", value_->text().toStdString());

    Type(value_, "beef");
    Press("buttonWrite");
    EXPECT_EQ(std::vector<std::string>{"Access DRAM Success!"}, Texts());
    // Read from the simulated drive itself, so the write is proved without relying on the page's
    // own read.
    EXPECT_EQ(0xBEEF, Drive(1)->PhyRegister(0xA5));
    // The same register with leading zeros; the value comes back in capitals although it was typed
    // in lower case.
    Type(address_, "00A5");
    Press("buttonRead");
    EXPECT_EQ("BEEF", value_->text().toStdString());
    messages_.Clear();
    mptest::SaveScreenshot(*page_, "phy_modify_page");

    // An empty address: refused, nothing sent; the value field is cleared by the read.
    Drive(1)->ClearCommands();
    Type(address_, "");
    Press("buttonWrite");
    Press("buttonRead");
    EXPECT_EQ((std::vector<std::string>{"Please input Address!!", "Please input Address!!"}),
              Texts());
    EXPECT_EQ("", value_->text().toStdString());
    EXPECT_TRUE(Drive(1)->Commands().empty());

    // During a production run the page sends nothing.
    g_MpRunActive = 1;
    Type(address_, "A5");
    Type(value_, "1");
    Press("buttonWrite");
    EXPECT_EQ(std::vector<std::string>{"Thread is running"}, Texts());
    EXPECT_TRUE(Drive(1)->Commands().empty());
    EXPECT_EQ(0xBEEF, Drive(1)->PhyRegister(0xA5));

    // Escape and Return close an ordinary Qt dialog; this page has to stay open.
    QTest::keyClick(page_.get(), Qt::Key_Escape);
    QTest::keyClick(page_.get(), Qt::Key_Return);
    EXPECT_TRUE(page_->isVisible());
}

}  // namespace
