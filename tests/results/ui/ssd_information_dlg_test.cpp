// The SSD Information dialog opened from the production page's port buttons over the
// simulated 16-drive bench: an ISP drive with every box, drives outside the ISP, a reply that
// ends after the capacity, the two reports, Display All, the PSID kept out of every text, and
// no dialog during a run.
#include "results/ui/ssd_information_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <functional>

#include "app/page_globals.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/main_page.h"
#include "app/ui/main_tab_ctrl.h"
#include "results/psid_sector.h"
#include "results/ui/display_all_flash_id_dlg.h"
#include "results/ui/scanned_frame.h"
#include "support/bench_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

namespace {

using mptest::Child;

// The value is 32 characters long: 28 that a report must mask, then WXYZ, which it may show.
// SECRET lies inside the masked part, so a search for that word also catches a partial leak, while
// the permitted tail does not trip it.
constexpr const char* kPsid = "PSIDSECRET0123456789ABCDEFGHWXYZ";

// Fixture holding a scanned main frame over a changed copy of the sample bench. Tests reach the
// dialog through the real port buttons, so the path from the production page is exercised as well
// as the dialog itself.
class SsdInformationDlgTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        // The run flag is a global that outlives a test, so it is cleared here and again in
        // TearDown. Left at 1 it would keep the dialog from opening in the next test.
        g_MpRunActive = 0;
        CopySampleStation();
        // The bench text is edited before LoadBench, and the frame is opened only after it, so the
        // scan already sees the changed stages.
        std::string bench = SampleBench("bench16.ini");
        // Port 1: ISP; 2: MPISP; 3: Shim; 4: ROM code; 5: ISP whose reply names no page size.
        AddDriveKey(&bench, 1, "STAGE=ISP\nISPVERSION=ISP10203\nSERIAL=AA000000000000000003");
        AddDriveKey(&bench, 2, "STAGE=MPISP");
        AddDriveKey(&bench, 3, "STAGE=SHIM");
        // The change sets byte 3 of the FLASHINFO page to 00. The drive still counts as ISP, which
        // separates the missing page size from the wrong-stage case of port 4.
        AddDriveKey(&bench, 5, "STAGE=ISP\nCHANGE1=FLASHINFO 3 00");
        ASSERT_FALSE(HasFailure());
        LoadBench(bench);
        ASSERT_NO_FATAL_FAILURE(mptest::OpenScannedFrame(&frame_, 1250, 800));
        // The cast gives null if tab 0 holds another kind of page, and the assertion then ends the
        // set-up before a test can click through a null pointer.
        main_ = qobject_cast<CMainPage*>(frame_->Tabs()->PageAt(0));
        ASSERT_NE(nullptr, main_);
    }
    void TearDown() override {
        g_MpRunActive = 0;
        // SetUp can stop before the frame exists, hence the null test. The frame is waited for and
        // destroyed before the base class takes down the bench beneath it.
        if (frame_) frame_->WaitVolumeCheck();
        frame_.reset();
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    // Presses the port button; once the dialog's first read has ended, check runs on it and
    // the dialog is closed. false when no dialog came up.
    bool OpenFromPort(int port, const std::function<void(CSsdInformationDlg&)>& check) {
        bool seen = false;
        // The timer has to run before the click: a modal dialog keeps the click from returning
        // until it closes, so the checks can only run from an event handled inside the dialog's
        // own loop.
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* dlg = qobject_cast<CSsdInformationDlg*>(QApplication::activeModalWidget());
            // Another modal widget, none at all, or a dialog still reading leaves the timer
            // running, and the next tick looks again 10 ms later.
            if (!dlg || dlg->Busy()) return;
            // Stopped before check runs, because check may pump events through Press. A further
            // tick would then enter check a second time on the same dialog.
            poll->stop();
            seen = true;
            check(*dlg);
            // Closing the dialog lets the click below return. A failed ASSERT inside check leaves
            // only that callback, so this line is still reached.
            dlg->reject();
        });
        poll->start();
        QTest::mouseClick(
            Child<QAbstractButton>(*main_, ("portButton" + std::to_string(port)).c_str()),
            Qt::LeftButton);
        // When no dialog came up the timer is still active, and its handler refers to locals of
        // this call. It must be gone before they are.
        delete poll;
        return seen;
    }
    static void Press(CSsdInformationDlg& dlg, const char* button) {
        QTest::mouseClick(Child<QPushButton>(dlg, button), Qt::LeftButton);
        // Reads run on after the click, so the wait keeps a caller from looking at half-filled
        // boxes or pressing the next button too early. A time-out is recorded as a failure, but
        // the test goes on.
        EXPECT_TRUE(mptest::PumpUntil([&] { return !dlg.Busy(); }, 20000))
            << button << " never ended";
    }
    // One name lookup serves three widget kinds: line edit first, then plain text edit, and
    // whatever remains is taken as a label. Text from a plain text edit has its lines parted by \n
    // alone.
    static QString Box(CSsdInformationDlg& dlg, const char* name) {
        if (auto* e = dlg.findChild<QLineEdit*>(name)) return e->text();
        if (auto* t = dlg.findChild<QPlainTextEdit*>(name)) return t->toPlainText();
        return Child<QLabel>(dlg, name)->text();
    }
    static bool Enabled(CSsdInformationDlg& dlg, const char* name) {
        return Child<QPushButton>(dlg, name)->isEnabled();
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        // Caption and text are joined with a bar, so a message without a caption begins with the
        // bar, as in "|It is not ISP mode!!".
        for (const auto& m : messages_.Entries()) t.push_back(m.caption + "|" + m.text);
        return t;
    }
    std::unique_ptr<CMainFrameDlg> frame_;
    // Borrowed pointer to a page of frame_, valid only as long as the frame lives.
    CMainPage* main_ = nullptr;
};

