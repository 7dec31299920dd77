// "Other Setting" and "Set Copy Compare" on a configuration of a temporary station.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>

#include "config/config_globals.h"
#include "config/ui/copy_compare_dlg.h"
#include "config/ui/other_setting_dlg.h"
#include "device/switch_block.h"
#include "platform/profile.h"
#include "support/station_fixture.h"
#include "support/ui/find_widget.h"

namespace {

// 32 characters is the one length accepted for PSID and one of the two accepted for MSID, so this
// value gets past both length checks.
const std::string k32(32, 'A');

// Starts each test with AES and TCG on, the state in which the PSID and MSID fields can be edited.
// The switches are globals, so they are reset on both sides of a test to keep one test's choice
// out of the next.
class DialogTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        g_ThermalThrottlingOn = 0;
        path_ = Put("Config/A.ini", "[CID]\nAES=1\nTCG=1\n");
    }
    void TearDown() override {
        ResetSwitchBlock();
        StationTest::TearDown();
    }
    template <class T>
    static T* In(QWidget& dlg, const char* name) {
        return mptest::Child<T>(dlg, name);
    }
    std::string Key(const char* section, const char* key) {
        char value[600] = {};
        GetPrivateProfileString(section, key, "<none>", value, sizeof value, path_.c_str());
        return value;
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const auto& e : messages_.Entries()) out.push_back(e.text);
        return out;
    }
    // The tests set their switches before this call, because the dialog chooses its visible groups
    // and fills its fields while it is initialized.
    void Open(COtherSettingDlg& dlg) {
        dlg.SetConfigPath(path_);
        dlg.OnInitDialog();
    }
    std::string path_;
};

TEST_F(DialogTest, OtherSettingWithEverySwitchOffWritesOnlyTheSecurityKeys) {
    COtherSettingDlg dlg;
    Open(dlg);
    EXPECT_FALSE(In<QWidget>(dlg, "FennixGroup")->isVisibleTo(&dlg));
    EXPECT_FALSE(In<QWidget>(dlg, "DynamicSLCSize")->isVisibleTo(&dlg));
    EXPECT_TRUE(In<QWidget>(dlg, "SecurityGroup")->isVisibleTo(&dlg));
    EXPECT_EQ("0", In<QLineEdit>(dlg, "PSID")->text().toStdString());  // missing key
    // The "0" shown for the missing key is not a valid PSID, so OK would be refused unless the
    // field is filled first.
    In<QLineEdit>(dlg, "PSID")->setText(QString::fromStdString(k32));
    In<QLineEdit>(dlg, "MSID")->setText("0123456789ABCDEF");
    In<QPushButton>(dlg, "OK")->click();
    EXPECT_TRUE(Messages().empty());
    // The whole text is searched instead of one section, because the dialog spreads its keys over
    // several. That way the second loop proves that the names of the switched-off groups appear
    // nowhere.
    const std::string file = Read("Config/A.ini");
    for (const char* key : {"AES=1", "TCG=1", "IEEE1667=0", "Pyrite=0", "Opalite=0", "ResetAPI=0",
                            "TOLK_Security=0", "MSID=0123456789ABCDEF"})
        EXPECT_NE(std::string::npos, file.find(key)) << key;
    EXPECT_EQ(k32, Key("CID", "PSID"));
    for (const char* key : {"EnShadowErase", "DynamicSLCSize", "GUIDSTR", "PublicKey",
                            "EnLoadPSIDFile", "TTDeltaT2", "EnMAVROWWN"})
        EXPECT_EQ(std::string::npos, file.find(key)) << key;
}

