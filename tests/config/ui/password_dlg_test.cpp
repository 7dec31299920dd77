/*
 * Drives the modal password prompt through its real widgets and checks which typed codes it
 * accepts. Ask queues the operator's actions first and then calls Run, so they execute inside the
 * dialog's own event loop. The accepted code depends on the engineering flag and a global switch,
 * while a key word in the settings file bypasses the prompt.
 */
#include "config/ui/password_dlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "device/switch_block.h"
#include "support/station_fixture.h"

namespace {

class PasswordDlgTest : public mptest::StationTest {
protected:
    // Runs the prompt; the operator types text and presses OK, or closes it (null).
    int Ask(const char* text, int engineering = 0, bool* shown = nullptr) {
        CPasswordDlg dlg;
        dlg.m_EngineeringMode = engineering;
        bool seen = false;
        // Must be queued before Run, which blocks until the dialog closes. With dlg as context, a
        // timer that never fired dies with the dialog and seen stays false.
        QTimer::singleShot(0, &dlg, [&] {
            seen = true;
            auto* edit = dlg.findChild<QLineEdit*>("PasswordEdit");
            EXPECT_EQ(QLineEdit::Password, edit->echoMode());
            if (!text) {
                dlg.close();
                return;
            }
            QTest::keyClicks(edit, text);
            dlg.findChild<QPushButton*>("PasswordOk")->click();
        });
        dlg.Run();
        if (shown) *shown = seen;
        return dlg.m_Accepted;
    }
};

TEST_F(PasswordDlgTest, TypedCodeDecides) {
    EXPECT_EQ(1, Ask("3310"));
    EXPECT_EQ(0, Ask("33100"));
    EXPECT_EQ(0, Ask(nullptr));
    EXPECT_EQ(1, Ask("7052", 1));
    EXPECT_EQ(0, Ask("3310", 1));
    g_ENABLENEWPSD = 1;
    EXPECT_EQ(1, Ask("6294"));
    g_ENABLENEWPSD = 0;
}

TEST_F(PasswordDlgTest, SkipKeyWordNeverShowsThePrompt) {
    Put("RAR_UD/Setting.set", "[SECURITY]\nPWDMODE=PLAVERQUINT\n");
    for (int engineering : {0, 1}) {
        CPasswordDlg dlg;
        dlg.m_EngineeringMode = engineering;
        // No timer closes the dialog here, so a prompt that did open would block the test at this
        // call.
        EXPECT_EQ(QDialog::Accepted, dlg.Run());
        EXPECT_EQ(1, dlg.m_Accepted);
        EXPECT_FALSE(dlg.isVisible());
    }
}

}  // namespace
