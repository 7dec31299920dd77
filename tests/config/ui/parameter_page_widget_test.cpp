// The "Parameter" page driven through its real widgets on a copy of the sample station.
#include "config/ui/parameter_page_widget.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/start_checks.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/main_tab_ctrl.h"
#include "config/config_globals.h"
#include "config/ui/config_file_dialogs.h"
#include "config/ui/password_dlg.h"
#include "controls/ui_bridge_qt.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/profile.h"
#include "support/station_fixture.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

namespace {

// Records what the page tells the main page, so a test can assert the callback without building
// the real one. The two empty methods satisfy the interface; the results of these tests do not
// depend on them.
class FakeMainPage : public IMainPage {
public:
    void FillConfigList() override { ++fills; }
    void RestoreConfigSelection() override { ++restores; }
    void ShowConfigSummary(const char* name) override { summary = name; }
    void ShowBypassVolumes() override {}
    void KillPageTimer(int) override {}
    // The counters run from the construction of the fixture and are not reset in between. Page
    // start-up, reloads and list changes can all add to them, so the tests compare with a lower
    // bound and not with an exact count.
    int fills = 0, restores = 0;
    std::string summary;
};

// Answers the file choosers without opening a window. An empty answer plays the cancelled dialog:
// the result is false and the caller's path stays untouched. The folder is recorded before that
// decision, so it is kept for a cancelled call too.
class FakeDialogs : public ConfigFileDialogs {
public:
    bool ChooseSaveFile(const std::string& folder, std::string* path) override {
        asked = folder;
        if (answer.empty()) return false;
        *path = answer;
        return true;
    }
    // Open and save share one answer. It stays in force for every later chooser until the test
    // changes or clears it, so a test that wants a cancel after a successful choice has to clear
    // it first.
    bool ChooseOpenFile(const std::string& folder, std::string* path) override {
        return ChooseSaveFile(folder, path);
    }
    std::string answer, asked;
};

// Gives each test its own copy of the sample station, a recording main page and scripted file
// choosers. The page itself is built at the first use, so a test can change files or switches
// before the page reads them.
class ParameterPageTest : public mptest::StationTest {
protected:
    // The sample is copied before the names are loaded, because the list has to be read from the
    // copied Config folder. The indexes are set next, so that the page opens on entry 0, which is
    // kFirst.
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        CopySampleStation();
        // A failed ASSERT here leaves SetUp at once; GoogleTest then skips the test body but still
        // runs TearDown, which therefore has to cope with a page that was never built.
        ASSERT_EQ(1, LoadConfigNameList());
        g_ConfigCurrentIndex = 0;
        g_ConfigSelectedIndex = 0;
        g_MpRunActive = 0;
        // The global points at a fixture member, so it has to be set before the page is built and
        // cleared before the fixture is destroyed.
        g_MainDlgPtr = &main_;
    }
    void TearDown() override {
        // The page goes first, while the main page pointer and the dialogs it refers to are still
        // valid.
        page_.reset();
        // The opener is shared by all pages and may capture locals of the test body, which have
        // ended by now, so it must not outlive the test.
        ParameterPageWidget::SetSubDialogOpener(nullptr);
        g_MainDlgPtr = nullptr;
        g_MpRunActive = 0;
        ResetSwitchBlock();
        // These globals belong to the process and not to the fixture. A name left behind would be
        // seen by the next test in the same run.
        memset(g_ConfigName, 0, sizeof g_ConfigName);
        StationTest::TearDown();
    }

    // Builds the page on demand. After page_.reset() the next call builds a new one from the files
    // and switches as they then stand, which is how the tests play a restart of the program. The
    // choosers are attached after the constructor, so they cannot serve anything done during
    // construction.
    ParameterPageWidget& Page() {
        if (!page_) {
            page_ = std::make_unique<ParameterPageWidget>();
            page_->SetFileDialogs(&dialogs_);
        }
        return *page_;
    }
    // Looks a control up by type and object name, so a control of another class under the same
    // name counts as missing too. The check is an EXPECT because GoogleTest's ASSERT macros cannot
    // be used in a function that returns a value. Each lookup goes through Page(), so it also
    // builds the page if there is none.
    template <class T>
    T* Get(const char* name) {
        T* w = Page().findChild<T*>(name);
        EXPECT_NE(nullptr, w) << name;
        return w;
    }
    QCheckBox* Box(const char* name) { return Get<QCheckBox>(name); }
    QLineEdit* Line(const char* name) { return Get<QLineEdit>(name); }
    QComboBox* List(const char* name) { return Get<QComboBox>(name); }
    void Click(const char* name) { Get<QAbstractButton>(name)->click(); }
    // The operator's choice of an entry in a drop-down list.
    void Choose(const char* name, int pos) {
        QComboBox* box = List(name);
        // Setting the index from code emits currentIndexChanged but not activated, which Qt keeps
        // for a choice by the user. Both steps are needed to reach handlers on either signal, and
        // activated is sent even when the entry was already the current one.
        box->setCurrentIndex(pos);
        emit box->activated(pos);
    }
    // Answers the next password prompt with text, or closes it with the close box (null).
    void AnswerPassword(const char* text) {
        // Call this before the click that opens the prompt. The dialog is modal and holds the
        // click until it closes, so the zero timer has to be waiting already and fires inside the
        // dialog's own event loop.
        std::string code = text ? text : "";
        // A std::string cannot be built from a null pointer, so the close request travels as a
        // flag of its own. Both values are captured by copy, since the timer fires after this
        // function has returned.
        const bool close = text == nullptr;
        QTimer::singleShot(0, [code, close] {
            auto* dlg = qobject_cast<CPasswordDlg*>(QApplication::activeModalWidget());
            // A failure here leaves only the lambda; the test that armed the timer goes on and
            // shows the consequence in its own checks.
            ASSERT_NE(nullptr, dlg);
            if (close) {
                dlg->reject();
                return;
            }
            QTest::keyClicks(dlg->findChild<QLineEdit*>("PasswordEdit"),
                             QString::fromStdString(code));
            dlg->findChild<QPushButton*>("PasswordOk")->click();
        });
    }
    // Arms the right password and then clicks, in that order. The ASSERT ends only this helper and
    // not the calling test, so a failed unlock is reported here and the later steps of the test
    // still run.
    void Unlock() {
        AnswerPassword("3310");
        Click("EditConfig");
        ASSERT_TRUE(Line("MODELSTRING")->isEnabled());
    }
    std::string Key(const std::string& file, const char* section, const char* key) {
        char value[512] = {};
        GetPrivateProfileString(section, key, "<none>", value, sizeof value,
                                (Home() + "/" + file).c_str());
        return value;
    }
    // Returns the texts in the order in which they were shown. Comparing the whole vector proves
    // both that the expected messages came and that no other one did. Entries pile up until
    // messages_.Clear(), so a test clears them before a step it wants to judge alone.
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const auto& e : messages_.Entries()) out.push_back(e.text);
        return out;
    }

    // The page is declared last and so destroyed first. The main page and the choosers it refers
    // to outlive it even without the reset in TearDown.
    FakeMainPage main_;
    FakeDialogs dialogs_;
    std::unique_ptr<ParameterPageWidget> page_;
};

// This file is entry 0 of the name list. Tests also compare this pointer itself, so use the
// constant and do not spell the path out again.
const char* const kFirst = "Config/SSD256_25inch.ini";
const char* const kFlash = "KIOXIA BiCS4 TLC 256Gb";  // the sample's part (maker 98h)

