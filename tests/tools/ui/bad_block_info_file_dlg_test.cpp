// "Bad Block Information File..." with real widgets: the layout radios, both buttons through
// the choosers, every refused input (told at once, nothing drawn, the destination untouched),
// an unwritable destination, and the buttons while a file is made.
#include "tools/ui/bad_block_info_file_dlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>

#include "controls/file_chooser.h"
#include "platform/file_io.h"
#include "platform/msvc_rand.h"
#include "platform/profile.h"
#include "support/station_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

namespace {

using mptest::Child;

constexpr const char* kOld = "[BADBLOCK]\r\nTOTALBADBLOCK=1\r\nBad0=0123\r\n; keep me\r\n";

// A radio takes a click on its indicator or text, not on the empty width of its grid cell.
void ClickRadio(QWidget& dlg, const char* id) {
    QRadioButton* radio = Child<QRadioButton>(dlg, id);
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
}

// A chooser that looks at the dialog while it asks: the dialog is busy then.
class WatchingChooser : public ScriptedFileChooser {
public:
    std::function<void()> onAsk;
    bool ChooseOpenFile(const FileChooserRequest& r, std::string* path) override {
        if (onAsk) onAsk();
        return ScriptedFileChooser::ChooseOpenFile(r, path);
    }
    bool ChooseSaveFile(const FileChooserRequest& r, std::string* path) override {
        if (onAsk) onAsk();
        return ScriptedFileChooser::ChooseSaveFile(r, path);
    }
};

class BadBlockInfoFileDlgTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        dlg_ = std::make_unique<CBadBlockInfoFileDlg>(nullptr, &chooser_);
        dlg_->show();
    }
    void Type(const char* id, const std::string& text) {
        Child<QLineEdit>(*dlg_, id)->setText(QString::fromStdString(text));
    }
    // Fills the chosen layout's edits; pageNo only in the AGAND layout.
    void Fill(bool agand, const std::string& totalMu, const std::string& pageNo,
              const std::string& totalBb) {
        ClickRadio(*dlg_, agand ? "idc1240" : "idc1243");
        Type(agand ? "idc1241" : "idc1244", totalMu);
        if (agand) Type("idc1242", pageNo);
        Type(agand ? "idc1247" : "idc1248", totalBb);
    }
    void Click(const char* id) { QTest::mouseClick(Child<QPushButton>(*dlg_, id), Qt::LeftButton); }
    std::string Golden(const std::string& name) {
        std::string text;
        mp::ReadFileText(mptest::SourceFolder() + "/tests/tools/golden/" + name, &text, 1 << 20);
        return text;
    }

    WatchingChooser chooser_;
    std::unique_ptr<CBadBlockInfoFileDlg> dlg_;
};

}  // namespace

TEST_F(BadBlockInfoFileDlgTest, TheRadiosSwitchTheEditsOfTheirLayout) {
    EXPECT_EQ("Bad Block Information File...", dlg_->windowTitle());
    const auto enabled = [&](const char* id) { return Child<QWidget>(*dlg_, id)->isEnabled(); };
    EXPECT_TRUE(Child<QRadioButton>(*dlg_, "idc1240")->isChecked());
    EXPECT_FALSE(Child<QRadioButton>(*dlg_, "idc1243")->isChecked());
    for (const char* id : {"idc1241", "idc1242", "idc1247"}) EXPECT_TRUE(enabled(id)) << id;
    for (const char* id : {"idc1244", "idc1248"}) EXPECT_FALSE(enabled(id)) << id;
    EXPECT_TRUE(Child<QPushButton>(*dlg_, "idc1245")->isDefault());
    mptest::SaveScreenshot(*dlg_, "bad_block_info_file_dlg");
    mptest::ExpectTextsFit(*dlg_);

    ClickRadio(*dlg_, "idc1243");
    EXPECT_FALSE(Child<QRadioButton>(*dlg_, "idc1240")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(*dlg_, "idc1243")->isChecked());
    for (const char* id : {"idc1241", "idc1242", "idc1247"}) EXPECT_FALSE(enabled(id)) << id;
    for (const char* id : {"idc1244", "idc1248"}) EXPECT_TRUE(enabled(id)) << id;
    // A second click on the checked radio keeps it checked.
    ClickRadio(*dlg_, "idc1243");
    EXPECT_TRUE(Child<QRadioButton>(*dlg_, "idc1243")->isChecked());

    Click("idc2");
    EXPECT_FALSE(dlg_->isVisible());
}

