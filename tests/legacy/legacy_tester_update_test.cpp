// The test board's and the bridge's firmware update against the simulated board and bridge.
#include "legacy/legacy_tester_update.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/device_tables.h"
#include "legacy/legacy_device_test.h"
#include "legacy/legacy_result.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(LegacyTesterImages, ChecksumsAndVersionTexts) {
    // B4C8h is the published check value of CRC-16/USB for the digits 1 to 9.
    EXPECT_EQ(0xB4C8, LegacyCrc16Usb(reinterpret_cast<const uint8_t*>("123456789"), 9));

    Bytes eeprom(6144);
    for (size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<uint8_t>(i * 7);
    LegacyEepromSumTrailer(eeprom.data(), 6144);
    // Adds up the first 6142 bytes in 16 bits; the last two hold the sum, low byte first.
    uint16_t sum = 0;
    for (int i = 0; i < 6142; ++i) sum = static_cast<uint16_t>(sum + eeprom[i]);
    EXPECT_EQ(sum & 0xFF, eeprom[6142]);
    EXPECT_EQ(sum >> 8, eeprom[6143]);

    Bytes sd(kLegacySdImageSize, 0);
    // One letter for the year, then month and day. 'K' stands for 2011, so 'M' gives 2013 and
    // "0712" gives "07-12".
    memcpy(sd.data() + 0x1FE0B, "M0712", 5);
    char text[16] = "abcdefghijklmn";
    LegacySdVersionText(sd.data(), text);
    EXPECT_EQ("2013-07-12", std::string(text, 10));
    sd[0x1FE0B] = 0x4A;  // below "K": the year stays as it was
    LegacySdVersionText(sd.data(), text);
    EXPECT_EQ("2013-07-12", std::string(text, 10));

    Bytes bridge(kLegacyBridgeImageSize, 0x11);
    LegacyBridgeImageTrailer(bridge.data());
    // The CRC covers the bytes below DF00h and is stored high byte first, unlike the EEPROM sum.
    // The last byte is the 8-bit sum of the two CRC bytes.
    const uint16_t crc = LegacyCrc16Usb(bridge.data(), 0xDF00);
    EXPECT_EQ(crc >> 8, bridge[0xDFFD]);
    EXPECT_EQ(crc & 0xFF, bridge[0xDFFE]);
    EXPECT_EQ(static_cast<uint8_t>(bridge[0xDFFD] + bridge[0xDFFE]), bridge[0xDFFF]);
}

class LegacyTesterUpdateTest : public legacytest::LegacyDeviceTest {
protected:
    void TearDown() override {
        // The mode is a global; left at 2 it would carry over into later tests.
        g_BridgeIoMode = 0;
        LegacyDeviceTest::TearDown();
    }
    // Mode 2 loads a bridge with a single image, the other modes a board with an EEPROM and an SD
    // image. The job gets raw pointers into the fixture's buffers, so these must not be resized
    // during an update.
    void Start(int mode, const std::string& keys = "") {
        g_BridgeIoMode = mode;
        Load(keys, mode == 2 ? "BRIDGE" : "BOARD");
        MakeOutputFolders();
        if (mode == 2) {
            sd_.assign(kLegacyBridgeImageSize, 0);
            // Mixing in the high address byte makes each 256-byte page different, so a piece
            // written to the wrong page is noticed.
            for (size_t i = 0; i < sd_.size(); ++i) sd_[i] = static_cast<uint8_t>(i ^ (i >> 8));
            memcpy(sd_.data() + 0x2020, "B123", 4);
        } else {
            eeprom_.assign(6144, 0);
            for (size_t i = 0; i < eeprom_.size(); ++i) eeprom_[i] = static_cast<uint8_t>(i * 3);
            memcpy(eeprom_.data() + 524, "EE20240101", 10);
            sd_.assign(kLegacySdImageSize, 0);
            for (size_t i = 0; i < sd_.size(); ++i) sd_[i] = static_cast<uint8_t>(i * 5 + 1);
            memcpy(sd_.data() + 0x1FE0B, "N0304", 5);
            Job().TesterEepromImage = eeprom_.data();
            Job().TesterEepromSize = static_cast<int>(eeprom_.size());
        }
        Job().TesterSDImage = sd_.data();
        Job().TesterSDSize = static_cast<int>(sd_.size());
        // Drops the commands sent while loading, so the counts in the tests belong to the update.
        Drive(1)->ClearCommands();
    }
    // A second byte of 0 matches any value.
    int Commands(uint8_t op0, uint8_t op1 = 0) {
        int n = 0;
        for (const auto& c : Drive(1)->Commands())
            if (c.cdb[0] == op0 && (!op1 || c.cdb[1] == op1)) ++n;
        return n;
    }
    std::string Result() { return LegacyResultText(&Job(), Job().ErrorCode); }
    Bytes eeprom_, sd_;
};