TEST_F(SsdInformationDlgTest, IspDriveShowsEveryBoxAndBothReports) {
    // Stored before the dialog opens, so that the CID report has a PSID to mask and an MSID to
    // show in full.
    ASSERT_EQ(1, mptest::StorePsidMsid(1, kPsid, "MSIDPUBLIC123456"));
    const bool opened = OpenFromPort(1, [&](CSsdInformationDlg& dlg) {
        EXPECT_EQ("SSD Information", dlg.windowTitle());
        // The streamed Texts()[0] is evaluated only when the expectation fails, that is when the
        // list has an entry, so the index is not applied to an empty list.
        EXPECT_TRUE(Texts().empty()) << Texts()[0];
        EXPECT_EQ("TYX SSD 256GB", Box(dlg, "editModelName").trimmed());
        EXPECT_FALSE(Box(dlg, "editSerialNumber").trimmed().isEmpty());
        EXPECT_FALSE(Box(dlg, "editFwVersion").isEmpty());
        EXPECT_EQ("ISP10203", Box(dlg, "editRealIspVersion"));
        EXPECT_FALSE(Box(dlg, "editTesterVersion").isEmpty());
        EXPECT_TRUE(Child<QLineEdit>(dlg, "editIcVersion")->isVisible());
        EXPECT_EQ("AB", Box(dlg, "editIcVersion"));
        // With 512-byte sectors, 500118192 sectors make 256,060,514,304 bytes, in line with the
        // 256GB of the model name.
        EXPECT_EQ("500118192", Box(dlg, "editTotalLba"));
        EXPECT_EQ("6Gb/S, Gen3", Box(dlg, "editCidSata"));
        // Eight dies of 256Gb, the size in the flash name below, make 2048Gb or 256GB, so this
        // count agrees with the model name.
        EXPECT_EQ("8", Box(dlg, "editTotalDieNumber"));
        EXPECT_EQ("0", Box(dlg, "editOriginalBad"));
        EXPECT_EQ("0", Box(dlg, "editPretestBad"));
        EXPECT_EQ("0", Box(dlg, "editTotalBad"));
        EXPECT_EQ("0", Box(dlg, "editRuntimeBad"));
        EXPECT_EQ("200", Box(dlg, "editPureSpare"));
        EXPECT_EQ("200", Box(dlg, "editRunningSpare"));
        EXPECT_FALSE(Box(dlg, "editCurrentSata").isEmpty());
        EXPECT_EQ("TLC", Box(dlg, "staticCellType"));
        EXPECT_EQ("KIOXIA BiCS4 TLC 256Gb", Box(dlg, "staticFlashName"));
        // CE 0 of channels 0..3, then CE 1; CE 2 holds no chips on this drive.
        EXPECT_EQ("98", Box(dlg, "editCh0_0"));
        // Box names carry the channel and then the byte of the ID: this is byte 5, the sixth and
        // last, on channel 3.
        EXPECT_EQ("F2", Box(dlg, "editCh3_5"));
        EXPECT_FALSE(Child<QLineEdit>(dlg, "editCh4_0")->isVisible());
        EXPECT_FALSE(Child<QPushButton>(dlg, "buttonSaveInfo")->isVisible());
        // Choosing another CE refills the ID boxes during the call itself, so the next line can
        // read them without waiting.
        Child<QComboBox>(dlg, "comboSelectCe")->setCurrentIndex(2);
        EXPECT_EQ("00", Box(dlg, "editCh1_0"));
        // Colours and font of the two flash labels.
        auto* cell = Child<QLabel>(dlg, "staticCellType");
        EXPECT_EQ(QColor(0, 0, 200), cell->palette().color(QPalette::WindowText));
        EXPECT_EQ(QColor(255, 0, 0),
                  Child<QLabel>(dlg, "staticFlashName")->palette().color(QPalette::WindowText));
        // Qt answers -1 here for a font sized in points, so the check also holds the label to a
        // size given in pixels.
        EXPECT_EQ(14, cell->font().pixelSize());
        EXPECT_EQ(QFont::Black, cell->font().weight());

        Press(dlg, "buttonCardMode");
        Press(dlg, "buttonCidSetting");
        const QString card = Box(dlg, "editCardMode");
        EXPECT_TRUE(card.startsWith("MP Flash Select: KIOXIA BiCS4 TLC 256Gb\n"))
            << card.left(80).toStdString();
        EXPECT_TRUE(card.contains("========== Pretest Header ========== \n"));
        const QString cid = Box(dlg, "editCidSetting");
        // The mask keeps the length: 28 stars and the last 4 characters stand for the 32 of kPsid.
        EXPECT_TRUE(cid.contains("Support TCG Opal\nPSID:" + QString(28, '*') + "WXYZ\n"));
        EXPECT_TRUE(cid.contains("MSID:MSIDPUBLIC123456\n"));
        // The degree mark converted from the 8-bit text.
        EXPECT_TRUE(
            cid.contains(QString::fromUtf8("Device Temperature Offset + 0 \xE3\x80\x82"
                                           "C")));
        // Back from the empty CE 2 to CE 0, so the layout checks and the screenshot have real ID
        // bytes in the boxes instead of zeros.
        Child<QComboBox>(dlg, "comboSelectCe")->setCurrentIndex(0);
        // The boxes read from their start (the model name is 40 characters, padded).
        mptest::ExpectLineEditsShowStart(dlg);
        mptest::ExpectNothingCoversTexts(dlg);
        // The serial whole, to its last digits that tell drives apart.
        EXPECT_EQ("AA000000000000000003", Box(dlg, "editSerialNumber"));
        mptest::ExpectLineEditShowsWhole(*Child<QLineEdit>(dlg, "editSerialNumber"));
        // The flash ID heads stand over their columns of boxes.
        const char* heads[] = {"Maker", "Device", "3rd", "4th"};
        for (int k = 0; k < 4; ++k) {
            // The heads are looked up by their text. Head k is compared with box k of channel 0,
            // for example "3rd" with editCh0_2.
            const QList<QLabel*> labels = dlg.findChildren<QLabel*>();
            auto head = std::find_if(labels.begin(), labels.end(),
                                     [&](QLabel* l) { return l->text() == heads[k]; });
            ASSERT_NE(labels.end(), head) << heads[k];
            const std::string box = "editCh0_" + std::to_string(k);
            mptest::ExpectCentredOver(*head, Child<QLineEdit>(dlg, box.c_str()), Qt::Horizontal);
        }
        mptest::SaveScreenshot(dlg, "ssd_information_reports");
    });
    // All checks above sit in the callback. Without this line a dialog that failed to open would
    // let them pass unrun.
    EXPECT_TRUE(opened);
    // The PSID appears in no widget text, message or debug output.
    EXPECT_TRUE(messages_.Entries().empty());
    for (const std::string& line : debug_.Lines())
        EXPECT_EQ(std::string::npos, line.find("SECRET")) << line;
}