TEST_F(BadBlockInfoFileDlgTest, BothButtonsAskTheirChoosersAndWriteTheFiles) {
    Put("agand.bad",
        "[BADBLOCK]\r\nBANKNUMBER=3\r\nTOTALBADBLOCK=3\r\n"
        "Bad0=00040F000000\r\nBad1=1100000F0F00\r\nBad2=23FF0F0F0F0F\r\n");
    const std::string dest = Put("out.bad", kOld);  // an old file is replaced whole
    int highest = 0;
    QObject::connect(Child<QProgressBar>(*dlg_, "idc1133"), &QProgressBar::valueChanged,
                     [&](int v) { highest = std::max(highest, v); });
    Fill(true, "3", "4", "10");
    chooser_.Choose(Home() + "/agand.bad");
    chooser_.Choose(dest);
    Click("idc1245");
    EXPECT_EQ(Golden("bad_block_add_agand.bad"), Read("out.bad"));
    EXPECT_EQ(99, highest);
    EXPECT_EQ(0, Child<QProgressBar>(*dlg_, "idc1133")->value());

    Fill(false, "3", "", "7");
    chooser_.Choose(dest);
    Click("idc1246");
    EXPECT_EQ(Golden("bad_block_new_nonagand.bad"), Read("out.bad"));

    const auto asked = chooser_.Requests();
    ASSERT_EQ(3u, asked.size());
    EXPECT_EQ(ScriptedFileChooser::Kind::kOpen, asked[0].kind);
    EXPECT_EQ(ScriptedFileChooser::Kind::kSave, asked[1].kind);
    EXPECT_EQ(ScriptedFileChooser::Kind::kSave, asked[2].kind);
    for (const auto& a : asked)
        EXPECT_EQ("bad Files (*.bad)|*.bad|All Files(*.*)|*.*||", a.request.filter);
    EXPECT_TRUE(messages_.Entries().empty());
    for (const char* id : {"idc1245", "idc1246", "idc2"})
        EXPECT_TRUE(Child<QPushButton>(*dlg_, id)->isEnabled()) << id;
}

TEST_F(BadBlockInfoFileDlgTest, CancelOrATargetBelowTheSourceCount) {
    const std::string source = Put("ten.bad",
                                   "[BADBLOCK]\r\nTOTALBADBLOCK=3\r\nBad0=0001\r\nBad1=0002\r\n"
                                   "Bad2=0003\r\n");
    const std::string dest = Put("out.bad", kOld);
    Fill(false, "1", "", "2");
    chooser_.Cancel();  // no source: nothing more is asked
    Click("idc1245");
    chooser_.Choose(source);
    chooser_.Cancel();  // no destination
    Click("idc1245");
    EXPECT_EQ(kOld, Read("out.bad"));
    EXPECT_EQ(3u, chooser_.Requests().size());

    // Two wanted, three in the source: the destination is left empty.
    chooser_.Choose(source);
    chooser_.Choose(dest);
    Click("idc1245");
    EXPECT_EQ("", Read("out.bad"));
    EXPECT_TRUE(mp::FileExists(dest));
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(BadBlockInfoFileDlgTest, RefusedInputIsToldAtOnceAndTouchesNothing) {
    std::string full = "[BADBLOCK]\r\nTOTALBADBLOCK=1000\r\n";
    for (int b = 0; b < 1000; ++b) {
        char line[32];
        snprintf(line, sizeof line, "Bad%d=0%.3X\r\n", b, b);
        full += line;
    }
    Put("full.bad", full);
    Put("plain.ini", "[OTHER]\r\nTOTALBADBLOCK=3\r\n");
    Put("bank2.bad", "[BADBLOCK]\r\nTOTALBADBLOCK=2\r\nBad0=0001\r\nBad1=2001\r\n");
    Put("block.bad", "[BADBLOCK]\r\nTOTALBADBLOCK=1\r\nBad0=0400\r\n");
    Put("junk.bad", "[BADBLOCK]\r\nTOTALBADBLOCK=1\r\nBad0=0x12\r\n");
    Put("short.bad", "[BADBLOCK]\r\nTOTALBADBLOCK=2\r\nBad0=0001\r\n");
    Put("plane.bad", "[BADBLOCK]\r\nTOTALBADBLOCK=1\r\nBad0=00010FZZ\r\n");
    struct Case {
        bool agand;
        const char* totalMu;
        const char* pageNo;
        const char* totalBb;
        const char* source;  // nullptr: "Create New BadBlock"
        const char* message;
        size_t asked;  // choosers asked before the refusal
    } cases[] = {
        {true, "0", "2", "5", "", "Total MU: \"0\" is not a bank count of 1 to 16.", 0},
        {false, "17", "", "5", nullptr, "Total MU: \"17\" is not a bank count of 1 to 16.", 0},
        {true, "two", "2", "5", nullptr, "Total MU: \"two\" is not a bank count of 1 to 16.", 0},
        {true, "2", "5", "5", "", "Page No: \"5\" is not a plane count of 1 to 4.", 0},
        {true, "2", "", "5", nullptr, "Page No: \"\" is not a plane count of 1 to 4.", 0},
        {false, "2", "", "5", "gone.bad", "Can't open the bad block file.\r\nFile = %s", 1},
        {false, "2", "", "5", "plain.ini",
         "Not a bad block file: [BADBLOCK] TOTALBADBLOCK holds no count.\r\nFile = %s", 1},
        {false, "2", "", "5", "bank2.bad",
         "Bad1 = \"2001\" lies in bank 2, beyond Total MU: 2.\r\nFile = %s", 1},
        {false, "2", "", "5", "block.bad",
         "Bad0 = \"0400\" names block 1024, beyond the 1024 blocks of a bank.\r\nFile = %s", 1},
        {false, "2", "", "5", "junk.bad", "Bad0 = \"0x12\" is not a bad block entry.\r\nFile = %s",
         1},
        {false, "2", "", "5", "short.bad", "Bad1 = \"\" is not a bad block entry.\r\nFile = %s", 1},
        {true, "2", "2", "5", "plane.bad",
         "Bad0 = \"00010FZZ\" is not a bad block entry.\r\nFile = %s", 1},
        {false, "1", "", "1030", "full.bad",
         "Total BB: 1030 does not fit: bank 0 takes 30 new bad blocks but has only 24 good "
         "blocks left.",
         1},
        {true, "2", "1", "2049", nullptr,
         "Total BB: 2049 does not fit: bank 0 takes 1025 new bad blocks but has only 1024 good "
         "blocks left.",
         0},
    };
    const std::string dest = Put("out.bad", kOld);
    mp::Srand(4242);
    const int firstRand = mp::Rand();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ScriptedFileChooser chooser;
        CBadBlockInfoFileDlg dlg(nullptr, &chooser);
        dlg.show();
        messages_.Clear();
        const std::string source = c.source ? Home() + "/" + c.source : "";
        if (c.source) chooser.Choose(source);
        chooser.Choose(dest);
        const auto type = [&](const char* id, const char* text) {
            Child<QLineEdit>(dlg, id)->setText(QString::fromLatin1(text));
        };
        ClickRadio(dlg, c.agand ? "idc1240" : "idc1243");
        type(c.agand ? "idc1241" : "idc1244", c.totalMu);
        type("idc1242", c.pageNo);
        type(c.agand ? "idc1247" : "idc1248", c.totalBb);
        mp::Srand(4242);
        QTest::mouseClick(Child<QPushButton>(dlg, c.source ? "idc1245" : "idc1246"),
                          Qt::LeftButton);

        char expected[512];
        snprintf(expected, sizeof expected, c.message, source.c_str());
        ASSERT_EQ(1u, messages_.Entries().size());
        EXPECT_EQ(expected, messages_.Entries()[0].text);
        EXPECT_EQ("ERROR", messages_.Entries()[0].caption);
        EXPECT_EQ(c.asked, chooser.Requests().size());
        EXPECT_EQ(kOld, Read("out.bad"));
        EXPECT_EQ(firstRand, mp::Rand()) << "nothing is drawn, rand is not seeded again";
    }
    std::vector<mp::FolderEntry> files;
    mp::ListFolder(Home(), &files);
    EXPECT_EQ(8u, files.size()) << "no file was made";
}