// Checks the page as the operator first meets it: the stored values are shown, the name of the
// configuration is recorded in the station settings, and editing is closed until the password is
// given.
TEST_F(ParameterPageTest, StartsLockedOnTheCurrentConfiguration) {
    ParameterPageWidget& page = Page();
    EXPECT_EQ(&page.page(), g_ParameterPage);
    EXPECT_EQ(2, List("ListNo")->count());
    EXPECT_STREQ("SSD256_25inch", g_ConfigName);
    EXPECT_EQ("SSD256_25inch", Key("RAR_UD/Setting.set", "INITIAL", "LISTNO"));
    EXPECT_GE(main_.fills, 1);
    EXPECT_EQ("SATA SSD 256GB", Line("MODELSTRING")->text().toStdString());
    EXPECT_TRUE(Box("PRETEST")->isChecked());
    EXPECT_EQ(kFlash, List("FlashName")->currentText().toStdString());
    EXPECT_EQ("DDR-400", List("FlashDDRSpeed")->currentText().toStdString());
    EXPECT_EQ("Hynix", List("DRAMVENDOR")->currentText().toStdString());
    EXPECT_EQ("512MB", List("DRAMSize")->currentText().toStdString());
    EXPECT_EQ("  10%", Get<QLabel>("CopyComparePercentText")->text().toStdString());
    // Viewing: every key's control is locked; the list and "Edit Config" are not.
    for (const char* name :
         {"MODELSTRING", "PRETEST", "PRETEST_OPTION", "SaveConfig", "SaveConfigAs", "FlashName",
          "SERIALBEGIN", "OtherSetting", "CopyCompareSet"})
        EXPECT_FALSE(Get<QWidget>(name)->isEnabled()) << name;
    EXPECT_TRUE(List("ListNo")->isEnabled());
    EXPECT_TRUE(Get<QWidget>("EditConfig")->isEnabled());
    // The browse button follows the "LoadConfigFrom" box, which is off in the sample. It is not
    // opened by the password but by ticking that box.
    EXPECT_FALSE(Get<QWidget>("LoadConfigFromBrowse")->isEnabled());

    // Every control the operator can see carries a label (its own text or a buddy label).
    page.resize(1700, 1000);
    // The page is shown at a size given above so that the layout is settled for the visibility
    // checks and for the picture taken at the end.
    page.show();
    for (QWidget* w : page.findChildren<QWidget*>()) {
        // Controls hidden by a switch are passed over, as are children without an object name,
        // which a failure message could not identify.
        if (!w->isVisibleTo(&page) || w->objectName().isEmpty()) continue;
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QSlider*>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        }
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_FALSE(b->text().isEmpty()) << w->objectName().toStdString();
        }
    }
    mptest::SaveScreenshot(page, "parameter_page");
}

TEST_F(ParameterPageTest, EditConfigNeedsThePasswordAndNoRun) {
    Page();
    g_MpRunActive = 1;
    // No password answer is armed here. The run has to be refused before the prompt opens, as a
    // modal dialog without an answer would hold the test.
    Click("EditConfig");
    EXPECT_EQ(std::vector<std::string>{"Thread is running"}, Messages());
    EXPECT_FALSE(Line("MODELSTRING")->isEnabled());
    g_MpRunActive = 0;

    messages_.Clear();
    AnswerPassword("3311");
    Click("EditConfig");
    AnswerPassword(nullptr);
    Click("EditConfig");
    // A wrong password and a prompt closed without an answer end the same way, with one message
    // each and the page still locked.
    EXPECT_EQ((std::vector<std::string>{"Password error!", "Password error!"}), Messages());
    EXPECT_FALSE(Line("MODELSTRING")->isEnabled());
    // m_Saved is 1 while no editing is open and turns 0 at the unlock. It goes back to 1 after a
    // save.
    EXPECT_EQ(1, Page().page().m_Saved);

    // The sample has Pretest on and "Adj. Channel/CE Enable" off: unlocking writes nothing.
    const std::string stored = Read(kFirst);
    Unlock();
    EXPECT_EQ(0, Page().page().m_Saved);
    EXPECT_EQ(stored, Read(kFirst));
    EXPECT_TRUE(List("PRETEST_OPTION")->isEnabled());
    EXPECT_FALSE(Get<QWidget>("ChannelCeSet")->isEnabled());
    EXPECT_TRUE(Get<QWidget>("SaveConfig")->isEnabled());
    EXPECT_TRUE(Get<QWidget>("CopyCompareSet")->isEnabled());
    // The unlock opens a button only when its master box is on. Copy Test is on in the sample, so
    // its button opens; Do RDT is off, so its button stays locked.
    EXPECT_FALSE(Get<QWidget>("RdtSet")->isEnabled());
}

