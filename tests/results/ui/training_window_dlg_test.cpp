// The training-window dialog with real widgets over a simulated drive.
#include "results/ui/training_window_dlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "device/device_tables.h"
#include "support/bench_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"

namespace {

using mptest::Child;

// Each test loads its own bench, because one needs drives known to the port tables and the other
// needs a drive that no scan has found.
class TrainingWindowDlgTest : public mptest::BenchTest {
protected:
    void Press(CTrainingWindowDlg& dlg) {
        QTest::mouseClick(Child<QPushButton>(dlg, "buttonReadTrainingWindow"), Qt::LeftButton);
        // The assertion returns from this helper only, so the calling test continues with its own
        // checks after a time-out.
        ASSERT_TRUE(mptest::PumpUntil([&] { return !dlg.Busy(); }, 20000)) << "read never ended";
    }
};

TEST_F(TrainingWindowDlgTest, ShowsTheTableAndKeepsItOnAFailure) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\n[DRIVE2]\nATTACH=DIRECT\nREJECT=0A\n");
    for (int port : {1, 2}) {
        // Fills in by hand what the dialog needs to know of the ports. It must come before the
        // dialog is built, since the port list is expected to be complete at once.
        HubConnect[port] = 1;
        g_PortDriveId[port] = static_cast<uint8_t>(port);
    }
    CTrainingWindowDlg dlg;
    dlg.show();
    EXPECT_EQ("Show Training Window Value", dlg.windowTitle());
    auto* combo = Child<QComboBox>(dlg, "comboPort");
    auto* edit = Child<QPlainTextEdit>(dlg, "editTrainingWindow");
    ASSERT_EQ(2, combo->count());
    EXPECT_EQ("Port 1", combo->itemText(0));
    EXPECT_EQ(0, combo->currentIndex());

    Press(dlg);
    EXPECT_TRUE(messages_.Entries().empty());
    const QString shown = edit->toPlainText();
    EXPECT_TRUE(shown.startsWith("--- Training Window Value For Each Channel and CE ---\n\nCH"))
        << shown.toStdString();
    // Along the row the values rise by 8: 0x07, 0x0F, 0x17 and 0x1F are 7, 15, 23 and 31, or 8
    // times the column plus CE 7.
    EXPECT_TRUE(shown.contains("CE7  0x07  0x0F  0x17  0x1F")) << shown.toStdString();
    // The dialog's own text has carriage returns that the edit does not hand back, so they are
    // removed before comparing.
    EXPECT_EQ(QString::fromLatin1(dlg.Text().c_str()).remove('\r'), shown);
    mptest::SaveScreenshot(dlg, "training_window_dlg");

    // Drive 2 rejects command 0A and its read fails. One message is expected, and the table from
    // port 1 must stay as it was.
    combo->setCurrentIndex(1);
    Press(dlg);
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Read training window information fail", messages_.Entries()[0].text);
    EXPECT_EQ(shown, edit->toPlainText());

    QTest::keyClick(&dlg, Qt::Key_Return);  // Enter does nothing
    EXPECT_TRUE(dlg.isVisible());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(TrainingWindowDlgTest, WithoutAScanTheButtonAsksForOne) {
    LoadBench("[DRIVE1]\nATTACH=DIRECT\n");
    CTrainingWindowDlg dlg;
    dlg.show();
    EXPECT_EQ(0, Child<QComboBox>(dlg, "comboPort")->count());
    Press(dlg);
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("No device, please scan device first", messages_.Entries()[0].text);
    EXPECT_EQ("MPStation", messages_.Entries()[0].caption);
    // The drive is on the bench but was not scanned. An empty command list proves that the button
    // gave up before sending it anything.
    EXPECT_TRUE(Drive(1)->Commands().empty());
}

}  // namespace
