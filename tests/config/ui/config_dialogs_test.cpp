// The configuration dialogs on a configuration file of a temporary station, driven through
// their widgets; "OK"/"Save" and "Cancel" are the dialogs' own buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "config/bypass_volume_map.h"
#include "config/config_globals.h"
#include "config/ui/ignore_volume_dlg.h"
#include "config/ui/qc_check_setting_dlg.h"
#include "config/ui/rdt_setting_dlg.h"
#include "config/ui/smart_option_dlg.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "platform/profile.h"
#include "support/station_fixture.h"
#include "support/ui/find_widget.h"

namespace {

// Gives each dialog a fresh configuration file and switches in their reset state. The file chooser
// and the main page are global hooks that tests point at their own local objects, so TearDown()
// clears them before another test can reach objects that no longer exist.
class ConfigDialogsTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        path_ = Put("Config/A.ini", "; kept\n[TEST]\nTIMEOUT=600\n");
    }
    void TearDown() override {
        ResetSwitchBlock();
        ConfigDialogBase::SetFileChooser(nullptr);
        g_MainDlgPtr = nullptr;
        StationTest::TearDown();
    }
    template <class T>
    static T* In(QWidget& dlg, const char* name) {
        return mptest::Child<T>(dlg, name);
    }
    static void Press(QWidget& dlg, const char* name) { In<QPushButton>(dlg, name)->click(); }
    std::string Key(const char* section, const char* key) {
        char value[600] = {};
        GetPrivateProfileString(section, key, "<none>", value, sizeof value, path_.c_str());
        return value;
    }
    std::string path_;
};

TEST_F(ConfigDialogsTest, SmartOptionWritesItsFourKeysOnOkOnly) {
    {
        CSmartOptionDlg dlg;
        // The path has to be set before OnInitDialog(), which fills the widgets from that file.
        dlg.SetConfigPath(path_);
        dlg.OnInitDialog();
        EXPECT_EQ("Marwick Setting", dlg.windowTitle().toStdString());
        In<QCheckBox>(dlg, "SmartC4Be0")->setChecked(true);
        Press(dlg, "Cancel");
    }
    EXPECT_EQ("<none>", Key("CID", "SmartC4Be0"));
    {
        CSmartOptionDlg dlg;
        dlg.SetConfigPath(path_);
        dlg.OnInitDialog();
        In<QCheckBox>(dlg, "SmartC4Be0")->setChecked(true);
        Press(dlg, "OK");
        EXPECT_EQ(QDialog::Accepted, dlg.result());
    }
    EXPECT_EQ("0", Key("CID", "Smart5Be0"));
    EXPECT_EQ("1", Key("CID", "SmartC4Be0"));
    EXPECT_EQ("0", Key("CID", "SmartC7Be0"));
    // The generic form hides the first switch and writes it as 0.
    WritePrivateProfileString("CID", "Smart5Be0", "1", path_.c_str());
    // The switch is set before the dialog is built and initialized, as it decides the title and
    // which boxes are shown. The file holds 1 for the hidden Smart5Be0, and OK still replaces it
    // with 0, while the visible SmartC4Be0 keeps the 1 saved earlier.
    g_ShowSmartOption = 1;
    CSmartOptionDlg dlg;
    dlg.SetConfigPath(path_);
    dlg.OnInitDialog();
    EXPECT_EQ("Smart Option", dlg.windowTitle().toStdString());
    EXPECT_TRUE(In<QCheckBox>(dlg, "Smart5Be0")->isHidden());
    Press(dlg, "OK");
    EXPECT_EQ("0", Key("CID", "Smart5Be0"));
    EXPECT_EQ("1", Key("CID", "SmartC4Be0"));
}