// Pretest off has to keep its whole group locked even after the unlock, while the stored value of
// a locked box stays as it was.
TEST_F(ParameterPageTest, UnlockingWithoutPretestLeavesItsGroupAndTheFileAlone) {
    // Both keys are written before the first call of Page(), so the page reads them while it is
    // being built.
    WritePrivateProfileString("TEST", "PRETEST", "0", (Home() + "/" + kFirst).c_str());
    WritePrivateProfileString("TEST", "AdjustChannelCE", "1", (Home() + "/" + kFirst).c_str());
    Page();
    Unlock();
    for (const char* name : {"PRETEST_OPTION", "AdjustChannelCE", "FormFactor", "SpareRatio",
                             "EnableODTandDiffClock", "ChannelCeSet"})
        EXPECT_FALSE(Get<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ("1", Key(kFirst, "TEST", "AdjustChannelCE"));
    // Ticking Pretest opens the group. The Channel/CE button opens with it because the stored
    // AdjustChannelCE is 1, so its own master box is on as well.
    Click("PRETEST");
    EXPECT_TRUE(List("FormFactor")->isEnabled());
    EXPECT_TRUE(Get<QWidget>("ChannelCeSet")->isEnabled());
    Click("AdjustChannelCE");
    EXPECT_FALSE(Get<QWidget>("ChannelCeSet")->isEnabled());
    // This box writes its key at the click, without a save. An unlock that unticked it in passing
    // would therefore change the file, which the check before the first click rules out.
    EXPECT_EQ("0", Key(kFirst, "TEST", "AdjustChannelCE"));
}

// Walks one page through its masters in sequence. Each step starts from the state the step before
// it left, so moving or removing a click changes what the later ones test.
TEST_F(ParameterPageTest, DependentControlsFollowTheirMasters) {
    Page();
    Unlock();
    QComboBox* isp = List("ISP_TYPE");
    QCheckBox* standby = Box("STANDBY");
    EXPECT_TRUE(isp->isEnabled());  // Download ISP is on in the sample

    Click("DoRDT");
    // Do RDT forces three things at once: the image list goes to entry 1, Standby is ticked, and
    // Standby is locked so that the operator cannot undo it.
    EXPECT_EQ(1, isp->currentIndex());
    EXPECT_TRUE(standby->isChecked());
    EXPECT_FALSE(standby->isEnabled());
    EXPECT_TRUE(Get<QWidget>("RdtSet")->isEnabled());
    Click("DoLTS");
    EXPECT_TRUE(Line("LTSSetupTime")->isEnabled());
    // Do RDT off while Do LTS stays: Standby stays forced, the image stays the RDT one.
    Click("DoRDT");
    EXPECT_TRUE(standby->isChecked());
    EXPECT_FALSE(standby->isEnabled());
    EXPECT_EQ(1, isp->currentIndex());
    EXPECT_FALSE(Get<QWidget>("RdtSet")->isEnabled());
    Click("DoLTS");
    // Do RDT and Do LTS hold Standby and the image together. With Do RDT off first and Do LTS
    // second, it is the second click that frees Standby and brings the image back to entry 0.
    EXPECT_TRUE(standby->isEnabled());
    EXPECT_EQ(0, isp->currentIndex());
    EXPECT_FALSE(Line("LTSSetupTime")->isEnabled());

    // Download ISP off takes both tests away.
    Click("DoRDT");
    // The click before this one ticks Do RDT again, which the steps above had left off. Without
    // it, the unticking checked next would prove nothing.
    Click("DOWNLOADISP");
    EXPECT_FALSE(Box("DoRDT")->isChecked());
    EXPECT_FALSE(Box("DoRDT")->isEnabled());
    EXPECT_FALSE(isp->isEnabled());

    // Capacity decides between the size list and the manual edit.
    Choose("CAPACITYTYPE", 2);
    // Types 2 and 3 take the size from the manual edit, in sectors or in GB. Type 0 takes it from
    // the list, which then holds 7 entries.
    EXPECT_FALSE(List("DISKSIZE")->isEnabled());
    EXPECT_TRUE(Line("MANUALCAP")->isEnabled());
    EXPECT_EQ("sectors", Get<QLabel>("ManualCapUnit")->text().toStdString());
    Choose("CAPACITYTYPE", 3);
    EXPECT_EQ("GB", Get<QLabel>("ManualCapUnit")->text().toStdString());
    Choose("CAPACITYTYPE", 0);
    EXPECT_TRUE(List("DISKSIZE")->isEnabled());
    EXPECT_EQ(7, List("DISKSIZE")->count());

    // Copy Test off puts the bars at 0; on brings back the stored spans.
    Click("COPYCOMPARE");
    EXPECT_EQ(0, Get<QSlider>("COPYCOMPAREPERCENTAGE")->value());
    EXPECT_FALSE(Get<QWidget>("CopyCompareSet")->isEnabled());
    Click("COPYCOMPARE");
    // The spans are not lost while the bars stand at 0. Switching the test back on restores 10
    // percent and position 1 of the MB bar, which the label shows as 10 MB.
    EXPECT_EQ(10, Get<QSlider>("COPYCOMPAREPERCENTAGE")->value());
    EXPECT_EQ(1, Get<QSlider>("COPYCOMPAREPERCENTAGEMB")->value());
    EXPECT_EQ("  10 MB", Get<QLabel>("CopyCompareMBText")->text().toStdString());

    // Speed DDR-200 takes ODT away unless the maker (98h here) keeps it.
    Choose("FlashDDRSpeed", 0);
    // The same speed, entry 0, is chosen for two parts. With the sample's part the ODT box stays
    // ticked; with the Micron part chosen below it is unticked and locked, until speed entry 1
    // ticks it again.
    EXPECT_TRUE(Box("EnableODTandDiffClock")->isChecked());
    Choose("FlashName", 1);  // a 2Ch part
    EXPECT_EQ("MICRON B27B TLC 512Gb", List("FlashName")->currentText().toStdString());
    EXPECT_EQ(3, List("OutputDriveStrength")->count());
    Choose("FlashDDRSpeed", 0);
    EXPECT_FALSE(Box("EnableODTandDiffClock")->isChecked());
    EXPECT_FALSE(Box("EnableODTandDiffClock")->isEnabled());
    Choose("FlashDDRSpeed", 1);
    EXPECT_TRUE(Box("EnableODTandDiffClock")->isChecked());

    // Early move, thermal stages, temperature label.
    Click("ENEARLYMOVERETIRE");
    EXPECT_FALSE(List("EarlyMoveTH")->isEnabled());
    Click("FixDeviceTemperature");
    EXPECT_EQ("Fix Temperature", Get<QLabel>("AdjustTemperatureValueLabel")->text().toStdString());
    EXPECT_EQ(1, g_ThermalThrottlingOn);
    Click("EnThermalThrottling");
    // The throttling flag is a global that changes at the click and does not wait for a save: it
    // is 1 before the throttling box is clicked and 0 after it, and the stage edits are locked
    // along with it.
    EXPECT_EQ(0, g_ThermalThrottlingOn);
    EXPECT_FALSE(Line("ThermalThrottlingStage1")->isEnabled());
}

// A page unlocked before a run started cannot save into the configuration the run reads (and
// writes its serials back to) until the run has ended.
TEST_F(ParameterPageTest, SaveWaitsForTheRunUnderWay) {
    Page();
    Unlock();
    Line("MODELSTRING")->setText("LINE SSD 1T");
    const std::string before = Key(kFirst, "TEST", "MODELSTRING");
    // The flag is raised after the unlock because "Edit Config" is itself refused during a run.
    // That leaves the save button as the thing under test.
    g_MpRunActive = 1;  // what a run under way publishes
    Click("SaveConfig");
    g_MpRunActive = 0;
    ASSERT_EQ(1u, Messages().size());
    EXPECT_EQ("Thread is running", Messages()[0]);
    // The typed text is still in the edit, so only a read from the file can show that the refused
    // save stored nothing.
    EXPECT_EQ(before, Key(kFirst, "TEST", "MODELSTRING"));
}

// Changes controls of several kinds, saves once and reads each key back from the file, then checks
// that the page has locked itself again.
TEST_F(ParameterPageTest, SaveWritesTheKeysAndLocks) {
    Page();
    Unlock();
    Line("MODELSTRING")->setText("LINE SSD 1T");
    Choose("FormFactor", 2);
    Click("HwWriteProtect");
    Choose("DRAMVENDOR", 6);
    Choose("CAPACITYTYPE", 1);
    Choose("DISKSIZE", 3);  // "48GB", code 21
    Click("SaveConfig");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ("LINE SSD 1T", Key(kFirst, "TEST", "MODELSTRING"));
    EXPECT_EQ("2", Key(kFirst, "TEST", "FormFactor"));
    EXPECT_EQ("1", Key(kFirst, "CID", "HwWriteProtect"));
    EXPECT_EQ("6", Key(kFirst, "TEST", "DRAMVENDOR"));
    // The file holds the code of the entry and not its position: position 3 is "48GB" with code
    // 21, just as position 0 is "24GB" with code 18. FormFactor and DRAMVENDOR above are stored as
    // the position itself.
    EXPECT_EQ("21", Key(kFirst, "TEST", "DISKSIZE"));
    EXPECT_EQ(kFlash, Key(kFirst, "TEST", "FLASHNAME"));
    EXPECT_EQ("AA", Key(kFirst, "CopyCmpPattern", "1"));  // a sub-dialog's section survives
    // A successful save also has the main page show the summary of the saved configuration.
    EXPECT_EQ("SSD256_25inch", main_.summary);
    EXPECT_FALSE(Line("MODELSTRING")->isEnabled());
    EXPECT_EQ(1, Page().page().m_Saved);
}

// What "Save Config" writes, Start accepts; what Start would refuse, the save refuses with
// Start's own message and writes nothing. A save that would cut the stored first serial asks,
// and by default keeps it.
TEST_F(ParameterPageTest, SaveRefusesWhatStartRefusesAndStartAcceptsWhatItSaves) {
    // Runs a table of edits, each on a new copy of the station. For every row the page and
    // CheckConfigurationForStart have to agree: both accept the stored result, or both refuse the
    // same value with the same text.
    const char* const kSecure = "Config/SSD512_M2_Secure.ini";
    // Builds the expected refusal of a first serial. The message names the file by its full path,
    // which depends on the test's home folder, so it cannot be a constant. An empty serial appears
    // in it as the word "empty".
    const auto serialRefused = [&](const char* value, int length, const char* mask) {
        return std::string("Please Check [TEST] SERIALBEGIN Value(") + value + ": at most " +
               std::to_string(length) + " characters, a digit at every '#' of SERIALMASK " + mask +
               ") in " + Home() + "/" + kFirst + " !!\n";
    };
    const char* const kMask = "AA##################";
    // What the operator types in "Begin Serial" (the edit writes its key as typed).
    const auto typeBegin = [&](const char* text) {
        // Typed as key events because QLineEdit::setText does not emit textEdited; a handler that
        // listens to typing would not run. The old text is selected and deleted first, so an empty
        // argument leaves the box empty.
        QLineEdit* begin = Line("SERIALBEGIN");
        begin->selectAll();
        QTest::keyClick(begin, Qt::Key_Delete);
        QTest::keyClicks(begin, text);
    };
    // Length 15 keeps the first 15 characters of AA000000000000000001. The closing 1 is the 20th
    // character, so what is left is AA and thirteen zeros.
    const char* const kCutQuestion =
        "SN Length 15 cuts the first serial AA000000000000000001 of SSD256_25inch.ini to "
        "AA0000000000000.";
    struct Case {
        const char* config;
        // Runs after the page is built and unlocked, so it acts as the operator's edit. It can
        // also write to the file directly to prepare a stored value that the save has to judge.
        std::function<void()> change;
        const char* key;       // the key looked at in the file
        const char* saved;     // its value after the save, nullptr: nothing saved
        std::string message;   // the save's (and Start's) refusal
        const char* question;  // the question the save asks first, answered with answer
        int answer;
    } cases[] = {
        {kFirst, [&] { Line("TIMEOUT")->setText("-5"); }, "TIMEOUT", nullptr,
         "Please Check [TEST] TIMEOUT Value(Only support 0 ~ 999999) !!\n", nullptr, mp::IDOK},
        {kFirst, [&] { Line("TIMEOUT")->setText("999999"); }, "TIMEOUT", "999999", "", nullptr,
         mp::IDOK},
        // The sector count is not on the page: ticking "Copy Test" gives the dialog's default.
        {kSecure, [&] { Click("COPYCOMPARE"); }, "COPYCOMPARELBACOUNT", "128", "", nullptr,
         mp::IDOK},
        {kFirst,
         [&] {
             // The page holds the pattern order in its own cfg. The file is therefore changed
             // first and loaded again, and the page is unlocked once more before the save.
             WritePrivateProfileString("TEST", "COPYCOMPAREPATTERNORDER", "0D",
                                       (Home() + "/" + kFirst).c_str());
             Page().ReloadConfig();
             Unlock();
         },
         "TIMEOUT", nullptr,
         "Please Check [TEST] COPYCOMPAREPATTERNORDER Value(Only support the patterns 0 ~ 2 of "
         "[CopyCmpPattern]) !!\n",
         nullptr, mp::IDOK},
        {kFirst,
         [&] {
             // Nothing is reloaded here: the save has to find the bad byte in the file's pattern
             // section itself, since the page's edits do not carry it.
             WritePrivateProfileString("CopyCmpPattern", "2", "Customize2",
                                       (Home() + "/" + kFirst).c_str());
         },
         "TIMEOUT", nullptr,
         "Please Check [CopyCmpPattern] 2 Value(Only support a byte in hexadecimal for pattern "
         "2) !!\n",
         nullptr, mp::IDOK},
        // An emptied "Begin Serial" is never written: the file keeps the stored first serial.
        {kFirst, [&] { typeBegin(""); }, "SERIALBEGIN", nullptr, serialRefused("empty", 20, kMask),
         nullptr, mp::IDOK},
        {kFirst, [&] { typeBegin("AA00000000000000000X"); }, "SERIALBEGIN", nullptr,
         serialRefused("AA00000000000000000X", 20, kMask), nullptr, mp::IDOK},
        {kFirst, [&] { typeBegin("AA0001"); }, "SERIALBEGIN", nullptr,
         serialRefused("AA0001", 20, kMask), nullptr, mp::IDOK},
        // "No Increase" counts from the first serial too.
        {kFirst,
         [&] {
             // The rule is written to the file as well as chosen on the page. The refused save
             // stores nothing, so Start, which reads the file at the end of the round, would
             // otherwise judge the serial under the old rule.
             WritePrivateProfileString("TEST", "SNRULE", "1", (Home() + "/" + kFirst).c_str());
             Choose("SNRULE", 1);
             typeBegin("AA0001");
         },
         "SERIALBEGIN", nullptr, serialRefused("AA0001", 20, kMask), nullptr, mp::IDOK},
        // A shorter "SN Length" would cut the stored first serial to zero: asked, kept.
        {kFirst, [&] { Choose("SNLEN", 5); }, "SERIALBEGIN", nullptr, "", kCutQuestion, mp::IDNO},
        {kFirst, [&] { Choose("SNLEN", 5); }, "SERIALBEGIN", "AA0000000000000", "", kCutQuestion,
         mp::IDYES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.message + (c.question ? c.question : ""));
        // Each row starts from a new page and a new copy, so neither a value that was saved nor an
        // unlock is carried over from the row before.
        page_.reset();
        CopySampleStation();
        ASSERT_EQ(1, LoadConfigNameList());
        // Compares the pointers and not the text, which works because every row uses one of the
        // two constants. The index has to be set before Page() builds the page on it.
        g_ConfigCurrentIndex = g_ConfigSelectedIndex = c.config == kFirst ? 0 : 1;
        Page();
        Unlock();
        const std::string before = Key(c.config, "TEST", c.key);
        c.change();
        // Every row changes this key too. It is the marker for whether the save wrote anything at
        // all, even where the key under test is left as it was.
        Line("MODELSTRING")->setText("SAVED");
        messages_.Clear();
        // The answer is set before the click, because the question is asked and answered within
        // it. It is put back to OK right after, so that the following steps do not inherit a No.
        messages_.SetAnswer(c.answer);
        Click("SaveConfig");
        messages_.SetAnswer(mp::IDOK);
        std::vector<std::string> shown = Messages();
        if (c.question) {
            ASSERT_FALSE(shown.empty());
            // Only the start of the question is compared, as the expected text stops after the cut
            // serial. The entry is then removed, so that what remains in the list is refusals
            // alone.
            EXPECT_EQ(0u, shown[0].find(c.question)) << shown[0];
            shown.erase(shown.begin());
        }
        const std::string path = Home() + "/" + c.config;
        if (c.saved) {
            EXPECT_TRUE(shown.empty()) << ::testing::PrintToString(shown);
            EXPECT_EQ(c.saved, Key(c.config, "TEST", c.key));
            EXPECT_EQ("SAVED", Key(c.config, "TEST", "MODELSTRING"));
            messages_.Clear();
            // The check returns 1 when a production may start from the file and 0 when it refuses.
            // A saved configuration has to pass it without help.
            EXPECT_EQ(1, CheckConfigurationForStart(path)) << ::testing::PrintToString(Messages());
            continue;
        }
        EXPECT_EQ(
            c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message},
            shown);
        EXPECT_NE("SAVED", Key(c.config, "TEST", "MODELSTRING"));
        EXPECT_EQ(before, Key(c.config, "TEST", c.key));
        // A save that is refused or answered with No leaves the page in editing, so the operator
        // can correct the value without a new password.
        EXPECT_TRUE(Line("MODELSTRING")->isEnabled());
        messages_.Clear();
        if (c.message.empty()) {
            // Kept: the file is the stored configuration, which Start accepts.
            EXPECT_EQ(1, CheckConfigurationForStart(path)) << ::testing::PrintToString(Messages());
            continue;
        }
        // Start refuses the file with the page's value, with the same words.
        WritePrivateProfileString("TEST", c.key, Line(c.key)->text().toLatin1(), path.c_str());
        // The value on the page was put into the file just above. For the two pattern rows that is
        // an unchanged TIMEOUT, and the refusal comes from the pattern data already in the file.
        EXPECT_EQ(0, CheckConfigurationForStart(path));
        EXPECT_EQ(std::vector<std::string>{c.message}, Messages());
    }
}

