// The "QC Setting" page driven through its widgets on a copy of the sample station.
#include "config/ui/qc_setting_page_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "config/config_globals.h"
#include "config/ui/config_file_dialogs.h"
#include "config/ui/password_dlg.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/profile.h"
#include "support/station_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

namespace {

// Answers the page's file choosers without opening a window. An empty answer plays the operator
// cancelling, and a request to open a file is refused.
class SaveAsAnswer : public ConfigFileDialogs {
public:
    bool ChooseSaveFile(const std::string&, std::string* path) override {
        *path = answer;
        return !answer.empty();
    }
    bool ChooseOpenFile(const std::string&, std::string*) override { return false; }
    std::string answer;
};

const char* const kFile = "Config/SSD256_25inch.ini";
// Exactly 32 characters, the length the PSID check accepts; the tests vary from it to trigger the
// message.
const std::string k32(32, 'P');

// Runs the page against a private copy of the sample station. The page is built on the first call
// of Page(), so a test can first change the config file with Set and the switches it needs, and
// the page then loads them. Later changes to the file need ReloadConfig to show up.
class QcPageTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        CopySampleStation();
        ASSERT_EQ(1, LoadConfigNameList());
        // Entry 0 of the loaded list is the config stored in kFile, which is why values written by
        // Set appear on the page.
        g_ConfigCurrentIndex = g_ConfigSelectedIndex = 0;
        g_MpRunActive = 0;
    }
    void TearDown() override {
        // The page goes first, while the globals it uses and dialogs_ are still intact. Left to
        // the destructor, dialogs_ would be destroyed before page_, because members die in reverse
        // order of declaration and the page was given a pointer to it.
        page_.reset();
        ResetSwitchBlock();
        memset(g_ConfigName, 0, sizeof g_ConfigName);
        StationTest::TearDown();
    }
    void Set(const char* section, const char* key, const char* value) {
        WritePrivateProfileString(section, key, value, (Home() + "/" + kFile).c_str());
    }
    std::string Key(const char* section, const char* key, const char* file = kFile) {
        char value[512] = {};
        GetPrivateProfileString(section, key, "<none>", value, sizeof value,
                                (Home() + "/" + file).c_str());
        return value;
    }
    QCSettingPageWidget& Page() {
        if (!page_) {
            page_ = std::make_unique<QCSettingPageWidget>();
            page_->SetFileDialogs(&dialogs_);
        }
        return *page_;
    }
    template <class T>
    T* Get(const char* name) {
        return mptest::Child<T>(Page(), name);
    }
    QLineEdit* Line(const char* name) { return Get<QLineEdit>(name); }
    QCheckBox* Box(const char* name) { return Get<QCheckBox>(name); }
    void Click(const char* name) { Get<QAbstractButton>(name)->click(); }
    // Opens the fields for editing by passing the password prompt. A successful save locks the
    // page again, so a test calls this before each further round of edits; after a refused save
    // the fields are still live and no call is needed.
    void Unlock() {
        // Queued before the click because EditConfig blocks in the modal prompt. The page creates
        // that dialog itself, so the callback has to find it as the active modal widget.
        QTimer::singleShot(0, [] {
            auto* dlg = qobject_cast<CPasswordDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(nullptr, dlg);
            QTest::keyClicks(dlg->findChild<QLineEdit*>("PasswordEdit"), "3310");
            dlg->findChild<QPushButton*>("PasswordOk")->click();
        });
        Click("EditConfig");
        ASSERT_TRUE(Line("MODELSTRING")->isEnabled());
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const auto& e : messages_.Entries()) out.push_back(e.text);
        return out;
    }
    std::unique_ptr<QCSettingPageWidget> page_;
    SaveAsAnswer dialogs_;
};

