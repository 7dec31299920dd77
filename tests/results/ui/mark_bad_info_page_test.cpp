// The Mark BAD Info page built on the simulated bench: the two column layouts, Show Result,
// the UNC walk and their messages.
#include "results/ui/mark_bad_info_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "device/switch_block.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "results/port_bench.h"
#include "results/ui/page_press.h"
#include "results/ui/self_test_result_page.h"
#include "support/ui/find_widget.h"
#include "support/ui/screenshots.h"

namespace {

using mptest::Child;

// Drive 1: no entry; drive 2: two entries (program fail without a plane, early retire);
// drive 3: a 2^32-sector ISP drive with two UNC pages; drive 4: no UNC page; drive 5:
// sectors per page 0.
const char kBench[] =
    "[DRIVE1]\nSTAGE=ISP2\nPAGEKB=8\nPLANES=1\nINFOBLOCK=21\nDIAGPARA=3/9/12\nMARKBADCOUNT=0\n"
    "[DRIVE2]\nSTAGE=ISP2\nPAGEKB=8\nPLANES=1\nINFOBLOCK=21\nDIAGPARA=3/9/12\n"
    "MARKBAD=300/10/1/45/3/2/255/10000/77 301/11/3/9/0/1/1/12/78\n"
    "[DRIVE3]\nSTAGE=ISP2\nPAGEKB=32\nPLANES=1\nCAPACITY=4294967296\n"
    "UNCPAGES=0:80120034 1:FFFF0000 3FFFFFF:8ABC00FF\n"
    "[DRIVE4]\nSTAGE=ISP2\nPAGEKB=32\nPLANES=1\nCAPACITY=4000000\n"
    "[DRIVE5]\nSTAGE=ISP2\nSECTORSPERPAGE=0\n";

// Each test starts with the five-drive bench loaded and ports 1 to 5 assigned, but without a page.
// Build creates it later, because the switch for the UNC column has to be in the setting file
// before the page is constructed.
class MarkBadInfoPageTest : public mptest::PortBenchTest {
protected:
    void SetUp() override {
        PortBenchTest::SetUp();
        LoadBench(kBench);
        UseDrivePorts(5);
    }
    // An ASSERT in a helper leaves only the helper. Callers wrap Build and Press in
    // ASSERT_NO_FATAL_FAILURE, or a test would go on with page_ or list_ still null.
    void Build(bool uncSwitch) {
        if (uncSwitch) {
            ASSERT_TRUE(mp::MakeFolders(mp::ProgramPath("\\RAR_UD")));
            ASSERT_TRUE(
                mp::WriteProfileString(SettingFilePath(), "FUNCTION", "SHOW_UNCPageInfo", "1"));
        }
        page_ = std::make_unique<CMarkBadInfoPage>();
        page_->resize(1100, 600);
        // isVisible() is false for every child of a hidden window, so the button checks in the
        // tests mean something only once the page itself is shown.
        page_->show();
        list_ = Child<QTableWidget>(*page_, "listMarkBad");
    }
    void Press(const char* button, int port) { mptest::PressOnPort(*page_, button, port); }
    QStringList Row(int row) const { return mptest::ListRow(*list_, row); }
    QStringList Headers() const { return mptest::ListHeaders(*list_); }
    QString Field(const char* name) const { return Child<QLineEdit>(*page_, name)->text(); }

