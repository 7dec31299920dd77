// The "QC Setting" dialog of the QC Test tab with real widgets: what it shows of a setting, its
// switches, the save chooser with its skip question, the save names and the written file.
#include "tools/ui/qc_test_setting_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "controls/file_chooser.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "support/station_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

namespace {

using mptest::Child;

// Runs the QC Setting dialog without its page: a test fills the record and the item switches,
// opens the dialog, edits the widgets and presses OK. The save path comes from a scripted chooser
// and the answers to questions from the station's message log, so both are set before the click.
// Results are read back from the dialog's result, savedName and record, and from the files in the
// station's QC folder. ReadControls is also called directly where a test wants the record without
// a save.
class QcTestSettingDlgTest : public mptest::StationTest {
protected:
    void SetUp() override {
        // The base goes first, since the folder is made under the station's Home(). It starts
        // empty, which the tests that expect no file rely on.
        StationTest::SetUp();
        mp::MakeFolders(Home() + "/QC");
    }
    // A dialog over a record, shown as the page runs it.
    std::unique_ptr<CQCTestSettingDlg> Open(const QcConfigRecord& record, const int* items) {
        auto dlg = std::make_unique<CQCTestSettingDlg>(nullptr, &chooser_);
        // The folder, record and switches must be in place before OnInitDialog, which fills the
        // widgets from them. The items pointer must lead to kQcTestItems values, as that many are
        // copied.
        dlg->programFolder = Home();
        dlg->settings = record;
        std::copy(items, items + kQcTestItems, dlg->items);
        dlg->OnInitDialog();
        dlg->show();
        return dlg;
    }
    static void ClickOk(CQCTestSettingDlg& dlg) {
        QTest::mouseClick(Child<QPushButton>(dlg, "idc2323"), Qt::LeftButton);
    }
    std::vector<std::string> QcFiles() {
        std::vector<mp::FolderEntry> entries;
        mp::ListFolder(Home() + "/QC", &entries);
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        return names;
    }

    ScriptedFileChooser chooser_;
    // With each item on, the value widgets start enabled, so a test can edit them without first
    // ticking a box.
    const int allOn_[kQcTestItems] = {1, 1, 1, 1, 1, 1, 1, 1};
};

}  // namespace