TEST_F(LegacyTesterUpdateTest, BoardEepromKeepsItsIdentityAndGoesOutInSectors) {
    Start(0, "BOARDIDENTITY=XYZ\n");
    UpdateTesterThread(engine_.get());
    EXPECT_EQ(0, Job().ErrorCode);
    EXPECT_EQ(1, Job().Done);
    EXPECT_EQ("Update Tester Pass FW:EE20240101", Result());
    // The identity's first L - 2 characters replace every second byte from A4h.
    EXPECT_EQ('X', eeprom_[0xA4]);
    EXPECT_EQ('Y', eeprom_[0xA6]);
    EXPECT_EQ('Z', eeprom_[0xA8]);
    // The bytes between the identity's characters keep their fill: A5h * 3 is 1EFh, stored as EFh.
    EXPECT_EQ(static_cast<uint8_t>(0xA5 * 3), eeprom_[0xA5]);
    // The update changes the caller's image in place, so the buffer and the board must agree after
    // the identity has been put in.
    EXPECT_EQ(eeprom_, Drive(1)->BoardEeprom());
    bool twelve = false;
    // Twelve sectors of 512 bytes are the 6144 bytes of the image, sent in one command.
    for (const auto& c : Drive(1)->Commands())
        if (c.cdb[0] == 0xF1 && c.cdb[1] == 0x0E) twelve = c.cdb[11] == 12 && c.length == 6144;
    EXPECT_TRUE(twelve);
    EXPECT_EQ(0, Commands(0xF1, 0x81));  // no SD in this mode
}

TEST_F(LegacyTesterUpdateTest, BoardWithSdWritesBothHalves) {
    Start(1);
    UpdateTesterThread(engine_.get());
    EXPECT_EQ(0, Job().ErrorCode);
    EXPECT_EQ("Update Tester Pass FW:2014-03-04", Result());
    EXPECT_EQ(sd_, Drive(1)->BoardSd());

    Start(1, "TESTERFAILPIECE=1\n");
    UpdateTesterThread(engine_.get());
    // A failed SD piece has its own code, 14h, apart from the 13h of the other failures.
    EXPECT_EQ(0x14, Job().ErrorCode);
    EXPECT_EQ("Update Tester SD Fail(14)", Result());
}

TEST_F(LegacyTesterUpdateTest, BridgeFlashRoundTripsAndStopsAtAFailedPiece) {
    Start(2);
    UpdateTesterThread(engine_.get());
    EXPECT_EQ(0, Job().ErrorCode);
    EXPECT_EQ(1, Job().TesterUpdateMode);
    EXPECT_EQ("Update Tester Pass FW:B123", Result());
    const Bytes flash = Drive(1)->BridgeFlash();
    EXPECT_EQ(sd_, flash);
    // The fill at this address would be 00h ^ DFh = DFh, so C0h can only have come from the
    // bridge. The block lies outside the range of the CRC.
    EXPECT_EQ(0xC0, flash[0xDF00]);  // the bridge's own configuration block stayed
    EXPECT_EQ(static_cast<uint8_t>(LegacyCrc16Usb(flash.data(), 0xDF00)), flash[0xDFFE]);
    EXPECT_EQ(896, Commands(0xE5));
    // One read more than there are writes: 896 read the flash back, and one happens even when the
    // write fails, as the second run shows.
    EXPECT_EQ(897, Commands(0xE4));
    const std::string saved = Read("Log file/TYX" + std::to_string(Job().RowIndex + 1) + ".bin");
    EXPECT_EQ(sd_, Bytes(saved.begin(), saved.end()));

    Start(2, "TESTERFAILPIECE=300\n");
    UpdateTesterThread(engine_.get());
    EXPECT_EQ(0x13, Job().ErrorCode);
    // Pieces count from 0, so 300 of them pass, the 301st fails and nothing more is written.
    EXPECT_EQ(301, Commands(0xE5));
    EXPECT_EQ(1, Commands(0xE4));  // no read-back after a failed write
    EXPECT_EQ("Update Tester Fail(13)", Result());
}

// Each case breaks one thing: the bridge image's size, the EEPROM pointer, the EEPROM size. All
// end with code 13h.
TEST_F(LegacyTesterUpdateTest, MissingOrWrongSizedImagesLeaveTheBoardUntouched) {
    Start(2);
    Job().TesterSDSize = 0x1000;
    UpdateTesterThread(engine_.get());
    EXPECT_EQ(0x13, Job().ErrorCode);
    Start(0);
    Job().TesterEepromImage = nullptr;
    UpdateTesterThread(engine_.get());
    EXPECT_EQ(0x13, Job().ErrorCode);
    Start(1);
    Job().TesterEepromSize = 6000;
    UpdateTesterThread(engine_.get());
    EXPECT_EQ(0x13, Job().ErrorCode);
    EXPECT_EQ(0, Commands(0xF1));
    EXPECT_EQ(0, Commands(0xE5));
}

}  // namespace