    std::unique_ptr<CMarkBadInfoPage> page_;
    // Points into page_'s widgets and is not owned: null before Build, valid only while that page
    // lives.
    QTableWidget* list_ = nullptr;
};

TEST_F(MarkBadInfoPageTest, ShowResultListsTheMarkedBlocks) {
    ASSERT_NO_FATAL_FAILURE(Build(false));
    EXPECT_EQ(Headers(), (QStringList{"Block", "Page", "Fail Reason", "ECC Error Bits", "CE",
                                      "Channel", "Plane", "Erase Counts", "Time Stamp(Hrs)"}));
    EXPECT_FALSE(Child<QPushButton>(*page_, "buttonUncPage")->isVisible());
    EXPECT_EQ(Child<QComboBox>(*page_, "comboPort")->count(), 5);

    // Zero marked blocks is a normal answer: the count field shows 0, and no message is raised.
    ASSERT_NO_FATAL_FAILURE(Press("buttonShowResult", 1));
    EXPECT_EQ(Field("editTotalCount"), "0");
    EXPECT_EQ(list_->rowCount(), 0);

    ASSERT_NO_FATAL_FAILURE(Press("buttonShowResult", 2));
    EXPECT_EQ(Field("editTotalCount"), "2");
    ASSERT_EQ(list_->rowCount(), 2);
    // Traced from the bench entry 300/10/1/45/3/2/255/10000/77: block and page appear in decimal
    // and hex (300 = 12Ch), reason 1 is a program fail, whose 45 error bits are masked with
    // asterisks, and plane 255 is shown as "*". The early retire entry below does show its 9 bits.
    EXPECT_EQ(Row(0), (QStringList{"300 (12Ch)", "10 (Ah)", "Program Fail", "************", "3",
                                   "2", "*", "10000", "77"}));
    EXPECT_EQ(Row(1)[2], "Early Retire");
    EXPECT_EQ(Row(1)[3], "9");
    EXPECT_TRUE(Texts().empty());
    mptest::SaveScreenshot(*page_, "mark_bad_info_page");

    ASSERT_NO_FATAL_FAILURE(Press("buttonShowResult", 5));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Can't get SectorsPerPage information !! "});
    EXPECT_EQ(list_->rowCount(), 2);  // a failed show leaves the list as it was
}

TEST_F(MarkBadInfoPageTest, UncPagesWithTheSwitch) {
    ASSERT_NO_FATAL_FAILURE(Build(true));
    ASSERT_TRUE(page_->ShowsUncPages());
    EXPECT_TRUE(Child<QPushButton>(*page_, "buttonUncPage")->isVisible());
    EXPECT_EQ(Headers().value(0), "UNC Page Addr");
    // The nine columns of the plain layout move right by one to make room for the address column.
    EXPECT_EQ(Headers().size(), 10);

    ASSERT_NO_FATAL_FAILURE(Press("buttonShowResult", 2));
    // A marked block has no UNC address, so its first cell stays blank. A missing row would read
    // as blank too; the next check proves that the row exists.
    EXPECT_EQ(Row(0).value(0), "");
    EXPECT_EQ(Row(0).value(1), "300 (12Ch)");

    // 2^32 sectors (byte 24 = 1): the walk reaches the last logical page.
    ASSERT_NO_FATAL_FAILURE(Press("buttonUncPage", 3));
    // Of the three bench entries, page 1 with FFFF0000 is not listed. For page 0, 80120034 splits
    // into the upper half 0x8012 and the low byte 0x34. At 32 KiB, or 64 sectors, per page, 2^32
    // sectors make 2^26 pages, so the last is 0x3FFFFFF.
    ASSERT_EQ(list_->rowCount(), 2);
    EXPECT_EQ(Row(0).mid(0, 3), (QStringList{"0x0", "0x8012", "0x34"}));
    EXPECT_EQ(Row(1).mid(0, 3), (QStringList{"0x3FFFFFF", "0x8ABC", "0xFF"}));
    EXPECT_EQ(Field("editStatus").toStdString(), "Read UNC page info completely!\n");
    EXPECT_TRUE(Texts().empty());
    mptest::SaveScreenshot(*page_, "mark_bad_info_page_unc");

    ASSERT_NO_FATAL_FAILURE(Press("buttonUncPage", 4));
    // A walk that finds nothing clears the rows of port 3, unlike the failed show in the test
    // above.
    EXPECT_EQ(list_->rowCount(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"There are no any UNC page existing!!"});

    // Texts() does not empty the message log, so port 4's message must go before port 5's is
    // compared alone.
    messages_.Clear();
    ASSERT_NO_FATAL_FAILURE(Press("buttonUncPage", 5));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Can't get SectorsPerPage information !! "});
}

TEST_F(MarkBadInfoPageTest, SelfTestPageRunTimeReadReportsItsFailure) {
    FlashInfoReply reply = {};
    reply.bytes[3] = 16;     // sectors per page
    reply.bytes[43] = 0x02;  // 16-sector page, one plane
    std::vector<uint8_t> out;
    // The reply holds a usable geometry, which leaves the invalid handle as the reason for the
    // failure. The function is static and needs no page.
    EXPECT_EQ(CSelfTestResultPage::ReadRunTimeBadInfo(kInvalidDriveHandle, 12, &out, reply), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Read RunTime Bad information fail !!"});
}

}  // namespace
