// The check of the pretest's result against the simulated older controller (the pass and its
// tag, the failure texts, the CH/CE maps, the bad-block threshold) and the report files,
// byte for byte against their golden files.
#include "legacy/legacy_check_pretest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/legacy_transport.h"
#include "legacy/legacy_device_test.h"
#include "legacy/legacy_golden.h"
#include "platform/file_io.h"

namespace {

using Bytes = std::vector<uint8_t>;
using legacytest::ExpectGolden;

// Checks how CheckPretest() turns the simulated controller's answer into error code, item code,
// detail text, channel and CE maps and threshold flags, and what the report writers put on disk.
// RunPretest() loads a drive whose keys script the result and runs the pretest; a test then sets
// its thresholds in Job() before calling CheckPretest(). Other tests only Load() a drive, fill the
// maps by hand and call a report writer directly with made-up data.
class LegacyCheckPretestTest : public legacytest::LegacyDeviceTest {};

TEST_F(LegacyCheckPretestTest, PassNeedsTheTaggedInformationBlock) {
    RunPretest("");
    EXPECT_EQ(1, engine_->CheckPretest());
    // A pass leaves a single space as detail text, the same space that the texts of the failure
    // codes begin with.
    EXPECT_EQ(0, Job().ItemCode);
    EXPECT_STREQ(" ", Job().FailDetailText);

    // No pretest ran: the information block carries no tag.
    Load("LEGACYPARAMFLAG=0\n");
    EXPECT_EQ(0, engine_->CheckPretest());
    EXPECT_EQ(0x31, Job().ErrorCode);
    // Both kinds of failure share error code 31h; the item code tells them apart, B3h for the
    // missing block and 22h for a failure the pretest reported.
    EXPECT_EQ(0xB3, Job().ItemCode);
    EXPECT_STREQ("Info block not exist!", Job().FailDetailText);
}

TEST_F(LegacyCheckPretestTest, FailureCodesGiveTheirTexts) {
    // The two map bytes are bit masks for channels and CEs, and the two data bytes index the maps
    // built from them. Maps 0A 06 give channels 1, 3 and CEs 1, 2, so data 01 01 prints CH:3 and
    // CE:2.
    const struct {
        std::string keys;
        const char* text;
    } cases[] = {
        {"LEGACYPRETESTRESULT=01\n", " /0x01,DRAM Tranning Fail!"},
        {"LEGACYPRETESTRESULT=25\n", " /0x25,PP Capacitor is failed"},
        {"LEGACYPRETESTRESULT=24\n", " /0x24,Unknow Fail"},
        {"LEGACYPRETESTRESULT=30\n", " /0x30,Unknow Fail"},
        {"LEGACYPRETESTRESULT=1B\n", " /0x1B,Unknow Fail"},
        // Status byte 24 = 0Ah: logical channel 1 is CH 3.
        {"LEGACYPRETESTRESULT=0F\nLEGACYPRETESTMAPS=0A 06\nLEGACYPRETESTDATA=01 01\n",
         " /0x0F,TrainADJWCmdQHalt,CH:3,CE:2"},
        {"LEGACYPRETESTRESULT=21\nLEGACYPRETESTMAPS=0F 03\nLEGACYPRETESTDATA=02 00\n",
         " /0x21,ParticularSlotEmpty,CH:2,CE:0"},
        // Indices beyond the maps, or on unmapped entries, print 255.
        {"LEGACYPRETESTRESULT=10\nLEGACYPRETESTMAPS=0F 03\nLEGACYPRETESTDATA=09 C8\n",
         " /0x10,TrainADJRCmdQHalt,CH:255,CE:255"},
        {"LEGACYPRETESTRESULT=10\nLEGACYPRETESTMAPS=01 01\nLEGACYPRETESTDATA=02 03\n",
         " /0x10,TrainADJRCmdQHalt,CH:255,CE:255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        RunPretest(c.keys);
        EXPECT_EQ(0, engine_->CheckPretest());
        EXPECT_EQ(0x31, Job().ErrorCode);
        EXPECT_EQ(0x22, Job().ItemCode);
        EXPECT_STREQ(c.text, Job().FailDetailText);
        // The debug dumps: the reply and LBA 0.
        EXPECT_EQ(1024u, File("FlashIDBuf.bin").size());
        EXPECT_EQ(512u, File("Read_LBA0.bin").size());
    }
}

TEST_F(LegacyCheckPretestTest, ChannelMapFromTheStatusSector) {
    RunPretest("LEGACYPRETESTRESULT=01\nLEGACYPRETESTMAPS=0A 81\n");
    // The result is not needed here: code 01 is a failure, and the maps must be filled all the
    // same.
    engine_->CheckPretest();
    // Set bits are packed to the front in ascending order and the rest is FFh: 0Ah has bits 1 and
    // 3, 81h has bits 0 and 7.
    const uint8_t channels[4] = {1, 3, 0xFF, 0xFF};
    const uint8_t ces[8] = {0, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, memcmp(channels, Job().PretestChannelMap, 4));
    EXPECT_EQ(0, memcmp(ces, Job().PretestCEMap, 8));
}

TEST_F(LegacyCheckPretestTest, BadBlockThresholdOfCode20) {
    // Two planes: bits 0..1 of byte 0 count for channel 0; 8 groups per row of the window.
    const std::string keys =
        "LEGACYPRETESTRESULT=20\nLEGACYPRETESTMAPS=0F 03\nLEGACYPRETESTDATA=01 00 00 00\n";
    RunPretest(keys);
    // The window has 8192 rows and every row adds one bad block, so the count is 8192. Only a
    // count above the threshold exceeds it: 8192 keeps error 31h, 8191 turns it into 38h.
    Job().PretestBadThreshold = 8192;
    EXPECT_EQ(0, engine_->CheckPretest());
    EXPECT_EQ(0x31, Job().ErrorCode);
    EXPECT_STREQ(" /0x20,Pretest Bad exceeds TH", Job().FailDetailText);
    EXPECT_EQ(0, Job().PretestBadExceeded);

    RunPretest(keys);
    Job().PretestBadThreshold = 8191;
    EXPECT_EQ(0, engine_->CheckPretest());
    EXPECT_EQ(0x38, Job().ErrorCode);
    EXPECT_EQ(1, Job().PretestBadExceeded);
    // The index is CE * 8 + channel. CE mask 03h maps two CEs, so channel 0 is over the threshold
    // at entries 0 and 8 alone.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(i == 0 || i == 8 ? 1 : 0, Job().PretestBadOverTH[i]) << i;
    ExpectGolden("pretest_bad_window.txt", File("Log file/PRETFail_BadBlockWindow_Port1.txt"));

    // A negative threshold is compared signed: every count of 0 is above it.
    RunPretest(keys);
    Job().PretestBadThreshold = -1;
    EXPECT_EQ(0, engine_->CheckPretest());
    // Entry 63 has nothing counted. In an unsigned comparison -1 would be the largest value and no
    // entry could exceed it.
    EXPECT_EQ(1, Job().PretestBadOverTH[63]);
}

TEST_F(LegacyCheckPretestTest, Code13WithThresholdModeWritesNoReport) {
    RunPretest("LEGACYPRETESTRESULT=13\nLEGACYPRETESTDATA=FF FF 00 00\n");
    Job().PretestBadTHMode = 1;
    Job().PretestBadThreshold = 0;
    // Threshold 0 with bad bits in the data would exceed if this code were counted, so the flag
    // staying 0 shows that the threshold is not applied to it in this mode.
    EXPECT_EQ(0, engine_->CheckPretest());
    EXPECT_EQ(0x31, Job().ErrorCode);
    EXPECT_EQ(0, Job().PretestBadExceeded);
    EXPECT_EQ("<missing>", File("Log file/PRETFail_BadBlockWindow_Port1.txt"));
}

// The window counts by plane count: 1, 2 and 4 planes count their masks, 3 counts nothing.
TEST_F(LegacyCheckPretestTest, WindowCountsFollowThePlaneCount) {
    Load();
    // The length is given because the zero bytes would end a string copy at once. With these maps
    // every channel and CE stands for itself.
    memcpy(Job().PretestChannelMap, "\x00\x01\x02\x03", 4);
    memcpy(Job().PretestCEMap, "\x00\x01\x02\x03\x04\x05\x06\x07", 8);
    Job().PretestBadTHMode = 1;
    // 40000h bytes make 65536 groups of 4 bytes, and 8 groups per row give 8192 rows.
    Bytes window(0x40000, 0);
    for (size_t g = 0; g < window.size() / 4; ++g) {
        // Each channel has a half byte, low half first. FFh sets all plane bits of channels 0 and
        // 1, while 11h sets only the first plane bit of channels 2 and 3, so a wider mask raises
        // the first two counts alone.
        window[4 * g] = 0xFF;
        window[4 * g + 1] = 0x11;
    }
    const struct {
        int planes, ch0, ch1, ch2, ch3;
    } cases[] = {
        {1, 1, 1, 1, 1},
        {2, 2, 2, 1, 1},
        {4, 4, 4, 1, 1},
        {3, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planes);
        uint8_t reply[1024] = {};
        // The reply holds the plane count less one from bit 5 up: 4 planes give 60h.
        reply[45] = static_cast<uint8_t>((c.planes - 1) << 5);
        int counts[64];
        engine_->WriteBadBlockWindowReport(reply, window.data(), counts);
        EXPECT_EQ(c.ch0 * 8192, counts[0]);
        EXPECT_EQ(c.ch1 * 8192, counts[1]);
        EXPECT_EQ(c.ch2 * 8192, counts[2]);
        // CE 7, channel 3: the last channel of the last CE is counted like the first.
        EXPECT_EQ(c.ch3 * 8192, counts[7 * 8 + 3]);
        // Entry 4 would be channel 4, which the four-channel map does not have.
        EXPECT_EQ(0, counts[4]);
    }
}

TEST_F(LegacyCheckPretestTest, ReportsEqualTheirGoldenFiles) {
    Load();
    MakeOutputFolders();
    Put("Log file/.keep", "");
    memcpy(Job().PretestChannelMap, "\x01\x03\xFF\xFF", 4);
    memcpy(Job().PretestCEMap, "\x00\x02\xFF\xFF\xFF\xFF\xFF\xFF", 8);
    uint8_t data[512];
    // The cast keeps the low byte, so the values run 3, 10, 17 and wrap past 255. Neighbouring
    // bytes differ, and a swapped or shifted byte would show in the golden file.
    for (int i = 0; i < 512; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    // One call writes two files, the plain report and the one ending in _Phy.
    engine_->WriteAdjTrainFailReport(data);
    ExpectGolden("pretest_adj_train.txt", File("Log file/PRETFail_AdjTrainFail_Port1.txt"));
    ExpectGolden("pretest_adj_train_phy.txt", File("Log file/PRETFail_AdjTrainFail_Port1_Phy.txt"));

    uint8_t reply[1024] = {};
    reply[572] = 0x81;
    reply[575] = 0x02;
    engine_->WriteNotSupportIMSLCReport(reply);
    ExpectGolden("pretest_slc.txt", File("Log file/PRETFail_NotSupportIMSLC_Port1.txt"));
    ExpectGolden("pretest_slc_phy.txt", File("Log file/PRETFail_NotSupportIMSLC_Port1_Phy.txt"));

    uint8_t table[1024];
    for (int i = 0; i < 1024; ++i) table[i] = static_cast<uint8_t>(i);
    engine_->WriteHynixRetryTableReport(table, 3, 255);
    ExpectGolden("pretest_hynix_rr.txt", File("Log file/PRETFail_HynixRRTableFail_Port1.txt"));
}

}  // namespace