TEST_F(SsdInformationDlgTest, PsidNeverReachesAWidget) {
    ASSERT_EQ(1, mptest::StorePsidMsid(1, kPsid, "MSIDPUBLIC123456"));
    EXPECT_TRUE(OpenFromPort(1, [&](CSsdInformationDlg& dlg) {
        Press(dlg, "buttonCidSetting");
        Press(dlg, "buttonCardMode");
        // Walks the whole widget tree once both reports are filled in. Widgets of other kinds
        // leave text empty and so pass.
        for (QWidget* w : dlg.findChildren<QWidget*>()) {
            QString text;
            if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
            if (auto* t = qobject_cast<QPlainTextEdit*>(w)) text = t->toPlainText();
            if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
            EXPECT_FALSE(text.contains("SECRET")) << w->objectName().toStdString();
        }
    }));
    for (const auto& m : messages_.Entries()) EXPECT_EQ(std::string::npos, m.text.find("SECRET"));
    for (const std::string& line : debug_.Lines())
        EXPECT_EQ(std::string::npos, line.find("SECRET"));
}

TEST_F(SsdInformationDlgTest, DrivesOutsideTheIspShowDashes) {
    for (const int port : {2, 3}) {
        // Cleared for each port, since the comparison below expects exactly one message and would
        // otherwise find port 2's as well on port 3.
        messages_.Clear();
        EXPECT_TRUE(OpenFromPort(port, [&](CSsdInformationDlg& dlg) {
            EXPECT_EQ((std::vector<std::string>{"|It is not ISP mode!!"}), Texts());
            EXPECT_EQ("500118192", Box(dlg, "editTotalLba"));
            for (const char* box :
                 {"editSerialNumber", "editModelName", "editFwVersion", "editRealIspVersion",
                  "editCurrentSata", "editOriginalBad", "editTotalBad", "editPretestBad",
                  "editRuntimeBad", "editCidSata", "editTotalDieNumber"})
                EXPECT_EQ(" - ", Box(dlg, box)) << box << " port " << port;
            // The wrong stage alone does not lock the reports. The next test shows the contrast,
            // where the reading stops and they stay disabled.
            EXPECT_TRUE(Enabled(dlg, "buttonCardMode"));
        })) << port;
    }
}