TEST_F(DialogTest, OtherSettingSecurityRules) {
    COtherSettingDlg dlg;
    Open(dlg);
    QCheckBox* aes = In<QCheckBox>(dlg, "AES");
    QCheckBox* opal = In<QCheckBox>(dlg, "TCG");
    In<QCheckBox>(dlg, "IEEE1667")->click();
    // Opalite and IEEE1667 exclude each other: ticking the second clears the first without a
    // message.
    In<QCheckBox>(dlg, "Opalite")->click();
    EXPECT_FALSE(In<QCheckBox>(dlg, "IEEE1667")->isChecked());
    aes->click();  // off: Opal goes with it and takes its dependents
    EXPECT_FALSE(opal->isChecked());
    EXPECT_FALSE(opal->isEnabled());
    EXPECT_FALSE(In<QCheckBox>(dlg, "Opalite")->isChecked());
    EXPECT_EQ("", In<QLineEdit>(dlg, "PSID")->text().toStdString());
    EXPECT_FALSE(In<QLineEdit>(dlg, "MSID")->isEnabled());
    aes->click();
    // click() has no effect on a disabled box, so this also depends on AES having enabled TCG
    // again. AES alone does not tick it.
    opal->click();
    EXPECT_TRUE(In<QLineEdit>(dlg, "PSID")->isEnabled());
}

TEST_F(DialogTest, OtherSettingChecksRefuseAndKeepTheFile) {
    struct Case {
        // setup runs before the dialog is built, because the switches must already be set when it
        // opens; change edits the open dialog just before OK is pressed.
        std::function<void()> setup;
        std::function<void(COtherSettingDlg&)> change;
        const char* message;
    } cases[] = {
        {[] {},
         [](COtherSettingDlg& d) {
             // The PSID is valid here, which leaves the MSID as the sole reason for refusal: its
             // 20 characters are neither 16 nor 32.
             In<QLineEdit>(d, "PSID")->setText(QString::fromStdString(k32));
             In<QLineEdit>(d, "MSID")->setText("01234567890123456789");
         },
         "Please check MSID length whether is 16 or 32!!\n"},
        {[] {}, [](COtherSettingDlg& d) { In<QLineEdit>(d, "PSID")->setText("SHORT"); },
         "Please check PSID length whether is 32!!\n"},
        {[] { g_EnableLoadPSID = 1; },
         [](COtherSettingDlg& d) { In<QCheckBox>(d, "EnLoadPSIDFile")->click(); },
         "Can't find psid file - "},
        {[] { g_ShowBarcodePSIDMSID = 1; },
         [](COtherSettingDlg& d) { In<QCheckBox>(d, "AES")->click(); },
         "Please check AES because you turn on ShowBarcodePSIDMSID!"},
        {[] { g_ShowDynamicSLCSize = g_B16 = 1; },
         [](COtherSettingDlg& d) {
             In<QLineEdit>(d, "PSID")->setText(QString::fromStdString(k32));
             In<QLineEdit>(d, "MSID")->setText(QString::fromStdString(k32));
             // 255 is the highest size accepted, so 256 is the first one refused. The valid PSID
             // and MSID keep the length checks silent.
             In<QLineEdit>(d, "DynamicSLCSize")->setText("256");
         },
         "Dynamic SLC Cache Size > 255 or < 0!"},
        {[] { g_ShowGUID = g_B16 = 1; },
         [](COtherSettingDlg& d) {
             In<QLineEdit>(d, "PSID")->setText(QString::fromStdString(k32));
             In<QLineEdit>(d, "MSID")->setText(QString::fromStdString(k32));
             // One digit short of the 32 that a GUID needs.
             In<QLineEdit>(d, "GUIDSTR")->setText(QString(31, 'a'));
         },
         "Please Check GUID format!"},
    };
    for (const Case& c : cases) {
        // Switches from the previous case would otherwise stay on and bring their own checks into
        // this one.
        ResetSwitchBlock();
        c.setup();
        messages_.Clear();
        COtherSettingDlg dlg;
        Open(dlg);
        c.change(dlg);
        In<QPushButton>(dlg, "OK")->click();
        ASSERT_EQ(1u, Messages().size()) << c.message;
        // Position 0 means that the text begins with the expected words, so a message may go on
        // with details such as a path.
        EXPECT_EQ(0u, Messages()[0].find(c.message)) << Messages()[0];
        // The cases share one file, and no MSID may ever appear in it: a refused OK must stop
        // before the first key is written, not halfway through.
        EXPECT_EQ("<none>", Key("CID", "MSID")) << c.message;
        EXPECT_NE(QDialog::Accepted, dlg.result());
    }
    // A mixed-case 32-digit GUID and an empty SLC size (read as 0) pass.
    g_ShowGUID = g_ShowDynamicSLCSize = g_B16 = 1;
    COtherSettingDlg dlg;
    Open(dlg);
    In<QLineEdit>(dlg, "PSID")->setText(QString::fromStdString(k32));
    In<QLineEdit>(dlg, "MSID")->setText(QString::fromStdString(k32));
    // 16 + 6 + 10 characters make 32 hexadecimal digits. They are stored exactly as typed, with
    // upper and lower case kept.
    In<QLineEdit>(dlg, "GUIDSTR")->setText("0123456789abcdefABCDEF0123456789");
    In<QLineEdit>(dlg, "DynamicSLCSize")->setText("");
    messages_.Clear();
    In<QPushButton>(dlg, "OK")->click();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ("0123456789abcdefABCDEF0123456789", Key("CID", "GUIDSTR"));
}

