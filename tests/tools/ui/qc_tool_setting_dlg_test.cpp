// The QC Tool's "QC Setting" dialog with real widgets: what it shows of a file (or of the
// defaults), its radios and lists, the save names and the written file.
#include "tools/ui/qc_tool_setting_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "controls/file_chooser.h"
#include "platform/file_io.h"
#include "support/station_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

namespace {

using mptest::Child;

// Runs the QC Tool's own setting dialog by itself. Unlike the QC Test dialog it is given a file
// name, not a record: it reads that file, or takes defaults for an empty name, and fills its
// widgets. A test then clicks boxes, radios and OK, with the save path scripted beforehand, and
// checks savedName and the files in the QC folder. Together the tests fix the file dialect: which
// keys are written, in what order, and what happens to lines the dialog does not know.
class QcToolSettingDlgTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        mp::MakeFolders(Home() + "/QC");
    }
    std::unique_ptr<CQCToolSettingDlg> Open(const std::string& selected) {
        auto dlg = std::make_unique<CQCToolSettingDlg>(nullptr, &chooser_);
        dlg->programFolder = Home();
        // The bare name without .ini, as the page's combo lists it. It and the folder must be set
        // before OnInitDialog, which reads the file.
        dlg->selectedName = selected;
        dlg->OnInitDialog();
        dlg->show();
        return dlg;
    }
    static QComboBox* Capacity(CQCToolSettingDlg& dlg) { return Child<QComboBox>(dlg, "idc1829"); }
    static QStringList Texts(QComboBox* combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        return texts;
    }
    static void Click(CQCToolSettingDlg& dlg, const char* name) {
        // Looked up as QAbstractButton so that one helper serves push buttons, radios and check
        // boxes.
        QTest::mouseClick(Child<QAbstractButton>(dlg, name), Qt::LeftButton);
    }
    std::vector<std::string> QcFiles() {
        std::vector<mp::FolderEntry> entries;
        mp::ListFolder(Home() + "/QC", &entries);
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        return names;
    }

    ScriptedFileChooser chooser_;
};

TEST_F(QcToolSettingDlgTest, NoSelectionShowsTheDefaultsAndCreatesNothing) {
    auto dlg = Open("");
    EXPECT_EQ("QC Setting", dlg->windowTitle());
    EXPECT_EQ("USB DISK", Child<QLineEdit>(*dlg, "idc1825")->text());
    EXPECT_EQ("AA0123456789999", Child<QLineEdit>(*dlg, "idc1826")->text());
    EXPECT_EQ("20080112", Child<QLineEdit>(*dlg, "idc1828")->text());
    EXPECT_EQ("0", Child<QLineEdit>(*dlg, "idc1830")->text());
    for (const char* combo : {"idc1827", "idc1829", "idc1831", "idc1832", "idc1833"})
        EXPECT_EQ(0, Child<QComboBox>(*dlg, combo)->currentIndex()) << combo;
    // Without a file the Default capacity list is chosen, at its first entry, Auto.
    EXPECT_TRUE(Child<QRadioButton>(*dlg, "idc1834")->isChecked());
    EXPECT_FALSE(Child<QRadioButton>(*dlg, "idc1835")->isChecked());
    // The first "Default" list is spaced.
    EXPECT_EQ((QStringList{"Auto", "512 MB", "1 GB", "2 GB", "4 GB", "8 GB", "16 GB", "32 GB",
                           "64 GB", "128 GB", "256 GB", "512 GB", "1024 GB", "2048 GB"}),
              Texts(Capacity(*dlg)));
    // Every item off: every value control disabled.
    for (int id = 1816; id <= 1824; ++id)
        EXPECT_FALSE(Child<QCheckBox>(*dlg, ("idc" + std::to_string(id)).c_str())->isChecked());
    EXPECT_FALSE(Child<QLineEdit>(*dlg, "idc1825")->isEnabled());
    EXPECT_FALSE(Capacity(*dlg)->isEnabled());
    EXPECT_FALSE(Child<QRadioButton>(*dlg, "idc1835")->isEnabled());
    EXPECT_EQ(40, Child<QLineEdit>(*dlg, "idc1825")->maxLength());
    EXPECT_EQ(20, Child<QLineEdit>(*dlg, "idc1826")->maxLength());
    EXPECT_EQ(8, Child<QLineEdit>(*dlg, "idc1828")->maxLength());
    EXPECT_EQ(3, Child<QLineEdit>(*dlg, "idc1830")->maxLength());
    // Showing the defaults must not leave a file behind; the folder is still empty before any
    // click on OK.
    EXPECT_TRUE(QcFiles().empty());
    // A check box switches its value control.
    Click(*dlg, "idc1816");
    EXPECT_TRUE(Child<QLineEdit>(*dlg, "idc1825")->isEnabled());
    // One box governs three widgets: the capacity list and both radios that choose what it holds.
    Click(*dlg, "idc1820");
    EXPECT_TRUE(Capacity(*dlg)->isEnabled());
    EXPECT_TRUE(Child<QRadioButton>(*dlg, "idc1835")->isEnabled());
    mptest::SaveScreenshot(*dlg, "qc_tool_setting_dlg");
    mptest::ExpectTextsFit(*dlg);
}

