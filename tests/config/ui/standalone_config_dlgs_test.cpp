/*
 * Exercises the small standalone config dialogs by setting their widgets and clicking OK, without
 * entering a modal loop. Their results leave by different routes: the MTP dialog writes to the
 * config file, the flash dialog writes through the caller's pointers, and the rest fill globals or
 * a public member. Input problems are read back from the recorded message boxes.
 */
#include "config/ui/standalone_config_dlgs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>

#include "platform/profile.h"
#include "support/station_fixture.h"
#include "support/ui/find_widget.h"

namespace {

using mptest::Child;

class StandaloneDialogsTest : public mptest::StationTest {
protected:
    std::string Key(const std::string& path, const char* key) {
        char value[64] = {};
        GetPrivateProfileString("CID", key, "<none>", value, sizeof value, path.c_str());
        return value;
    }
    static void Ok(QWidget& dlg) { Child<QPushButton>(dlg, "OK")->click(); }
};

TEST_F(StandaloneDialogsTest, MtpSettingDefaultsAndShortFields) {
    const std::string path = Put("Config/A.ini", "[TEST]\nTIMEOUT=600\n");
    CMtpSettingDlg dlg;
    dlg.SetConfigPath(path);
    // Called by hand after the path is set. The file has no [CID] section, so the values shown are
    // the dialog's defaults.
    dlg.OnInitDialog();
    EXPECT_EQ("63", Child<QLineEdit>(dlg, "SlaveAddress")->text().toStdString());
    EXPECT_EQ("Don't Write Protect",
              Child<QComboBox>(dlg, "CAPHealthFAIL")->currentText().toStdString());
    // Leaving a field with one digit is reported; the digit is still written.
    QLineEdit* slave = Child<QLineEdit>(dlg, "SlaveAddress");
    slave->setText("6");
    // The dialog is never shown, so real focus would not move. sendEvent delivers synchronously,
    // and the message is already recorded on the next line.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(slave, &out);
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("SlaveAddress,Please fill up 2 digits", messages_.Entries()[0].text);
    EXPECT_EQ("ERROR", messages_.Entries()[0].caption);
    Ok(dlg);
    EXPECT_EQ("6", Key(path, "SlaveAddress"));
    EXPECT_EQ("16", Key(path, "BSTMOSandISOMOSReg"));
    EXPECT_EQ("0", Key(path, "CAPHealthFAIL"));
}

TEST_F(StandaloneDialogsTest, FlashManagementMask) {
    // The low byte holds the CE boxes and the high byte the CH boxes: 0x0103 is CE0, CE1 and CH0.
    // Ticking and unticking DontCare must bring these back; CH2 then adds 0x0400, giving 0x0503.
    int maker = 6, mask = 0x0103;
    CFlashManagementDlg dlg;
    dlg.Open(&maker, &mask);
    EXPECT_EQ("Micron", Child<QComboBox>(dlg, "Maker")->currentText().toStdString());
    EXPECT_TRUE(Child<QCheckBox>(dlg, "CE1")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(dlg, "CH0")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(dlg, "CH5")->isHidden());
    Child<QCheckBox>(dlg, "DontCare")->click();
    EXPECT_FALSE(Child<QCheckBox>(dlg, "CE0")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(dlg, "CE0")->isEnabled());
    Child<QCheckBox>(dlg, "DontCare")->click();
    Child<QCheckBox>(dlg, "CH2")->click();
    Ok(dlg);
    EXPECT_EQ(0x0503, mask);
    // A mask of -1 means DontCare and must survive OK unchanged.
    int dontCare = -1;
    CFlashManagementDlg other;
    other.Open(&maker, &dontCare);
    EXPECT_TRUE(Child<QCheckBox>(other, "DontCare")->isChecked());
    Ok(other);
    EXPECT_EQ(-1, dontCare);
}

TEST_F(StandaloneDialogsTest, SmallDialogs) {
    CAddNewConfigDlg add;
    Ok(add);
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Please Input New List No. ", messages_.Entries()[0].text);
    // The refused OK leaves the dialog unaccepted, so the same instance can take a name and be
    // confirmed again.
    EXPECT_NE(QDialog::Accepted, add.result());
    Child<QLineEdit>(add, "NewListNo")->setText("L12");
    Ok(add);
    EXPECT_EQ("L12", g_NewListNo);

    CSectorCountDlg sectors;
    Child<QLineEdit>(sectors, "SectorCount")->setText("256");
    Ok(sectors);
    EXPECT_EQ(256, sectors.m_SectorCount);

    CCidOptionDlg cid;
    Child<QCheckBox>(cid, "CidCheck3")->setChecked(true);
    Child<QComboBox>(cid, "CidList2")->setCurrentIndex(42);
    Ok(cid);
    EXPECT_EQ(1, g_CidOption.LookAhead);
    EXPECT_EQ(42, g_CidOption.RefreshErrorBitTH);
}

}  // namespace