TEST_F(QcTestSettingDlgTest, ShowsTheSettingsAndSavesExactlyTheKeysInOrder) {
    QcConfigRecord r;
    snprintf(r.MODELNAME, sizeof r.MODELNAME, "%s", "OLD");
    r.SATASPEED = 7;  // outside the list: no selection
    r.DRAMSIZE = 9;
    // Type 1 is a sector count typed by hand: the radio idc2321 is on, its edit shows 1234, and
    // the IDEMA combo is disabled.
    r.DISKSIZETYPE = 1;
    r.CAPACITY = 1234;
    // The first two entries decide the two enable checks below: item 0 is on, so idc1825 can be
    // edited; item 1 is off, so idc1826 cannot.
    const int items[kQcTestItems] = {1, 0, 1, 0, 1, 1, 0, 0};
    auto dlg = Open(r, items);
    EXPECT_EQ("QC Setting", dlg->windowTitle());
    EXPECT_TRUE(Child<QLineEdit>(*dlg, "idc1825")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(*dlg, "idc1826")->isEnabled());
    EXPECT_EQ(-1, Child<QComboBox>(*dlg, "idc1827")->currentIndex());
    EXPECT_TRUE(Child<QRadioButton>(*dlg, "idc2321")->isChecked());
    EXPECT_EQ("1234", Child<QLineEdit>(*dlg, "idc2322")->text());
    EXPECT_FALSE(Child<QComboBox>(*dlg, "idc1834")->isEnabled());
    // The combo offers a selection of the IDEMA indices, not the whole table, so a position in it
    // is not the index that is saved.
    EXPECT_EQ(26, Child<QComboBox>(*dlg, "idc1834")->count());
    EXPECT_EQ(40, Child<QLineEdit>(*dlg, "idc1825")->maxLength());
    EXPECT_EQ(4, Child<QLineEdit>(*dlg, "idc1830")->maxLength());
    mptest::SaveScreenshot(*dlg, "qc_test_setting_dlg");
    mptest::ExpectTextsFit(*dlg);

    // The operator's edits: the values of the golden file.
    const auto check = [&](const char* id, bool on) {
        // A click toggles, so it is sent just when the box is not yet in the wanted state. The
        // click, unlike setChecked, takes the path a user takes.
        QCheckBox* box = Child<QCheckBox>(*dlg, id);
        if (box->isChecked() != on) QTest::mouseClick(box, Qt::LeftButton);
    };
    check("idc1817", true);
    check("idc1819", false);
    check("idc1821", true);
    check("idc1822", true);
    // Unticking idc1819 has disabled this edit. The setText below still works, as Qt blocks typing
    // into a disabled edit but not a change from code.
    EXPECT_FALSE(Child<QLineEdit>(*dlg, "idc1828")->isEnabled());
    Child<QLineEdit>(*dlg, "idc1825")->setText("TY SSD 128GB");
    Child<QLineEdit>(*dlg, "idc1826")->setText("AA##################");
    Child<QLineEdit>(*dlg, "idc1828")->setText("V1.0");
    Child<QLineEdit>(*dlg, "idc1830")->setText("120");
    Child<QComboBox>(*dlg, "idc1827")->setCurrentIndex(2);
    Child<QComboBox>(*dlg, "idc1833")->setCurrentIndex(1);
    // Above 2147483647, the top of a signed 32-bit int, yet below 4294967295: the count has to
    // stay unsigned from the edit to the file.
    Child<QLineEdit>(*dlg, "idc2322")->setText("4000000000");
    // Chosen without an extension: the file becomes golden.ini, while savedName stays golden, the
    // form the page's combo lists.
    chooser_.Choose(Home() + "/QC/golden");
    ClickOk(*dlg);
    EXPECT_EQ(QDialog::Accepted, dlg->result());
    EXPECT_EQ("golden", dlg->savedName);
    std::string golden;
    ASSERT_EQ(mp::ReadResult::kOk,
              mp::ReadFileText(mptest::SourceFolder() + "/tests/tools/golden/qc_test_setting.ini",
                               &golden, 1 << 16));
    // Compares the whole text, so the order of sections and keys and the line ends count as much
    // as the values. A new or moved key needs the golden file changed with it.
    EXPECT_EQ(golden, Read("QC/golden.ini"));
    const auto asked = chooser_.Requests();
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ("ini Files (*.ini)|*.ini|*.*||", asked[0].request.filter);
    EXPECT_EQ(Home() + "/QC/", asked[0].request.folder);
    EXPECT_TRUE(asked[0].request.askCreate);
    // A plain save asks and reports nothing.
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(QcTestSettingDlgTest, CancelThenNoKeepsTheDialogAndYesSkipsTheSave) {
    auto dlg = Open(QcConfigRecord{}, allOn_);
    Child<QLineEdit>(*dlg, "idc1825")->setText("EDITED");
    // No to the skip question means back to editing: the dialog stays open and the typed text is
    // kept.
    messages_.SetAnswer(mp::IDNO);
    chooser_.Cancel();
    ClickOk(*dlg);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ("EDITED", Child<QLineEdit>(*dlg, "idc1825")->text());
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Not selected any file to save new setting, skip it?", messages_.Entries()[0].text);
    EXPECT_EQ("WARNING", messages_.Entries()[0].caption);
    EXPECT_EQ(mp::MB_YESNO | mp::MB_ICONWARNING, messages_.Entries()[0].style);

    messages_.SetAnswer(mp::IDYES);
    chooser_.Cancel();
    ClickOk(*dlg);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(QDialog::Accepted, dlg->result());
    // A skipped save is Accepted just like a real one. The empty savedName is what tells the
    // caller that there is no new file to select.
    EXPECT_EQ("", dlg->savedName);
    EXPECT_TRUE(QcFiles().empty());
}

TEST_F(QcTestSettingDlgTest, SaveNamesCutAtTheLastDotAndRefuseWhatIsNoFileName) {
    // A neighbour that setting.new.ini would overwrite if its name were cut at the first dot,
    // giving setting. The check after the loop finds it unchanged.
    Put("QC/setting.ini", "[QCCONFIG]\r\nMODELNAME=KEEP\r\n");
    struct Case {
        const char* chosen;
        int saved;
        const char* name;
        const char* file;  // written, relative to the station
    } cases[] = {
        {"setting.new.ini", 1, "setting.new", "QC/setting.new.ini"},
        {"abc", 1, "abc", "QC/abc.ini"},
        {".ini", 0, "", nullptr},
        {"..", 0, "", nullptr},
    };
    // For setting.new.ini the name left is setting.new, and abc has nothing to cut. From .ini an
    // empty name would be left, and .. is a folder, so both are refused with one message and no
    // file.
    for (const Case& c : cases) {
        auto dlg = Open(QcConfigRecord{}, allOn_);
        // The chosen name doubles as the model name, so finding it in the written file shows that
        // this pass wrote it.
        Child<QLineEdit>(*dlg, "idc1825")->setText(c.chosen);
        chooser_.Choose(Home() + "/QC/" + c.chosen);
        // The message log runs on through the loop; clearing it makes the count below belong to
        // this case alone.
        messages_.Clear();
        ClickOk(*dlg);
        // For a refused name the dialog was not closed: Rejected is 0, which is also the result a
        // QDialog has before it finishes.
        EXPECT_EQ(c.saved ? QDialog::Accepted : QDialog::Rejected, dlg->result()) << c.chosen;
        EXPECT_EQ(c.name, dlg->savedName) << c.chosen;
        EXPECT_EQ(c.saved ? 0u : 1u, messages_.Entries().size()) << c.chosen;
        if (c.file) {
            EXPECT_NE(std::string::npos, Read(c.file).find(c.chosen)) << c.chosen;
        }
    }
    EXPECT_EQ("[QCCONFIG]\r\nMODELNAME=KEEP\r\n", Read("QC/setting.ini"));
    // The full listing also catches a stray file written under a refused name.
    EXPECT_EQ((std::vector<std::string>{"abc.ini", "setting.ini", "setting.new.ini"}), QcFiles());
}

TEST_F(QcTestSettingDlgTest, ManualSectorCountAbove32BitsIsRefusedNotWrapped) {
    QcConfigRecord r;
    r.DISKSIZETYPE = 1;
    auto dlg = Open(r, allOn_);
    // Cut to 32 bits this would become 5000000000 - 4294967296 = 705032704, a believable but wrong
    // capacity. The dialog has to refuse it and stay open.
    Child<QLineEdit>(*dlg, "idc2322")->setText("5000000000");
    chooser_.Choose(Home() + "/QC/big");
    ClickOk(*dlg);
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("The sector count 5000000000 is above 4294967295, nothing is saved.",
              messages_.Entries()[0].text);
    EXPECT_EQ("ERROR", messages_.Entries()[0].caption);
    EXPECT_TRUE(QcFiles().empty());

    // The largest count the file holds is saved as typed.
    Child<QLineEdit>(*dlg, "idc2322")->setText("4294967295");
    // No new Choose is needed: the path set above still serves, and big.ini is written this time.
    ClickOk(*dlg);
    EXPECT_EQ(QDialog::Accepted, dlg->result());
    EXPECT_EQ(1, mp::ProfileInt(Home() + "/QC/big.ini", "QCCONFIG", "DISKSIZETYPE", -1));
    // Read as text, since 4294967295 does not fit a signed 32-bit int.
    EXPECT_EQ("4294967295", mp::ProfileString(Home() + "/QC/big.ini", "QCCONFIG", "CAPACITY"));
}

TEST_F(QcTestSettingDlgTest, IdemaIndexNotOfferedIsKeptUntilOnePicks) {
    QcConfigRecord r;
    r.DISKSIZETYPE = 0;
    r.CAPACITY = 5;  // 2048 GB: not offered
    auto dlg = Open(r, allOn_);
    auto* sizes = Child<QComboBox>(*dlg, "idc1834");
    EXPECT_EQ(-1, sizes->currentIndex());
    EXPECT_TRUE(Child<QRadioButton>(*dlg, "idc2320")->isChecked());
    // Turns an IDEMA index into a combo position, or -1 if it is not offered. Index 1 sits at
    // position 10.
    EXPECT_EQ(-1, dlg->FindIdemaComboIndex(13));
    EXPECT_EQ(10, dlg->FindIdemaComboIndex(1));
    // With nothing selected, reading the widgets must leave the stored index alone; taking the
    // combo's -1 would lose the 5 from the file.
    dlg->ReadControls();
    EXPECT_EQ(5u, dlg->settings.CAPACITY);
    sizes->setCurrentIndex(0);
    EXPECT_EQ("15GB", sizes->currentText());
    dlg->ReadControls();
    // Position 0 is 15GB, whose IDEMA index is 29: the saved value comes from the entry, not from
    // its place in the list.
    EXPECT_EQ(29u, dlg->settings.CAPACITY);

    // Capacity switched off: the radios are off too, and the save still takes them.
    QTest::mouseClick(Child<QRadioButton>(*dlg, "idc2321"), Qt::LeftButton);
    EXPECT_FALSE(sizes->isEnabled());
    Child<QLineEdit>(*dlg, "idc2322")->setText("777");
    Child<QGroupBox>(*dlg, "idc1820")->setChecked(false);
    // Called by hand because QGroupBox emits clicked for a user's click but not for setChecked
    // from code.
    dlg->OnCheckCapacity();
    EXPECT_FALSE(Child<QRadioButton>(*dlg, "idc2320")->isEnabled());
    dlg->ReadControls();
    // Capacity is item 5. Switched off, it clears the item and still leaves the type and the 777
    // typed before in the record, so they are there when the check is switched on again.
    EXPECT_EQ(0, dlg->items[5]);
    EXPECT_EQ(1, dlg->settings.DISKSIZETYPE);
    EXPECT_EQ(777u, dlg->settings.CAPACITY);
}
