/*
 * Opens the channel and CE dialog on a prepared drive reply and a configuration file, works its
 * boxes and reads back the RestrictCH keys that OK writes. Chips() and any stored masks have to be
 * in place before Open(), which takes both into account. g_FoundDeviceCount is shared global
 * state: the fixture sets it to 1 for a scanned drive and back to 0 afterwards, and one test
 * clears it to get the dialog without a drive.
 */
#include "config/ui/adjust_channel_ce_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <cstring>

#include "device/device_tables.h"
#include "platform/profile.h"
#include "support/station_fixture.h"
#include "support/ui/find_widget.h"

namespace {

class ChannelCeTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        path_ = Put("Config/A.ini", "[TEST]\nAdjustChannelCE=1\n");
        g_FoundDeviceCount = 1;
        memset(reply_, 0, sizeof reply_);
    }
    void TearDown() override {
        g_FoundDeviceCount = 0;
        StationTest::TearDown();
    }
    // A drive with chips on CE 0 .. ces-1 of all four channels.
    void Chips(int ces) {
        for (int n = 0; n < ces; ++n)
            for (int c = 0; c < 4; ++c) {
                // Each CE takes 32 bytes from offset 48 and each channel 8 of them: CE 3 of
                // channel 2 is at 48 + 96 + 16 = 160. A place left at zero counts as having no
                // chip.
                reply_[48 + 32 * n + 8 * c] = 0x2C;
                reply_[48 + 32 * n + 8 * c + 1] = 0x84;
            }
    }
    QCheckBox* Chip(CAdjustChannelCEDlg& d, int ce, int channel) {
        // The widget name has the channel first, the reverse of the parameters: ce 3 and channel 2
        // find "Chip2_3".
        return mptest::Child<QCheckBox>(d, QString("Chip%1_%2").arg(channel).arg(ce).toLatin1());
    }
    std::string Key(const char* key) {
        char value[32] = {};
        GetPrivateProfileString("CID", key, "<none>", value, sizeof value, path_.c_str());
        return value;
    }
    std::string path_;
    uint8_t reply_[1024];
};

TEST_F(ChannelCeTest, PresentChipsAreTickedAndSaved) {
    Chips(4);
    CAdjustChannelCEDlg dlg;
    dlg.Open(reply_, path_);
    EXPECT_TRUE(Chip(dlg, 3, 2)->isChecked());
    EXPECT_FALSE(Chip(dlg, 4, 0)->isChecked());
    EXPECT_FALSE(Chip(dlg, 4, 0)->isEnabled());
    mptest::Child<QPushButton>(dlg, "OK")->click();
    // Each mask has one bit per CE: CE 0 to 3 give 1 + 2 + 4 + 8 = 15.
    for (const char* key : {"RestrictCH0CE", "RestrictCH1CE", "RestrictCH2CE", "RestrictCH3CE"})
        EXPECT_EQ("15", Key(key)) << key;
}

TEST_F(ChannelCeTest, StoredMasksSelectAmongThePresentChips) {
    Chips(4);
    // 3 is bits 0 and 1. Once one channel has a stored mask, a channel without one opens unticked,
    // as the check of channel 0 shows; with no mask at all every present chip is ticked.
    WritePrivateProfileString("CID", "RestrictCH1CE", "3", path_.c_str());
    CAdjustChannelCEDlg dlg;
    dlg.Open(reply_, path_);
    EXPECT_TRUE(Chip(dlg, 0, 1)->isChecked());
    EXPECT_TRUE(Chip(dlg, 1, 1)->isChecked());
    EXPECT_FALSE(Chip(dlg, 2, 1)->isChecked());
    EXPECT_FALSE(Chip(dlg, 0, 0)->isChecked());
    // Whole channel 0 and whole CE 0 tick only present positions.
    mptest::Child<QCheckBox>(dlg, "Channel0")->click();
    EXPECT_TRUE(Chip(dlg, 3, 0)->isChecked());
    EXPECT_FALSE(Chip(dlg, 5, 0)->isChecked());
    // Restoring goes back to the chips found on the drive and not to the stored masks: CE 2 of
    // channel 3 was clear when the dialog opened.
    mptest::Child<QPushButton>(dlg, "RestoreOrig")->click();
    EXPECT_TRUE(Chip(dlg, 2, 3)->isChecked());
    mptest::Child<QPushButton>(dlg, "Cancel")->click();
    EXPECT_EQ("<none>", Key("RestrictCH0CE"));
}

TEST_F(ChannelCeTest, RefusedSelectionsWriteNothing) {
    Chips(4);
    CAdjustChannelCEDlg dlg;
    dlg.Open(reply_, path_);
    // Whole-CE boxes start clear: a click ticks, the second clears every present chip.
    for (int n = 0; n < 4; ++n)
        for (int twice = 0; twice < 2; ++twice)
            mptest::Child<QCheckBox>(dlg, QString("CE%1").arg(n).toLatin1())->click();
    mptest::Child<QPushButton>(dlg, "OK")->click();
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("No CE be checked", messages_.Entries()[0].caption);
    // CE 0 of channel 0 off while the rest stays: not a layout the firmware takes.
    mptest::Child<QPushButton>(dlg, "RestoreOrig")->click();
    Chip(dlg, 0, 0)->setChecked(false);
    mptest::Child<QPushButton>(dlg, "OK")->click();
    // The recorder was not emptied in between, so this count includes the first box.
    ASSERT_EQ(2u, messages_.Entries().size());
    EXPECT_EQ("Flash CE selection has issue", messages_.Entries()[1].caption);
    EXPECT_EQ("<none>", Key("RestrictCH0CE"));
}

TEST_F(ChannelCeTest, WithoutAScannedDriveEveryBoxIsOpen) {
    g_FoundDeviceCount = 0;
    Chips(4);
    // The stored mask must have no effect: without a scanned drive the boxes open clear even
    // though the file says 15.
    WritePrivateProfileString("CID", "RestrictCH0CE", "15", path_.c_str());
    CAdjustChannelCEDlg dlg;
    dlg.Open(reply_, path_);
    EXPECT_FALSE(Chip(dlg, 0, 0)->isChecked());
    EXPECT_TRUE(Chip(dlg, 7, 3)->isEnabled());
    mptest::Child<QCheckBox>(dlg, "Channel0")->click();  // changes nothing: no chip is present
    EXPECT_FALSE(Chip(dlg, 0, 0)->isChecked());
    Chip(dlg, 0, 0)->setChecked(true);
    Chip(dlg, 0, 1)->setChecked(true);
    mptest::Child<QPushButton>(dlg, "OK")->click();
    // OK saves the boxes ticked by hand although no chip is known. CE 0 is bit 0, hence "1" for
    // channels 0 and 1, and an untouched channel is written as "0".
    EXPECT_EQ("1", Key("RestrictCH0CE"));
    EXPECT_EQ("1", Key("RestrictCH1CE"));
    EXPECT_EQ("0", Key("RestrictCH2CE"));
}

}  // namespace