TEST_F(ConfigDialogsTest, QcCheckSettingReadsAndWritesTheQcSection) {
    std::string chooserFolder;
    // The chooser stands in for the file window. Returning true accepts the path it has filled in,
    // false means cancelled, and the folder it receives shows where the dialog would start
    // browsing.
    ConfigDialogBase::SetFileChooser(
        [&](const std::string& folder, const std::string&, std::string* path) {
            chooserFolder = folder;
            *path = "/data/ids/table.bin";
            return true;
        });
    CQCCheckSettingDlg dlg;
    dlg.SetConfigPath(path_);
    dlg.OnInitDialog();
    EXPECT_FALSE(In<QCheckBox>(dlg, "CheckSN")->isChecked());
    EXPECT_EQ("", In<QLineEdit>(dlg, "CheckIDTableFilePath")->text().toStdString());
    In<QCheckBox>(dlg, "CheckSN")->setChecked(true);
    Press(dlg, "Browse");
    EXPECT_EQ(Home() + "/QC", chooserFolder);
    EXPECT_EQ("/data/ids/table.bin",
              In<QLineEdit>(dlg, "CheckIDTableFilePath")->text().toStdString());
    ConfigDialogBase::SetFileChooser(
        [](const std::string&, const std::string&, std::string*) { return false; });
    Press(dlg, "Browse");  // a cancelled chooser leaves the path
    EXPECT_EQ("/data/ids/table.bin",
              In<QLineEdit>(dlg, "CheckIDTableFilePath")->text().toStdString());
    Press(dlg, "OK");
    EXPECT_EQ("1", Key("QC", "CheckSN"));
    // OK writes the boxes that were not touched as well, so a key missing before is now stored as
    // 0.
    EXPECT_EQ("0", Key("QC", "CheckFormFactor"));
    EXPECT_EQ("/data/ids/table.bin", Key("QC", "CheckIDTableFilePath"));
    // Saving changes single keys and leaves the rest of the file alone, including its comment
    // line.
    EXPECT_NE(std::string::npos, Read("Config/A.ini").find("; kept"));
}

TEST_F(ConfigDialogsTest, RdtSettingListsAndSave) {
    {
        CRdtSettingDlg dlg;
        dlg.SetConfigPath(path_);
        dlg.OnInitDialog();
        EXPECT_EQ("Disable", In<QComboBox>(dlg, "RDTHours")->currentText().toStdString());
        EXPECT_EQ("1 bits", In<QComboBox>(dlg, "RDTErrCntTH")->currentText().toStdString());
        EXPECT_EQ("Don't care", In<QComboBox>(dlg, "RDTTempFailTH")->currentText().toStdString());
        EXPECT_EQ("28.125MHz", In<QComboBox>(dlg, "RDTMT1LDPCClock")->currentText().toStdString());
        EXPECT_TRUE(In<QRadioButton>(dlg, "RdtOneBlock")->isChecked());
        EXPECT_FALSE(In<QComboBox>(dlg, "RDTMT1DELTA")->isEnabled());  // engineer mode only
        Press(dlg, "OK");
    }
    // With no stored keys each list stands on its first entry and each box is clear, and OK then
    // writes every one of these keys as 0.
    for (const char* key :
         {"RDTHours", "RDTLoops", "RDTErrCntTH", "RDTSLCErrBitsTH", "RDTECCFailTH",
          "RDTEraseFailTH", "RDTProgramFailTH", "RDTTempFailTH", "RDTTotalFailTH", "RDTMT1IN",
          "RDTMT1DELTA", "RDTMT1FlashClock", "RDTMT1SystemClock", "RDTMT1LDPCClock",
          "RDTAccessMethod", "RDTThermalThrottling", "EnableRDTRetry"})
        EXPECT_EQ("0", Key("CID", key)) << key;

    // The stored number is a position in the list and not a temperature: 0 shows "Don't care" and
    // 66 shows "85'C".
    WritePrivateProfileString("CID", "RDTTempFailTH", "66", path_.c_str());
    // 2 is read as the write-all choice but saved again as 1, so opening the dialog and pressing
    // OK can change this key.
    WritePrivateProfileString("CID", "RDTAccessMethod", "2", path_.c_str());
    WritePrivateProfileString("CID", "RDTMT1DELTA", "7", path_.c_str());
    // Without this switch the delta list is just disabled, as checked above; with it the list is
    // hidden. In both cases its value takes part in saving.
    g_Fennix = 1;
    CRdtSettingDlg dlg;
    dlg.SetConfigPath(path_);
    dlg.OnInitDialog();
    EXPECT_EQ("85'C", In<QComboBox>(dlg, "RDTTempFailTH")->currentText().toStdString());
    EXPECT_TRUE(In<QRadioButton>(dlg, "RdtWriteAll")->isChecked());
    // isVisibleTo() tells whether the list would appear if the dialog were shown, so the check
    // does not need a window on the screen.
    EXPECT_FALSE(In<QComboBox>(dlg, "RDTMT1DELTA")->isVisibleTo(&dlg));
    Press(dlg, "OK");
    EXPECT_EQ("66", Key("CID", "RDTTempFailTH"));
    EXPECT_EQ("1", Key("CID", "RDTAccessMethod"));
    EXPECT_EQ("7", Key("CID", "RDTMT1DELTA"));  // hidden, written with its loaded value
}