// A refused save or Save As writes nothing: not the flash part the list shows in place of a
// stored one it does not list, not a copy under the new name.
TEST_F(ParameterPageTest, RefusedSaveAndSaveAsWriteNothing) {
    // The stored part is one the database lacks, so the list shows another part than the file
    // holds. That makes a write ahead of the checks visible, as it would replace both flash keys.
    const std::string path = Home() + "/" + kFirst;
    WritePrivateProfileString("TEST", "FLASHNAME", "NOT_A_PART", path.c_str());
    WritePrivateProfileString("TEST", "FLASHDBINFO", "STORED LINE", path.c_str());
    Page();
    Unlock();
    // Taken after the unlock and before the edit, so the comparison further down covers the two
    // refused clicks and nothing else.
    const std::string stored = Read(kFirst);
    Line("TIMEOUT")->setText("-5");
    messages_.Clear();
    Click("SaveConfig");
    dialogs_.answer = Home() + "/Config/Line2.ini";
    Click("SaveConfigAs");
    const std::string refusal = "Please Check [TEST] TIMEOUT Value(Only support 0 ~ 999999) !!\n";
    // The same text is expected twice, once for each button: "Save Config As" runs the checks as
    // well, although its target is another file.
    EXPECT_EQ((std::vector<std::string>{refusal, refusal}), Messages());
    EXPECT_EQ(stored, Read(kFirst));
    EXPECT_FALSE(std::filesystem::exists(Home() + "/Config/Line2.ini"));
    // Reading the folder again shows that no third configuration has appeared on disk; the count
    // of the page's own list is checked apart from it.
    ASSERT_EQ(1, LoadConfigNameList());
    EXPECT_EQ(2, g_ConfigNameCount);
    EXPECT_EQ(2, List("ListNo")->count());
    EXPECT_TRUE(Line("MODELSTRING")->isEnabled());
    EXPECT_EQ("NOT_A_PART", Key(kFirst, "TEST", "FLASHNAME"));
    EXPECT_EQ("STORED LINE", Key(kFirst, "TEST", "FLASHDBINFO"));
}