TEST_F(QcPageTest, EditAndSaveWritesTheRecordAndCarriesTheRest) {
    Set("TEST", "COPYCOMPAREPATTERNORDER", "0A3");
    Set("TEST", "AdjustChannelCE", "1");
    Set("TEST", "QC", "1");
    Set("CID", "RDTHours", "5");
    Set("CID", "TCG", "1");
    Set("CID", "AES", "1");
    Set("CID", "PSID", k32.c_str());
    Set("CID", "MSID", "0123456789ABCDEF");
    Set("TEST", "ExtendEraseInterval", "4");
    // Taken after the Set calls and before the page exists, so a later difference can only come
    // from the page.
    const std::string before = Read(kFile);
    Page();
    EXPECT_EQ(&Page().page(), g_QCSettingPage);
    EXPECT_FALSE(Line("MODELSTRING")->isEnabled());
    EXPECT_FALSE(Get<QWidget>("SaveConfig")->isEnabled());
    EXPECT_TRUE(Get<QWidget>("ListNo")->isEnabled());
    EXPECT_EQ(k32, Line("PSID")->text().toStdString());
    Unlock();
    EXPECT_TRUE(Line("PSID")->isEnabled());
    Line("MODELSTRING")->setText("QC LINE");
    Line("ISPVersion")->setText("Q1.2");
    Get<QComboBox>("DRAMVENDOR")->setCurrentIndex(6);
    Click("HwWriteProtect");
    Click("SaveConfig");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ("QC LINE", Key("TEST", "MODELSTRING"));
    EXPECT_EQ("Q1.2", Key("TEST", "ISPVersion"));
    EXPECT_EQ("6", Key("TEST", "DRAMVENDOR"));
    EXPECT_EQ("1", Key("CID", "HwWriteProtect"));
    EXPECT_EQ("4", Key("CID", "ExtendEraseInterval"));
    EXPECT_EQ("4", Key("TEST", "ExtendEraseInterval"));
    // Carried values and the other writers' keys are as they were.
    EXPECT_EQ("0A3", Key("TEST", "COPYCOMPAREPATTERNORDER"));
    EXPECT_EQ("1", Key("TEST", "AdjustChannelCE"));
    EXPECT_EQ("1", Key("TEST", "QC"));
    EXPECT_EQ("5", Key("CID", "RDTHours"));
    EXPECT_EQ("AA", Key("CopyCmpPattern", "1"));
    // Every line of the file that the page neither owns nor changed survives as it was.
    const std::string after = Read(kFile);
    size_t start = 0;
    // Takes the old file line by line and looks for each line's text anywhere in the new one, so a
    // changed order would not fail here. The rfind calls with position 0 are prefix tests that
    // skip the keys this test expects to change.
    for (size_t end; (end = before.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = before.substr(start, end - start);
        if (line.rfind("MODELSTRING=", 0) == 0 || line.rfind("DRAMVENDOR=", 0) == 0 ||
            line.rfind("HwWriteProtect=", 0) == 0 ||
            line.rfind("ExtendEraseInterval=", 0) == 0)  // [CID] takes the [TEST] value
            continue;
        EXPECT_NE(std::string::npos, after.find(line + "\n")) << line;
    }
    EXPECT_FALSE(Line("MODELSTRING")->isEnabled());
    EXPECT_EQ("<none>", Key("TEST", "FLASHNAME", "RAR_UD/Setting.set"));
    mptest::SaveScreenshot(Page(), "qc_setting_page");
}

// With TCG off, a PSID present in the file is shown as empty, and saving writes that empty value
// over the stored one. With TCG on, the lengths are checked before the record is written.
TEST_F(QcPageTest, SecurityWithoutTcgIsEmptyAndTheLengthsAreChecked) {
    Set("CID", "TCG", "0");
    Set("CID", "PSID", k32.c_str());
    Page();
    EXPECT_EQ("", Line("PSID")->text().toStdString());
    Unlock();
    Click("SaveConfig");
    EXPECT_EQ("", Key("CID", "PSID"));

    Unlock();
    Click("AES");
    Click("TCG");
    Line("PSID")->setText(QString(31, 'P'));
    Line("MSID")->setText("0123456789ABCDEF");
    // Marks whether a save got through: the refused save must leave the old name in the file, and
    // the first one that passes must write this text.
    Line("MODELSTRING")->setText("NOT SAVED");
    Click("SaveConfig");
    EXPECT_EQ(std::vector<std::string>{"Please check PSID length whether is 32!!\n"}, Messages());
    EXPECT_EQ("ERROR", messages_.Entries()[0].caption);
    EXPECT_NE("NOT SAVED", Key("TEST", "MODELSTRING"));
    EXPECT_TRUE(Line("MODELSTRING")->isEnabled());
    // Without PSID filling only the MSID length counts.
    g_SkipFillPSID = 1;
    Line("MSID")->setText("0123456789");
    messages_.Clear();
    Click("SaveConfig");
    EXPECT_EQ(std::vector<std::string>{"Please check MSID length whether is 16 or 32!!\n"},
              Messages());
    Line("MSID")->setText("0123456789ABCDEF");
    messages_.Clear();
    Click("SaveConfig");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ("NOT SAVED", Key("TEST", "MODELSTRING"));
    // Unticking Opal empties the identities.
    Unlock();
    Click("TCG");
    EXPECT_EQ("", Line("MSID")->text().toStdString());
    EXPECT_FALSE(Line("MSID")->isEnabled());
}

TEST_F(QcPageTest, TemperatureAndSataChecks) {
    // Set before the first Page() call, so the switch is already on when the page is built.
    g_ShowSataSignalAdjustment = 1;
    Page();
    Unlock();
    struct Case {
        const char* field;
        const char* value;
        const char* message;  // null: passes
    } cases[] = {
        {"AdjustTemperatureValue", "127", nullptr},
        {"AdjustTemperatureValue", "-99", nullptr},
        {"AdjustTemperatureValue", "128",
         "Please Check Adjust Temperature Value(Only support -99 ~ 127) !!\n"},
        {"SataTxPreEmphasisGen2", "79", nullptr},
        {"SataTxPreEmphasisGen2", "80", "Sata Tx PreEmphasis > 80!"},
        {"SataTxAmplitudeGen3", "127", nullptr},
        {"SataTxAmplitudeGen3", "128", "Sata Tx Amplitude > 128!"},
    };
    for (const Case& c : cases) {
        // All three fields return to passing values first, so a bad value left by the previous
        // case cannot produce the message of this one.
        Line("AdjustTemperatureValue")->setText("0");
        Line("SataTxPreEmphasisGen2")->setText("21");
        Line("SataTxAmplitudeGen3")->setText("96");
        Line(c.field)->setText(c.value);
        messages_.Clear();
        Click("SaveConfig");
        if (c.message) {
            EXPECT_EQ(std::vector<std::string>{c.message}, Messages()) << c.value;
        } else {
            EXPECT_TRUE(Messages().empty()) << c.value;
            EXPECT_EQ(c.value, Key("CID", c.field));
            // Only the passing branch unlocks, because only a completed save has locked the
            // fields.
            Unlock();
        }
    }
}

// A stored code missing from the list is replaced rather than kept. With capacity type 1, code 26
// shows as 24GB and an unedited save writes 18; with type 0, code 6 shows as Auto and is saved as
// 0.
TEST_F(QcPageTest, DiskSizeLists) {
    Set("TEST", "CAPACITYTYPE", "1");
    Set("TEST", "DISKSIZE", "26");  // a code this page's list does not carry
    Page();
    EXPECT_EQ("24GB", Get<QComboBox>("DISKSIZE")->currentText().toStdString());
    EXPECT_EQ(25, Get<QComboBox>("DISKSIZE")->count());
    Unlock();
    Click("SaveConfig");
    EXPECT_EQ("18", Key("TEST", "DISKSIZE"));
    Set("TEST", "CAPACITYTYPE", "0");
    Set("TEST", "DISKSIZE", "6");
    // The page already exists, so the two new values reach the widgets only through an explicit
    // reload.
    Page().ReloadConfig();
    EXPECT_EQ("Auto", Get<QComboBox>("DISKSIZE")->currentText().toStdString());
    Unlock();
    Click("SaveConfig");
    EXPECT_EQ("0", Key("TEST", "DISKSIZE"));
}

TEST_F(QcPageTest, HandOverFromTheProductionPageKeepsTheLock) {
    Page();
    Unlock();
    // Stands for a choice made on the other page: only the shared index changes, and
    // SelectConfigList must then load that entry, store its name as LISTNO and leave the unlocked
    // fields unlocked.
    g_ConfigSelectedIndex = 1;
    Page().SelectConfigList();
    EXPECT_STREQ("SSD512_M2_Secure", g_ConfigName);
    EXPECT_EQ("SSD512_M2_Secure", Key("INITIAL", "LISTNO", "RAR_UD/Setting.set"));
    EXPECT_TRUE(Line("MODELSTRING")->isEnabled());
}

TEST_F(QcPageTest, SwitchesAndOlderKeys) {
    g_ShowSetPeakTemp = 1;
    g_EnableBasicThermalThrottle = 1;
    // The older key alone ticks SetPeakTemp, and the save then writes the setting under the newer
    // key.
    Set("CID", "MaxTemp54", "1");
    Page();
    EXPECT_TRUE(Box("SetPeakTemp")->isChecked());
    EXPECT_FALSE(Line("ThermalThrottlingStage1")->isHidden());
    // isHidden reports an explicit hide even though the page is never shown here, where isVisible
    // would be false for both stages. The hidden stage's key must also stay out of the file.
    EXPECT_TRUE(Line("ThermalThrottlingStage2")->isHidden());
    EXPECT_EQ("85", Line("ThermalThrottlingStage1")->text().toStdString());
    Unlock();
    Click("SaveConfig");
    EXPECT_EQ("1", Key("CID", "SetPeakTemp"));
    EXPECT_EQ("85", Key("CID", "ThermalThrottlingStage1"));
    EXPECT_EQ("<none>", Key("CID", "ThermalThrottlingStage2"));
}

TEST_F(QcPageTest, SaveAsOutsideTheConfigFolder) {
    Page();
    Unlock();
    Line("MODELSTRING")->setText("LINE 2");
    // The chosen path ends in .txt and lies outside Config. The save turns the name into
    // Line2.ini, writes identical files in both folders, and selects the new entry in the list.
    dialogs_.answer = Put("lines/Line2.txt", "");
    Click("SaveConfigAs");
    EXPECT_EQ("LINE 2", Key("TEST", "MODELSTRING", "Config/Line2.ini"));
    EXPECT_EQ(Read("Config/Line2.ini"), Read("lines/Line2.ini"));
    EXPECT_EQ("Line2", Get<QComboBox>("ListNo")->currentText().toStdString());
    EXPECT_FALSE(Line("MODELSTRING")->isEnabled());
    dialogs_.answer.clear();
    Unlock();
    Click("SaveConfigAs");
    EXPECT_EQ(std::vector<std::string>{"Not selected any file to save new setting."}, Messages());
}

TEST_F(QcPageTest, LockedEditsLookLocked) {
    // Locked, every edit ("ISP FW Version", "Adjust Temperature", PSID and MSID among them) is
    // filled one grey, none white like a live edit.
    Page().show();
    // Lets the pending show and paint events run, so the edits have their final look before it is
    // examined.
    QApplication::processEvents();
    ASSERT_FALSE(Line("MODELSTRING")->isEnabled());
    mptest::ExpectDisabledEditsLookLocked(Page());
    Unlock();
    // Unlocking need not enable every edit, so those still disabled are checked again.
    mptest::ExpectDisabledEditsLookLocked(Page());
}

}  // namespace