TEST_F(BadBlockInfoFileDlgTest, AnUnwritableDestinationIsReported) {
    Fill(false, "1", "", "3");
    const std::string dest = Home() + "/no such folder/x.bad";
    chooser_.Choose(dest);
    Click("idc1246");
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Can't write file = " + dest, messages_.Entries()[0].text);
    EXPECT_EQ("ERROR", messages_.Entries()[0].caption);
    EXPECT_EQ(mp::MB_OK | mp::MB_ICONERROR, messages_.Entries()[0].style);
    EXPECT_TRUE(Child<QPushButton>(*dlg_, "idc1246")->isEnabled());
}

TEST_F(BadBlockInfoFileDlgTest, WhileAFileIsMadeTheButtonsAreOffAndExitWaits) {
    const std::string source = Put("in.bad", "[BADBLOCK]\r\nTOTALBADBLOCK=0\r\n");
    int asks = 0;
    chooser_.onAsk = [&] {
        ++asks;
        for (const char* id : {"idc1245", "idc1246", "idc2"})
            EXPECT_FALSE(Child<QPushButton>(*dlg_, id)->isEnabled()) << id;
        EXPECT_FALSE(Child<QRadioButton>(*dlg_, "idc1240")->isEnabled());
        dlg_->reject();
        EXPECT_TRUE(dlg_->isVisible());
        dlg_->OnButtonCreateNewBadBlock();  // a second press while busy does nothing
    };
    Fill(true, "1", "1", "4");
    chooser_.Choose(source);
    chooser_.Choose(Home() + "/out.bad");
    Click("idc1245");
    EXPECT_EQ(2, asks);
    EXPECT_EQ(4, mp::ProfileInt(Home() + "/out.bad", "BADBLOCK", "TOTALBADBLOCK", -1));
    EXPECT_TRUE(Child<QPushButton>(*dlg_, "idc2")->isEnabled());
    Click("idc2");
    EXPECT_FALSE(dlg_->isVisible());
}