// The field beside the flash list shows the stored part at every load; a stored part the
// database does not list is said, and nothing of it is rewritten until the operator saves.
TEST_F(ParameterPageTest, FlashNameFieldShowsTheStoredPart) {
    Page();
    EXPECT_EQ(kFlash, Line("FlashNameEdit")->text().toStdString());
    // A part that the database lists is shown without any message. This also makes sure that the
    // single message counted below belongs to the reload.
    EXPECT_TRUE(Messages().empty());

    const std::string path = Home() + "/" + kFirst;
    WritePrivateProfileString("TEST", "FLASHNAME", "NOT_A_PART", path.c_str());
    WritePrivateProfileString("TEST", "FLASHDBINFO", "STORED LINE", path.c_str());
    const std::string stored = Read(kFirst);
    Page().ReloadConfig();
    EXPECT_EQ("NOT_A_PART", Line("FlashNameEdit")->text().toStdString());
    ASSERT_EQ(1u, Messages().size());
    EXPECT_NE(std::string::npos,
              Messages()[0].find("The flash part NOT_A_PART of SSD256_25inch.ini "
                                 "is not in the flash database "))
        << Messages()[0];
    EXPECT_NE(std::string::npos, Messages()[0].find(Home() + "/FlashDB/4810/Flash.SET"))
        << Messages()[0];
    EXPECT_EQ(stored, Read(kFirst));
    // With an unknown part the list falls back to its first entry while the field beside it keeps
    // the stored name, so at this point the two differ on purpose.
    const std::string first = List("FlashName")->itemText(0).toStdString();
    EXPECT_EQ(first, List("FlashName")->currentText().toStdString());

    // The save takes the part the list shows, with its database line.
    messages_.Clear();
    Unlock();
    Click("SaveConfig");
    EXPECT_EQ(first, Key(kFirst, "TEST", "FLASHNAME"));
    EXPECT_NE("STORED LINE", Key(kFirst, "TEST", "FLASHDBINFO"));
    // After the save the list, the field and the file name the same part again.
    EXPECT_EQ(first, Line("FlashNameEdit")->text().toStdString());
}

TEST_F(ParameterPageTest, IdemaCodeOutsideTheListShowsTheFirstEntry) {
    // IDEMA capacity with a code that no entry carries.
    WritePrivateProfileString("TEST", "CAPACITYTYPE", "1", (Home() + "/" + kFirst).c_str());
    // No entry of the IDEMA list has code 256, so the page shows entry 0, "24GB". The save then
    // stores the code of the entry shown, which turns 256 into 18.
    WritePrivateProfileString("TEST", "DISKSIZE", "256", (Home() + "/" + kFirst).c_str());
    Page();
    EXPECT_EQ("24GB", List("DISKSIZE")->currentText().toStdString());
    Unlock();
    Click("SaveConfig");
    EXPECT_EQ("18", Key(kFirst, "TEST", "DISKSIZE"));
}

TEST_F(ParameterPageTest, RefusedChecksKeepEditingAndTheFile) {
    // The switches are read when the page is built, so they have to be set before the first call
    // of Page().
    g_ShowSataSignalAdjustment = 1;
    g_ShowThermalStage = 1;
    Page();
    Unlock();
    Line("MODELSTRING")->setText("NOT SAVED");
    // The rows run in order on one unlocked page. Each change first repairs the value the row
    // before it spoiled, so that exactly one check refuses each save.
    struct Case {
        std::function<void()> change;
        const char* message;
    } cases[] = {
        {[&] { Line("SataTxPreEmphasisGen2")->setText("80"); }, "Sata Tx PreEmphasis > 80!"},
        {[&] {
             // Two clicks on Do LTS tick it and untick it again, which leaves both tests off. The
             // list is then set to entry 1 without an activated signal, so the RDT image stands
             // with neither test to use it.
             Line("SataTxPreEmphasisGen2")->setText("21");
             Click("DoLTS");
             Choose("ISP_TYPE", 1);
             Click("DoLTS");
             List("ISP_TYPE")->setCurrentIndex(1);
         },
         "Please check do RDT or do LTS because download RDT FW!"},
        {[&] {
             // Stage 2 at 80 lies within 20~100, so it is the order rule that refuses it. At 100,
             // set in the next row, the three stages pass.
             Choose("ISP_TYPE", 0);
             Line("ThermalThrottlingStage2")->setText("80");
         },
         "Stage1/Stage2 value must 20~100;Stage3 value must 20~120\nStage2 >= Stage1 and "
         "Stage3 >= Stage1/Stage2!"},
        {[&] {
             Line("ThermalThrottlingStage2")->setText("100");
             Choose("CAPACITYTYPE", 2);
             Line("MANUALCAP")->setText("0000");
         },
         "Manual Disk Size, it must > 0 !!\n"},
    };
    for (const Case& c : cases) {
        // The old part name is written behind the page's back in every round. The list shows
        // another part, so a save that stored the part before finishing its checks would be
        // caught.
        WritePrivateProfileString("TEST", "FLASHNAME", "OLD", (Home() + "/" + kFirst).c_str());
        messages_.Clear();
        c.change();
        Click("SaveConfig");
        EXPECT_EQ(std::vector<std::string>{c.message}, Messages());
        EXPECT_EQ("SATA SSD 256GB", Key(kFirst, "TEST", "MODELSTRING"));
        // Every check runs before the save writes anything, FLASHNAME included.
        EXPECT_EQ("OLD", Key(kFirst, "TEST", "FLASHNAME"));
        EXPECT_TRUE(Line("MODELSTRING")->isEnabled());
        EXPECT_EQ(0, Page().page().m_Saved);
    }
    Line("MANUALCAP")->setText("-5");
    messages_.Clear();
    Click("SaveConfig");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ("NOT SAVED", Key(kFirst, "TEST", "MODELSTRING"));
}