TEST_F(QcToolSettingDlgTest, IdemaFileAndTheRadios) {
    Put("QC/big.ini",
        "[QCCHECK]\r\nITEM6=1\r\nITEM9=1\r\n[QCCONFIG]\r\nDISKSIZETYPE=1\r\nCAPACITY=7\r\n"
        "MODELNAME=M\r\nNCQ=1\r\nFLASHMODE=1\r\nDRAMSIZE=5\r\nSATASPEED=1\r\n");
    // Type 1 picks the IDEMA list, in which index 7 is 128GB. The other numbers are positions too:
    // DRAMSIZE=5 shows 512MB, SATASPEED=1 shows 3Gb and NCQ=1 shows Enable.
    auto dlg = Open("big");
    EXPECT_TRUE(Child<QRadioButton>(*dlg, "idc1835")->isChecked());
    EXPECT_FALSE(Child<QRadioButton>(*dlg, "idc1834")->isChecked());
    EXPECT_EQ("128GB", Capacity(*dlg)->currentText());
    EXPECT_EQ(14, Capacity(*dlg)->count());
    EXPECT_EQ("M", Child<QLineEdit>(*dlg, "idc1825")->text());
    EXPECT_EQ("Enable", Child<QComboBox>(*dlg, "idc1833")->currentText());
    // ITEM9=1 is what enables the NCQ list.
    EXPECT_TRUE(Child<QComboBox>(*dlg, "idc1833")->isEnabled());
    EXPECT_EQ("DDR", Child<QComboBox>(*dlg, "idc1832")->currentText());
    EXPECT_EQ("512MB", Child<QComboBox>(*dlg, "idc1831")->currentText());
    EXPECT_EQ("3Gb", Child<QComboBox>(*dlg, "idc1827")->currentText());

    // Default, IDEMA, Default: "Auto" again, from the unspaced list.
    Click(*dlg, "idc1834");
    EXPECT_FALSE(Child<QRadioButton>(*dlg, "idc1835")->isChecked());
    // A change of radio refills the list and selects its first entry: 16GB here, not the 128GB
    // read from the file. An index has no meaning across the two lists.
    Click(*dlg, "idc1835");
    EXPECT_EQ("16GB", Capacity(*dlg)->currentText());
    Click(*dlg, "idc1834");
    EXPECT_EQ("Auto", Capacity(*dlg)->currentText());
    // The texts now lack the space that the same list has when the dialog opens without a file
    // (512 MB there, 512MB here). Code that looks an entry up by its text has to allow for both.
    EXPECT_EQ("512MB", Capacity(*dlg)->itemText(1));
    EXPECT_EQ("2048GB", Capacity(*dlg)->itemText(13));
    EXPECT_TRUE(Child<QRadioButton>(*dlg, "idc1834")->isChecked());
    EXPECT_FALSE(Child<QRadioButton>(*dlg, "idc1835")->isChecked());
}