TEST_F(SsdInformationDlgTest, ReadingStopsWhenTheReplyNamesNoPageSize) {
    // Port 4 runs ROM code (no page size, not ISP); port 5 an ISP whose reply says 0.
    for (const int port : {4, 5}) {
        messages_.Clear();
        EXPECT_TRUE(OpenFromPort(port, [&](CSsdInformationDlg& dlg) {
            EXPECT_FALSE(Box(dlg, "editTotalLba").isEmpty());
            // Empty, not " - ": the dashes mark a drive outside the ISP, while here the reading
            // ended before these boxes were filled.
            EXPECT_EQ("", Box(dlg, "staticCellType"));
            EXPECT_EQ("", Box(dlg, "editPureSpare"));
            EXPECT_EQ("", Box(dlg, "editSerialNumber"));
            EXPECT_FALSE(Enabled(dlg, "buttonCardMode"));
            EXPECT_FALSE(Enabled(dlg, "buttonCidSetting"));
            EXPECT_FALSE(Enabled(dlg, "buttonSaveInfo"));
            EXPECT_TRUE(Enabled(dlg, "buttonDisplayAll"));
        })) << port;
    }
    EXPECT_TRUE(messages_.Entries().empty());
}

TEST_F(SsdInformationDlgTest, DisplayAllListsEveryChannel) {
    bool shown = false;
    EXPECT_TRUE(OpenFromPort(1, [&](CSsdInformationDlg& dlg) {
        // A second timer for the dialog opened on top of the first one. It too must be running
        // before the press, as the inner dialog may hold the click until it closes.
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* all = qobject_cast<CDisplayAllFlashIDDlg*>(QApplication::activeModalWidget());
            if (!all) return;
            poll->stop();
            shown = true;
            EXPECT_EQ("Display All Flash ID", all->windowTitle());
            const QString ch0 = Child<QPlainTextEdit>(*all, "editChannel0")->toPlainText();
            EXPECT_TRUE(
                ch0.startsWith("98, 3C, 98, B3, 76, F2 \n98, 3C, 98, B3, 76, F2 \n"
                               "00, 00, 00, 00, 00, 00 \n"))
                << ch0.toStdString();
            // One line break per CE, so the list runs to all 8 CE positions even where no chip is
            // fitted.
            EXPECT_EQ(8, ch0.count('\n'));
            // Each "CE n" label sits beside the line of IDs it names, in every channel's box.
            QList<QLabel*> labels = all->findChildren<QLabel*>();
            for (int ce = 0; ce < 8; ++ce) {
                auto at = std::find_if(labels.begin(), labels.end(), [ce](QLabel* l) {
                    return l->text() == QStringLiteral("CE %1").arg(ce);
                });
                ASSERT_NE(labels.end(), at) << ce;
                for (int ch = 0; ch < 4; ++ch) {
                    auto* box = Child<QPlainTextEdit>(
                        *all, QStringLiteral("editChannel%1").arg(ch).toStdString().c_str());
                    // Each ID line is a text block of its own, so block number ce is the line for
                    // that CE. The rectangle is in viewport coordinates, which is why the viewport
                    // does the mapping. Global positions make it comparable with a label elsewhere
                    // in the dialog.
                    const QRect line =
                        box->cursorRect(QTextCursor(box->document()->findBlockByNumber(ce)));
                    const int lineY = box->viewport()->mapToGlobal(line.center()).y();
                    const int labelY = (*at)->mapToGlobal((*at)->rect().center()).y();
                    EXPECT_LE(std::abs(lineY - labelY), 2) << "CE " << ce << " channel " << ch;
                }
            }
            mptest::ExpectTextsFit(*all);
            mptest::SaveScreenshot(*all, "ssd_information_display_all");
            QTest::mouseClick(Child<QPushButton>(*all, "buttonClose"), Qt::LeftButton);
        });
        poll->start();
        Press(dlg, "buttonDisplayAll");
        // Covers a list that comes up only after Press has returned. The timer must stay alive
        // until then, so it is deleted afterwards.
        EXPECT_TRUE(mptest::PumpUntil([&] { return shown; }, 20000));
        delete poll;
    }));
    EXPECT_TRUE(shown);
}

TEST_F(SsdInformationDlgTest, NothingOpensDuringARun) {
    // Set after the frame has been scanned, so the run blocks only the port button. The refusal is
    // silent: neither a dialog nor a message is expected.
    g_MpRunActive = 1;
    EXPECT_FALSE(OpenFromPort(1, [](CSsdInformationDlg&) {}));
    g_MpRunActive = 0;
    EXPECT_TRUE(messages_.Entries().empty());
}

}  // namespace