// The switch is made without a save. The typed text must neither be carried into the configuration
// shown next nor be written to the one left behind, and editing ends with the switch.
TEST_F(ParameterPageTest, AnotherConfigurationWhileEditingDropsTheChanges) {
    Page();
    Unlock();
    Line("MODELSTRING")->setText("DROPPED");
    Choose("ListNo", 1);
    EXPECT_STREQ("SSD512_M2_Secure", g_ConfigName);
    EXPECT_EQ(1, g_ConfigSelectedIndex);
    EXPECT_FALSE(Line("MODELSTRING")->isEnabled());
    EXPECT_NE("DROPPED", Line("MODELSTRING")->text().toStdString());
    EXPECT_EQ("SATA SSD 256GB", Key(kFirst, "TEST", "MODELSTRING"));
    EXPECT_GE(main_.restores, 2);
}

// Follows one length change through mask, first and last serial, labels and finally the file.
TEST_F(ParameterPageTest, SerialLengthAndTemplate) {
    Page();
    Unlock();
    const std::string stored = Read(kFirst);
    // The list position counts from 10 characters: entry 2 is length 12, as entry 5 is 15 and
    // entry 10 is 20. The four-character mask is therefore filled up with '#' to 12.
    Line("SERIALMASK")->setText("AA##");
    Choose("SNLEN", 2);
    EXPECT_EQ("AA##########", Line("SERIALMASK")->text().toStdString());
    // The 20-character serials are cut to the new length before the template is laid on.
    EXPECT_EQ("AA0000000000", Line("SERIALBEGIN")->text().toStdString());
    // The last serial is the mask with a 9 at every digit place, here AA and ten nines.
    EXPECT_EQ("AA9999999999", Line("SERIALEND")->text().toStdString());
    EXPECT_EQ("12 Bytes", List("SNRULE")->itemText(0).toStdString());
    EXPECT_EQ("12", Get<QLabel>("SerialMaskLength")->text().toStdString());
    // Nothing reaches the file before the save, not a keystroke.
    Line("SERIALBEGIN")->clear();
    QTest::keyClicks(Line("SERIALBEGIN"), "AA0000000042");
    EXPECT_EQ(Read(kFirst), stored);
    messages_.SetAnswer(mp::IDYES);  // SN Length 12 cuts the stored first serial: asked
    Click("SaveConfig");
    EXPECT_EQ("AA##########", Key(kFirst, "TEST", "SERIALMASK"));
    EXPECT_EQ("AA9999999999", Key(kFirst, "TEST", "SERIALEND"));
    EXPECT_EQ("AA0000000042", Key(kFirst, "TEST", "SERIALBEGIN"));
    // The file keeps the list position, 2, and not the length, 12.
    EXPECT_EQ("2", Key(kFirst, "TEST", "SNLEN"));
}