TEST_F(QcToolSettingDlgTest, SaveNamesAndTheWrittenFile) {
    struct Case {
        std::string chosen, written, handedBack;
    } cases[] = {
        {"abc.INI", "abc.INI", "abc"},
        {"abc.txt", "abc.txt.ini", "abc.txt"},
        {"plain", "plain.ini", "plain"},
        {"x.ini", "x.ini", "x"},
    };
    // The chosen name gets .ini added unless it already ends in it, in any case of letters:
    // abc.INI is written as it stands, abc.txt becomes abc.txt.ini. What is handed back lacks just
    // the .ini, so abc.txt keeps its own ending.
    for (const Case& c : cases) {
        auto dlg = Open("");
        chooser_.Choose(Home() + "/QC/" + c.chosen);
        Click(*dlg, "idc1");
        EXPECT_EQ(QDialog::Accepted, dlg->result()) << c.chosen;
        EXPECT_EQ(c.handedBack, dlg->savedName) << c.chosen;
        EXPECT_TRUE(mp::FileExists(Home() + "/QC/" + c.written)) << c.chosen;
    }
    // The chooser keeps the requests of the four saves; the first stands for them.
    const auto asked = chooser_.Requests();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ("ini Files (*.ini)|*.ini|All Files(*.*)|*.*||", asked[0].request.filter);
    EXPECT_EQ(Home() + "/QC/", asked[0].request.folder);
    // The QC Test dialog asks for the create question here; this one does not.
    EXPECT_FALSE(asked[0].request.askCreate);
    EXPECT_EQ("", asked[0].request.defaultName);

    // Cancel in the chooser keeps the dialog open with nothing written.
    auto dlg = Open("");
    // Counted after the four saves above, so the checks below compare with a folder that is not
    // empty.
    const size_t before = QcFiles().size();
    chooser_.Cancel();
    // Cancel here simply returns to the dialog, with no skip question as in the QC Test dialog.
    // The single message counted at the end belongs to the refused name.
    Click(*dlg, "idc1");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ("", dlg->savedName);
    EXPECT_EQ(before, QcFiles().size());
    // A name that is not a plain file name writes nothing either.
    chooser_.Choose(Home() + "/QC/..");
    Click(*dlg, "idc1");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(before, QcFiles().size());
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("ERROR", messages_.Entries()[0].caption);
}

TEST_F(QcToolSettingDlgTest, GoldenToolDialectFile) {
    // Neither radio (DISKSIZETYPE 2): saved as "1" with CAPACITY -1; DRAM size outside its
    // list saves -1. An existing file is updated key by key; its other lines stay.
    Put("QC/old.ini",
        "; line setting\r\n[QCCHECK]\r\nITEM1=1\r\nITEM3=1\r\nITEM5=1\r\nITEM7=1\r\nITEM9=1\r\n"
        "[QCCONFIG]\r\nMODELNAME=SSD 128\r\nSN=AB##\r\nFWVERSION=V2\r\nBADBLOCK=12\r\n"
        "SATASPEED=2\r\nDISKSIZETYPE=2\r\nCAPACITY=3\r\nDRAMSIZE=9\r\nFLASHMODE=1\r\nNCQ=0\r\n"
        "OWNER=line 4\r\n");
    auto dlg = Open("old");
    // Type 2 belongs to neither radio, so no list is loaded and there is no position to save,
    // hence the -1 for CAPACITY.
    EXPECT_EQ(0, Capacity(*dlg)->count());
    // Saved over the file it was read from, which is the case where unknown lines could be lost:
    // the leading remark and OWNER have to survive.
    chooser_.Choose(Home() + "/QC/old.ini");
    Click(*dlg, "idc1");
    ASSERT_EQ(QDialog::Accepted, dlg->result());
    std::string written, golden;
    ASSERT_EQ(mp::ReadResult::kOk, mp::ReadFileText(Home() + "/QC/old.ini", &written, 1 << 16));
    ASSERT_EQ(mp::ReadResult::kOk,
              mp::ReadFileText(mptest::SourceFolder() + "/tests/tools/golden/qc_tool_setting.ini",
                               &golden, 1 << 16));
    EXPECT_EQ(golden, written);

    // Written fresh, the keys come in the dialect's order.
    auto fresh = Open("");
    chooser_.Choose(Home() + "/QC/fresh");
    Click(*fresh, "idc1");
    ASSERT_EQ(mp::ReadResult::kOk, mp::ReadFileText(Home() + "/QC/fresh.ini", &written, 1 << 16));
    std::string keys;
    // Collects what stands before the = of each line. ITEM1=1 gives ITEM1; a line without = is
    // taken whole with its \r, so the headers and the blank line between the sections show up in
    // the expected text. A last line without a newline ends the loop, since at then becomes the
    // size.
    for (size_t at = 0; at < written.size();) {
        const size_t end = written.find('\n', at);
        const std::string line = written.substr(at, end - at);
        keys += line.substr(0, line.find('=')) + " ";
        at = end == std::string::npos ? written.size() : end + 1;
    }
    EXPECT_EQ(
        "[QCCHECK]\r ITEM1 ITEM2 ITEM3 ITEM4 ITEM5 ITEM6 ITEM7 ITEM8 ITEM9 \r [QCCONFIG]\r "
        "MODELNAME "
        "SN FWVERSION BADBLOCK SATASPEED DISKSIZETYPE CAPACITY DRAMSIZE FLASHMODE NCQ ",
        keys);
}

}  // namespace