// Stands in for the main page and counts the requests to show the bypass volumes. The other calls
// of the interface do nothing.
class RecordingMainPage : public IMainPage {
public:
    void FillConfigList() override {}
    void RestoreConfigSelection() override {}
    void ShowConfigSummary(const char*) override {}
    void ShowBypassVolumes() override { ++shown; }
    void KillPageTimer(int) override {}
    int shown = 0;
};

TEST_F(ConfigDialogsTest, IgnoreVolumeWritesTheMapAndTheTable) {
    // Redirects the drive letters to folders of the temporary station, so that drive C is
    // drives/C. It has to happen before a dialog is built or the map file is looked up.
    setenv("MPSTATION_DRIVES", (Home() + "/drives").c_str(), 1);
    RecordingMainPage main;
    g_MainDlgPtr = &main;
    g_BypassVolume['Q' - 'A'] = 1;
    {
        CIgnoreVolumeDlg dlg;
        // The constructor alone clears the table, before any button is pressed: the entry set for
        // Q above is already gone.
        EXPECT_EQ(0, g_BypassVolume['Q' - 'A']);  // opening resets the table
        In<QCheckBox>(dlg, "VolumeD")->setChecked(true);
        In<QCheckBox>(dlg, "VolumeE")->setChecked(true);
        Press(dlg, "OK");
    }
    // Skips the 11 characters in front of the value. Each chosen letter is followed by a comma,
    // also the last one.
    EXPECT_EQ("D,E,", Read("drives/C/TYX_Port_Info/BypassVol.map").substr(11, 4));
    // The table is indexed by letter minus 'A', so D is entry 3 and E is entry 4. The loop also
    // makes sure that no other letter from C on was set.
    for (int letter = 'C'; letter <= 'Z'; ++letter)
        EXPECT_EQ(letter == 'D' || letter == 'E' ? 1 : 0, g_BypassVolume[letter - 'A']);
    EXPECT_EQ(1, main.shown);
    EXPECT_TRUE(messages_.Entries().empty());  // the folder exists now

    CIgnoreVolumeDlg dlg;
    In<QCheckBox>(dlg, "SelectAllVolumes")->click();
    // One box drives all volume boxes in both directions; the last letter is checked after ticking
    // and the first after clearing.
    EXPECT_TRUE(In<QCheckBox>(dlg, "VolumeZ")->isChecked());
    In<QCheckBox>(dlg, "SelectAllVolumes")->click();
    EXPECT_FALSE(In<QCheckBox>(dlg, "VolumeC")->isChecked());
    Press(dlg, "OK");  // nothing ticked: an empty value, so the next start asks again
    char value[64] = {};
    GetPrivateProfileString("MAP", "VOL", "<none>", value, sizeof value,
                            BypassVolumeMapFile().c_str());
    EXPECT_STREQ("", value);
    // The environment belongs to the whole process and would otherwise redirect the drives for
    // tests that run later.
    unsetenv("MPSTATION_DRIVES");
}

}  // namespace
