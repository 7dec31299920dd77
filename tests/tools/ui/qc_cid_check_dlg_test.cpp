// The QC CID-check dialog with real widgets: every flag and check has a box of its own and
// comes back through init and OK unchanged; the serial-number length and its combo.
#include "tools/ui/qc_cid_check_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "support/ui/find_widget.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

namespace {

using mptest::Child;

// The box of each flag, in flag order; flag 52 is "Dual DRAM".
constexpr int kFlagIds[kQcCidCheckFlags] = {
    1695, 1696, 1697, 1698, 1699, 1700, 1701, 1702, 1703, 1704, 1503, 1504, 1505, 1506,
    1507, 1508, 1509, 1510, 1511, 1512, 1513, 1705, 1706, 1707, 1708, 1709, 1710, 1711,
    1712, 1714, 1713, 1715, 1721, 1724, 1024, 1025, 1725, 1727, 1732, 1733, 1734, 1048,
    1069, 1070, 1736, 1737, 1742, 1746, 1747, 1748, 1752, 1026, 1796, 1514};

std::string IdName(int id) { return "idc" + std::to_string(id); }

QCheckBox* BoxOf(QWidget& dlg, int id) { return Child<QCheckBox>(dlg, IdName(id).c_str()); }

// A box takes a click on its indicator or text, not on the empty width of its grid cell.
void ClickBox(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// The boxes of the flags and checks that are on.
std::vector<int> CheckedIds(QWidget& dlg) {
    std::vector<int> on;
    for (int id : kFlagIds)
        if (BoxOf(dlg, id)->isChecked()) on.push_back(id);
    for (int id : {1716, 1718, 1720, 1722, 1735})
        if (BoxOf(dlg, id)->isChecked()) on.push_back(id);
    return on;
}

// A dialog over a record, as a caller runs it.
std::unique_ptr<CQCCIDCheckDlg> Open(const QcCidCheckRecord& r) {
    auto dlg = std::make_unique<CQCCIDCheckDlg>();
    dlg->record = r;
    dlg->OnInitDialog();
    dlg->show();
    return dlg;
}

void Ok(QWidget& dlg) { QTest::mouseClick(Child<QPushButton>(dlg, "idc1"), Qt::LeftButton); }

}  // namespace

TEST(QcCidCheckDlg, ShowsItsBoxesAndTheLengths) {
    QcCidCheckRecord r;
    r.snLength = 20;
    auto dlg = Open(r);
    EXPECT_EQ("QC setting", dlg->windowTitle());
    for (int id : kFlagIds) EXPECT_TRUE(BoxOf(*dlg, id)->isVisible()) << id;
    EXPECT_EQ("Dual DRAM", BoxOf(*dlg, 1796)->text());
    EXPECT_EQ("Dram Clock", BoxOf(*dlg, 1721)->text());
    QComboBox* lengths = Child<QComboBox>(*dlg, "idc1723");
    ASSERT_EQ(20, lengths->count());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(QString::number(i + 1), lengths->itemText(i));
    EXPECT_EQ("20", lengths->currentText());
    mptest::SaveScreenshot(*dlg, "qc_cid_check_dlg");
    mptest::ExpectTextsFit(*dlg);
}

// One flag at a time, both ways: shown from the record on its own box only, and its box alone
// gives the record with only that flag. A box shared by two flags fails both.
TEST(QcCidCheckDlg, EveryFlagRoundTripsOnItsOwnBox) {
    for (int n = 0; n < kQcCidCheckFlags; ++n) {
        SCOPED_TRACE("flag " + std::to_string(n));
        QcCidCheckRecord r;
        r.flags[n] = 1;
        auto dlg = Open(r);
        EXPECT_EQ(std::vector<int>{kFlagIds[n]}, CheckedIds(*dlg));
        Ok(*dlg);
        EXPECT_EQ(QDialog::Accepted, dlg->result());
        EXPECT_TRUE(r == dlg->record);

        auto clicked = Open(QcCidCheckRecord{});
        ClickBox(BoxOf(*clicked, kFlagIds[n]));
        Ok(*clicked);
        EXPECT_TRUE(r == clicked->record);
    }
}

TEST(QcCidCheckDlg, EveryCheckRoundTripsOnItsOwnBox) {
    struct Case {
        int QcCidCheckRecord::*field;
        int id;
    } cases[] = {
        {&QcCidCheckRecord::checkFormFactor, 1716}, {&QcCidCheckRecord::checkMaxExtIntlv, 1718},
        {&QcCidCheckRecord::checkSpareRatio, 1720}, {&QcCidCheckRecord::checkSnLength, 1722},
        {&QcCidCheckRecord::checkIspFile, 1735},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QcCidCheckRecord r;
        r.*c.field = 7;  // any non-zero value is on; OK hands back 1
        auto dlg = Open(r);
        EXPECT_EQ(std::vector<int>{c.id}, CheckedIds(*dlg));
        Ok(*dlg);
        r.*c.field = 1;
        EXPECT_TRUE(r == dlg->record);

        auto clicked = Open(QcCidCheckRecord{});
        ClickBox(BoxOf(*clicked, c.id));
        Ok(*clicked);
        EXPECT_TRUE(r == clicked->record);
    }
}

TEST(QcCidCheckDlg, TheLengthIsTheSelectedIndexPlusOneAndNeedsItsCheck) {
    QcCidCheckRecord r;
    r.snLength = 7;
    auto dlg = Open(r);
    QComboBox* lengths = Child<QComboBox>(*dlg, "idc1723");
    EXPECT_EQ(6, lengths->currentIndex());
    EXPECT_FALSE(lengths->isEnabled());
    ClickBox(BoxOf(*dlg, 1722));
    EXPECT_TRUE(lengths->isEnabled());
    ClickBox(BoxOf(*dlg, 1722));
    EXPECT_FALSE(lengths->isEnabled());
    ClickBox(BoxOf(*dlg, 1722));
    lengths->setCurrentIndex(11);
    Ok(*dlg);
    EXPECT_EQ(12, dlg->record.snLength);
    EXPECT_EQ(1, dlg->record.checkSnLength);

    // Shown with the check on: the combo is open at once. A length outside 1..20 selects
    // nothing and comes back as 0.
    r.checkSnLength = 1;
    r.snLength = 21;
    auto outside = Open(r);
    EXPECT_TRUE(Child<QComboBox>(*outside, "idc1723")->isEnabled());
    EXPECT_EQ(-1, Child<QComboBox>(*outside, "idc1723")->currentIndex());
    Ok(*outside);
    EXPECT_EQ(0, outside->record.snLength);
}

TEST(QcCidCheckDlg, CancelHandsTheRecordBackAsItCame) {
    QcCidCheckRecord r;
    r.flags[3] = 1;
    r.snLength = 5;
    auto dlg = Open(r);
    ClickBox(BoxOf(*dlg, kFlagIds[10]));
    QTest::mouseClick(Child<QPushButton>(*dlg, "idc2"), Qt::LeftButton);
    EXPECT_EQ(QDialog::Rejected, dlg->result());
    EXPECT_TRUE(r == dlg->record);
}