TEST_F(DialogTest, OtherSettingSignedFirmwareGroup) {
    // This switch alone brings up the group. The values checked next are what the dialog offers
    // when the file has none of these keys.
    g_Fennix = 1;
    COtherSettingDlg dlg;
    Open(dlg);
    EXPECT_TRUE(In<QWidget>(dlg, "FennixGroup")->isVisibleTo(&dlg));
    EXPECT_EQ("9", In<QComboBox>(dlg, "PhyLossLevel")->currentText().toStdString());
    EXPECT_EQ("50 bits", In<QComboBox>(dlg, "TLCFullDieECCTH")->currentText().toStdString());
    EXPECT_EQ("0100", In<QLineEdit>(dlg, "SLCSamplingBlockQuantity")->text().toStdString());
    In<QComboBox>(dlg, "PublicKey")->setCurrentIndex(2);
    In<QLineEdit>(dlg, "PSID")->setText(QString::fromStdString(k32));
    In<QLineEdit>(dlg, "MSID")->setText(QString::fromStdString(k32));
    In<QPushButton>(dlg, "OK")->click();
    // The list is saved as its position, here 2. The group's keys go to three sections, Others,
    // TEST and RDT, so a lookup has to name the right one.
    EXPECT_EQ("2", Key("Others", "PublicKey"));
    EXPECT_EQ("9", Key("TEST", "PhyLossLevel"));
    EXPECT_EQ("00000000", Key("RDT", "SLCSamplingDWellTime"));
    EXPECT_EQ("1", Key("RDT", "TLCSamplingTestMode"));
}

// The copy-compare dialog's values as the page holds them.
struct CopyValues {
    // Each character is the number of a pattern, in the order in which they are to run: "012" is
    // pattern 0, then 1, then 2.
    std::string order = "012";
    // 256 sectors is more than the dialog's bar can show, so the tests start from a value that has
    // to be limited.
    int fail = 0, random = 0, sectors = 256;
};