// Showing a configuration writes nothing: not the range the page works out for its serial
// length, not a key a cut or older file lacks; an unsaved edit neither.
TEST_F(ParameterPageTest, ShowingAConfigurationLeavesItByteForByte) {
    const std::string sample = Read(kFirst);
    // Replaces the first occurrence only. If the text is not there, the failure is reported and
    // the input returned unchanged, so the case would test the plain sample and not pass
    // unnoticed.
    const auto with = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The sample's last serial is all nines, the same as the page works out. An end of 5000
    // differs from that, so a page that wrote its own range back would be noticed.
    const std::string lotEnd =
        with(sample, "SERIALEND=AA999999999999999999", "SERIALEND=AA000000000000005000");
    // The cut case keeps 16 characters from the start of the key. "SERIALBEGIN=" takes 12 of them,
    // which leaves AA00 of the serial and nothing of the file after it.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"SN Length 10, the lot's end", lotEnd},
        {"SN Length 0, the lot's end", with(lotEnd, "SNLEN=10", "SNLEN=0")},
        {"SN Length 5", with(sample, "SNLEN=10", "SNLEN=5")},
        {"cut inside the first serial", sample.substr(0, sample.find("SERIALBEGIN=") + 16)},
        {"no first serial", with(sample, "SERIALBEGIN=AA000000000000000001\r\n", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page_.reset();
        // The text is stored while no page exists, so the page built next meets it for the first
        // time. The comparison that follows covers construction alone, before any unlock.
        Put(kFirst, c.text);
        Page();
        EXPECT_EQ(c.text, Read(kFirst));
        // Unlocked, another length chosen and a first serial typed, then left unsaved for the
        // other configuration and back.
        Unlock();
        Choose("SNLEN", 3);
        QTest::keyClicks(Line("SERIALBEGIN"), "7");
        List("ListNo")->setCurrentIndex(1);
        emit List("ListNo")->activated(1);
        List("ListNo")->setCurrentIndex(0);
        emit List("ListNo")->activated(0);
        // The range is worked out once more on the locked page, after the trip to the other
        // configuration, because this method too must not write what it computes.
        Page().page().UpdateSerialRange();
        EXPECT_EQ(c.text, Read(kFirst));
    }
}

// In the station's window at 1280x800 the serial boxes show a whole 20-character serial or mask
// of the widest characters a serial holds, and the page still needs no sideways scrolling.
TEST_F(ParameterPageTest, SerialBoxesShowTwentyCharactersInTheWindowWithoutSidewaysScroll) {
    // The real main window builds its own pages, so this test looks its controls up under the tab
    // and does not use Page().
    CMainFrameDlg frame;
    ASSERT_TRUE(frame.OnInitDialog());
    frame.show();
    CMainTabCtrl* tabs = frame.Tabs();
    int at = 0;
    while (at < tabs->count() && !qobject_cast<ParameterPageWidget*>(tabs->PageAt(at))) ++at;
    // The loop stops at count() when no tab holds the parameter page, and that index must not be
    // used.
    ASSERT_LT(at, tabs->count());
    tabs->setCurrentIndex(at);
    // Lets the pending layout and resize events run before anything is measured.
    QApplication::processEvents();
    QWidget* page = tabs->PageAt(at);
    // widget(at) is the scroll area around the page, while PageAt(at) is the page inside it. The
    // scrolling is judged on the first and the controls on the second.
    mptest::ExpectNoSidewaysScroll(*qobject_cast<QAbstractScrollArea*>(tabs->widget(at)));
    for (const char* name : {"SERIALBEGIN", "SERIALEND", "SERIALMASK"}) {
        auto* edit = page->findChild<QLineEdit*>(name);
        ASSERT_NE(nullptr, edit) << name;
        ASSERT_EQ(20, edit->maxLength()) << name;
        mptest::ExpectLineEditHoldsWidest(*edit, "#0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    }
    mptest::ExpectNothingCoversTexts(*page);
    mptest::ExpectLabelsBesideBoxes(*page);
    mptest::SaveScreenshot(frame, "parameter_page_twenty_character_mask");
}

TEST_F(ParameterPageTest, SerialRangeAskedFromAWorkerRunsOnTheUiThread) {
    // Set up before the worker starts, since it is what carries the worker's call over to this
    // thread.
    ScopedQtUiDispatcher dispatcher;
    // Builds the page here on the UI thread. Otherwise the worker's own call of Page() would be
    // the first and would create widgets off the UI thread.
    Page();
    // Spoils the copy in memory only. The right serial in the edit afterwards shows that the
    // update took the value from the file again.
    Page().page().cfg.SERIALBEGIN[0] = 'Z';
    std::atomic<bool> done{false};
    std::thread worker([&] {
        Page().page().UpdateSerialRange();
        done = true;
    });
    // This thread has to keep serving events while the worker is waiting for it. Joining at once
    // would leave the worker's request unserved and both threads stuck.
    dispatcher.Get().WaitPumping([&] { return done.load(); });
    worker.join();
    EXPECT_EQ("AA000000000000000001", Line("SERIALBEGIN")->text().toStdString());
    EXPECT_EQ("AA000000000000000001", Key(kFirst, "TEST", "SERIALBEGIN"));
}

TEST_F(ParameterPageTest, Wwn16BoxTakesTheListFile) {
    // The list file holds sixteen bytes separated by commas. They arrive in the configuration
    // joined into 32 hexadecimal digits.
    Put("WWN.ini", "[WWN]\nWWN16=50,01,02,03,04,05,06,07,08,09,0A,0B,0C,0D,0E,0F\n");
    Page();
    Unlock();
    Click("WWN");
    EXPECT_TRUE(Line("WWNStr")->isEnabled());
    Click("WWN16");
    // The two boxes exclude each other: ticking either one unticks the other, and the text edit is
    // open only with "WWN".
    EXPECT_FALSE(Box("WWN")->isChecked());
    EXPECT_FALSE(Line("WWNStr")->isEnabled());
    // The number is stored at the click, without a save.
    EXPECT_EQ("500102030405060708090A0B0C0D0E0F", Key(kFirst, "CID", "WWN16StrBackup"));
    Click("WWN");
    EXPECT_FALSE(Box("WWN16")->isChecked());
}

TEST_F(ParameterPageTest, SaveAsOutsideTheConfigFolder) {
    Page();
    Unlock();
    Line("MODELSTRING")->setText("LINE 9");
    // The chosen name ends in .tmp, but the file written is Line9.ini: the extension is replaced,
    // and the title Line9 becomes the name of the configuration.
    dialogs_.answer = Put("outside/Line9.tmp", "");
    Click("SaveConfigAs");
    EXPECT_TRUE(Messages().empty());
    EXPECT_STREQ("Line9", g_ConfigName);
    EXPECT_EQ("Line9", List("ListNo")->currentText().toStdString());
    EXPECT_EQ("LINE 9", Key("Config/Line9.ini", "TEST", "MODELSTRING"));
    // One save makes two equal files, the one at the chosen place and a copy in the Config folder,
    // which the page then works on.
    EXPECT_EQ(Read("Config/Line9.ini"), Read("outside/Line9.ini"));
    EXPECT_EQ("SATA SSD 256GB", Key(kFirst, "TEST", "MODELSTRING"));
    // Saving outside the folder switches the page to "Load Config From" with the new file as its
    // source, which is why the list is locked afterwards.
    EXPECT_TRUE(Box("LoadConfigFrom")->isChecked());
    EXPECT_EQ(Home() + "/outside/Line9.ini", Line("LoadConfigFromPath")->text().toStdString());
    EXPECT_EQ("1", Key("RAR_UD/Setting.set", "INITIAL", "ISLOADCONFIGAS"));
    EXPECT_FALSE(List("ListNo")->isEnabled());
    EXPECT_FALSE(Line("MODELSTRING")->isEnabled());

    // A cancelled chooser changes nothing.
    Unlock();
    dialogs_.answer.clear();
    Click("SaveConfigAs");
    EXPECT_EQ(std::vector<std::string>{"Not selected any file to save new setting."}, Messages());
    EXPECT_EQ("ERROR", messages_.Entries()[0].caption);
}

TEST_F(ParameterPageTest, LoadConfigFromTakesAFileIntoTheConfigFolder) {
    Page();
    // The source holds a single key. That is enough here, since the model string alone tells which
    // file the page shows.
    const std::string source = Put("usb/Line4.ini", "[TEST]\nMODELSTRING=FROM USB\n");
    Click("LoadConfigFrom");
    EXPECT_TRUE(Get<QWidget>("LoadConfigFromBrowse")->isEnabled());
    EXPECT_FALSE(List("ListNo")->isEnabled());
    dialogs_.answer = source;
    Click("LoadConfigFromBrowse");
    EXPECT_STREQ("Line4", g_ConfigName);
    EXPECT_EQ("FROM USB", Line("MODELSTRING")->text().toStdString());
    // Path and title are kept in the station settings, because the next start needs them to find
    // the source again.
    EXPECT_EQ(source, Key("RAR_UD/Setting.set", "INITIAL", "LOADCONFIGASFILENAMEPATH"));
    EXPECT_EQ("Line4", Key("RAR_UD/Setting.set", "INITIAL", "LOADCONFIGASFILENAMETITLE"));

    // The next start copies it again from its source.
    WritePrivateProfileString("TEST", "MODELSTRING", "NEWER", source.c_str());
    // Dropping the page plays the restart; the lookup on the next line builds the new one, which
    // has to fetch the changed source.
    page_.reset();
    EXPECT_EQ("NEWER", Line("MODELSTRING")->text().toStdString());
    EXPECT_TRUE(Box("LoadConfigFrom")->isChecked());

    // Cancel: back to the folder's own list.
    dialogs_.answer.clear();
    Click("LoadConfigFromBrowse");
    // A cancelled chooser does not leave the old source in force: the box is unticked and the
    // stored flag goes to 0, so the next start uses the folder as well.
    EXPECT_FALSE(Box("LoadConfigFrom")->isChecked());
    EXPECT_EQ("0", Key("RAR_UD/Setting.set", "INITIAL", "ISLOADCONFIGAS"));
    EXPECT_EQ("Not selected any file. Changed to use Config folder content.", Messages().back());
}

TEST_F(ParameterPageTest, MissingLoadFromSourceAtStartFallsBackToTheFolder) {
    const std::string settings = Home() + "/RAR_UD/Setting.set";
    // All three keys are stored before the page is built, as a former session would have left
    // them, but the path leads to a file that does not exist.
    WritePrivateProfileString("INITIAL", "ISLOADCONFIGAS", "1", settings.c_str());
    WritePrivateProfileString("INITIAL", "LOADCONFIGASFILENAMEPATH",
                              (Home() + "/gone/X.ini").c_str(), settings.c_str());
    WritePrivateProfileString("INITIAL", "LOADCONFIGASFILENAMETITLE", "X", settings.c_str());
    Page();
    EXPECT_FALSE(Box("LoadConfigFrom")->isChecked());
    // The flag is cleared in the settings as well as on the page, so the missing source is not
    // tried again at the next start.
    EXPECT_EQ("0", Key("RAR_UD/Setting.set", "INITIAL", "ISLOADCONFIGAS"));
    EXPECT_STREQ("SSD256_25inch", g_ConfigName);
}

TEST_F(ParameterPageTest, SubDialogButtonsReachTheOpener) {
    std::vector<ParameterSubDialog> opened;
    ParameterPageWidget::SetSubDialogOpener([&](ParameterSubDialog d, ParameterPageWidget& p) {
        opened.push_back(d);
        // The opener changes the page's values and then reports that the dialog was not confirmed.
        // The page has to put back what it held before, order "012" and count 128.
        strcpy(p.page().cfg.COPYCOMPAREPATTERNORDER, "999");
        p.page().cfg.COPYCOMPARELBACOUNT = 1;
        return 0;  // not OK
    });
    Page();
    Unlock();
    Click("CopyCompareSet");
    EXPECT_STREQ("012", Page().page().cfg.COPYCOMPAREPATTERNORDER);
    EXPECT_EQ(128, Page().page().cfg.COPYCOMPARELBACOUNT);
    Click("QC");
    // Clicking a disabled button does nothing in Qt, so the list of opened dialogs also proves
    // that each button was enabled. "QC" is clicked first because its box governs this button.
    Click("QcSetting");
    Click("OtherSetting");
    EXPECT_EQ((std::vector<ParameterSubDialog>{ParameterSubDialog::CopyCompare,
                                               ParameterSubDialog::QcCheck,
                                               ParameterSubDialog::OtherSetting}),
              opened);
}

TEST_F(ParameterPageTest, SwitchesShowTheirControls) {
    struct Case {
        // Holds the address of the switch and not its value, so that the loop can raise it between
        // two builds of the page.
        int* flag;
        const char* control;
    } cases[] = {
        {&g_ShowSetPeakTemp, "SetPeakTemp"},
        {&g_ShowAdjFailBypass, "ADJUSTTRANNINGFAILBYPASS"},
        {&g_ShowSSCRange, "SSCRange"},
        {&g_ShowOutputDriveStrength, "OutputDriveStrength"},
        {&g_ShowFLASHODT_RW, "FLASHODT_R"},
        {&g_ShowSataSignalAdjustment, "SataTxAmplitudeGen3"},
        {&g_ShowSmartOption, "SmartOption"},
        {&g_ShowThermalStage, "ThermalThrottlingStage3"},
        {&g_ShowTMP10X, "TMP10XADDR"},
        {&g_ShowQuickErase, "QuickErase"},
        {&g_ShowNandPECycle_SLCTLC, "NandPECycle_TLC"},
    };
    for (const Case& c : cases) {
        // All switches go back to their defaults in every round, so a control that appears can
        // only owe it to its own switch.
        ResetSwitchBlock();
        page_.reset();
        EXPECT_FALSE(Get<QWidget>(c.control)->isVisibleTo(&Page())) << c.control;
        *c.flag = 1;
        // Visibility is decided when the page is built. A new page is needed after the switch is
        // raised.
        page_.reset();
        EXPECT_TRUE(Get<QWidget>(c.control)->isVisibleTo(&Page())) << c.control;
    }
    // Still the page of the last row, with the SLC/TLC switch on; this check has to come before
    // the switches are reset.
    EXPECT_EQ("PE Cycle SLC/TLC", Get<QLabel>("NandPECycle_SLCLabel")->text().toStdString());
    ResetSwitchBlock();
    // The basic throttle switch shows stage 1 alone, while the thermal stage switch in the table
    // brings in the further stages.
    g_EnableBasicThermalThrottle = 1;
    page_.reset();
    EXPECT_FALSE(Line("ThermalThrottlingStage1")->isHidden());
    EXPECT_TRUE(Line("ThermalThrottlingStage2")->isHidden());
    EXPECT_TRUE(Box("AUTODATEADJUST")->isHidden());
    EXPECT_TRUE(Box("Run2Plane")->isHidden());
}

}  // namespace

namespace {

bool Exists(const std::string& home, const std::string& relative) {
    return std::filesystem::exists(home + "/" + relative);
}

// "Create CSS File with All Parameter": the plain build hands the images to the Linux tool
// folder; a firmware tag that does not suit the flash and a running production refuse.
TEST_F(ParameterPageTest, CreateCssBuildsTheImagesForTheLinuxTool) {
    const char* const kTool = "File For Linux Tool/";
    const char* const kImages[] = {"Shim4810.bin",     "MP4810.bin",          "ISP4810.bin",
                                   "SelfTest4810.bin", "MPISP4810_Debug.bin", "RDT4810.bin",
                                   "DLMicroCode.bin"};
    ParameterPageWidget& page = Page();
    // The refusal is tried first, while no image has been built yet, so the missing file proves
    // that nothing was handed over.
    g_MpRunActive = 1;
    Click("CreateCSS");
    EXPECT_EQ(std::vector<std::string>{"Thread is running"}, Messages());
    EXPECT_FALSE(Exists(Home(), std::string(kTool) + "ISP4810.bin"));
    g_MpRunActive = 0;

    messages_.Clear();
    Click("CreateCSS");
    EXPECT_EQ(std::vector<std::string>{"All CSS bin file already created on .\\CSS folder."},
              Messages());
    for (const char* name : kImages) EXPECT_TRUE(Exists(Home(), std::string(kTool) + name)) << name;
    EXPECT_EQ(Read("CSS/ISP4810.bin"), Read(std::string(kTool) + "ISP4810.bin"));
    // The self test image is handed over under a second name: the tool's RDT4810.bin has the
    // content of SelfTest4810.bin.
    EXPECT_EQ(Read("CSS/SelfTest4810.bin"), Read(std::string(kTool) + "RDT4810.bin"));
    EXPECT_EQ(Read("CSS/MPISP4810_Debug.bin"), Read(std::string(kTool) + "MPISP4810_Debug.bin"));

    // Unsaved edits: "No" keeps them and builds nothing; "Yes" builds from the stored file and
    // locks the page.
    Unlock();
    Line("MODELSTRING")->setText("EDITED MODEL");
    // No comes first, because it has to leave the typed text in place for the second round. Yes
    // then drops the edit, locks the page and builds from the file.
    for (int answer : {mp::IDNO, mp::IDYES}) {
        messages_.Clear();
        messages_.SetAnswer(answer);
        // The answer stays in force for every message of the click, so the plain notice after the
        // question is closed by it too.
        Click("CreateCSS");
        if (answer == mp::IDNO) {
            EXPECT_EQ((std::vector<std::string>{
                          "You didn't save new config setting.\r\nDo you want to use old config "
                          "setting?",
                          "Please click [Save Config] first."}),
                      Messages());
            EXPECT_TRUE(Line("MODELSTRING")->isEnabled());
        }
    }
    EXPECT_FALSE(Line("MODELSTRING")->isEnabled());
    EXPECT_EQ("SATA SSD 256GB", Line("MODELSTRING")->text().toStdString());
    EXPECT_EQ("All CSS bin file already created on .\\CSS folder.", Messages().back());
    page.resize(1700, 1000);
    page.show();
    mptest::SaveScreenshot(page, "parameter_page_create_css");

    // The sample firmware is for non-IM flash: with an IM part selected the images are built
    // but not handed on.
    std::filesystem::remove_all(Home() + "/" + kTool);
    messages_.Clear();
    messages_.SetAnswer(mp::IDOK);
    // The part is changed in the stored file and not in the list, because the build works from the
    // stored configuration.
    WritePrivateProfileString("TEST", "FLASHNAME", "MICRON B27B TLC 512Gb",
                              (Home() + "/" + kFirst).c_str());
    Click("CreateCSS");
    EXPECT_EQ(std::vector<std::string>{"This package just support Non-IM flash"}, Messages());
    EXPECT_TRUE(Exists(Home(), "CSS/ISP4810.bin"));
    for (const char* name : kImages)
        EXPECT_FALSE(Exists(Home(), std::string(kTool) + name)) << name;
}

}  // namespace