TEST_F(DialogTest, CopyCompareListAndOrder) {
    Put("Config/A.ini",
        "[CopyCmpPattern]\n0=0-255\n1=AA\n2=55\n9=Customize1\nCustomize1=/p/one.bin\n");
    CopyValues v;
    CSetCopyCompareDlg dlg;
    // The dialog gets pointers and writes the results through them on OK, so the values must
    // outlive it; here they are declared before it.
    dlg.Open(&v.order, &v.fail, &v.random, &v.sectors, path_);
    EXPECT_EQ("0xAA", In<QRadioButton>(dlg, "Pattern1")->text().toStdString());
    EXPECT_EQ("Customize1", In<QRadioButton>(dlg, "Pattern9")->text().toStdString());
    // Pattern 3 has no key in the section and is hidden. In the same way the second path field
    // stays hidden, since no pattern refers to a second custom file.
    EXPECT_FALSE(In<QRadioButton>(dlg, "Pattern3")->isVisibleTo(&dlg));
    EXPECT_TRUE(In<QLineEdit>(dlg, "PatternFile1")->isVisibleTo(&dlg));
    EXPECT_FALSE(In<QLineEdit>(dlg, "PatternFile2")->isVisibleTo(&dlg));
    EXPECT_EQ("/p/one.bin", In<QLineEdit>(dlg, "PatternFile1")->text().toStdString());
    EXPECT_EQ(128, In<QSlider>(dlg, "LbaCount")->value());  // 256 is beyond the bar
    // A sector is 512 bytes: 128 * 512 = 65536 bytes, which is 64.0 KB.
    EXPECT_EQ("64.0 KB", In<QLabel>(dlg, "LbaCountText")->text().toStdString());

    auto* list = In<QTableWidget>(dlg, "PatternList");
    ASSERT_EQ(3, list->rowCount());
    EXPECT_EQ("0x55", list->item(2, 1)->text().toStdString());
    list->selectRow(1);
    In<QPushButton>(dlg, "Remove")->click();
    // The first column is the position in the list and not the pattern number. After the removal
    // 0x55 moves up from row 2 to row 1 and is numbered again.
    EXPECT_EQ("1", list->item(1, 0)->text().toStdString());
    In<QRadioButton>(dlg, "Pattern9")->setChecked(true);
    In<QPushButton>(dlg, "Add")->click();
    In<QRadioButton>(dlg, "NBytes")->setChecked(true);
    In<QSlider>(dlg, "LbaCount")->setValue(1);
    // The label follows the bar at once: one sector of 512 bytes is half a kilobyte.
    EXPECT_EQ("0.5 KB", In<QLabel>(dlg, "LbaCountText")->text().toStdString());
    In<QLineEdit>(dlg, "PatternFile1")->setText("/p/two.bin");
    In<QPushButton>(dlg, "OK")->click();
    // "012" without its middle entry is "02", and the added custom pattern 9 goes to the end.
    EXPECT_EQ("029", v.order);
    EXPECT_EQ(1, v.fail);
    EXPECT_EQ(1, v.sectors);
    // The path is stored in the file under the custom name, while the order string refers to it
    // just by its digit 9.
    EXPECT_EQ("/p/two.bin", Key("CopyCmpPattern", "Customize1"));
}

TEST_F(DialogTest, CopyCompareCancelAndTheHiddenThirdChoice) {
    CopyValues v;
    // 2 is a stored choice that has no button of its own, so the dialog opens with neither button
    // checked.
    v.fail = 2;
    v.sectors = 0;
    {
        CSetCopyCompareDlg dlg;
        dlg.Open(&v.order, &v.fail, &v.random, &v.sectors, path_);
        EXPECT_FALSE(In<QRadioButton>(dlg, "OneByte")->isChecked());
        EXPECT_FALSE(In<QRadioButton>(dlg, "NBytes")->isChecked());
        In<QPushButton>(dlg, "ClearAll")->click();
        In<QPushButton>(dlg, "Cancel")->click();
    }
    // Clearing the list works on the dialog's own copy, so Cancel leaves the caller's order as it
    // was.
    EXPECT_EQ("012", v.order);
    EXPECT_EQ(2, v.fail);
    EXPECT_EQ("<none>", Key("CopyCmpPattern", "Customize1"));
    CSetCopyCompareDlg dlg;
    dlg.Open(&v.order, &v.fail, &v.random, &v.sectors, path_);
    In<QPushButton>(dlg, "ClearAll")->click();
    In<QRadioButton>(dlg, "Pattern0")->setChecked(true);
    In<QPushButton>(dlg, "Add")->click();
    // The same pattern may be added more than once, and each addition is a step of its own: two
    // times pattern 0 gives "00".
    In<QPushButton>(dlg, "Add")->click();
    In<QPushButton>(dlg, "OK")->click();
    EXPECT_EQ("00", v.order);
    // OK without a button checked stores 1, so the hidden choice 2 survives a cancel but not a
    // save.
    EXPECT_EQ(1, v.fail);
    // A sector count of 0 is not kept either: although the bar was not moved, 128 is stored.
    EXPECT_EQ(128, v.sectors);
}

}  // namespace
