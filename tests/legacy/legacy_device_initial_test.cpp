// The older engine's device initial and flash checks against the simulated older controller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/test_report.h"
#include "legacy/legacy_device_test.h"
#include "platform/paths.h"

namespace {

using legacytest::kFlashIdBytes;

class LegacyDeviceInitialTest : public legacytest::LegacyDeviceTest {};

TEST_F(LegacyDeviceInitialTest, FlashIdTable) {
    const uint8_t entry5[6] = {0xEC, 0xDE, 0xD5, 0x7A, 0x58, 0x11};
    struct Case {
        const char* name;
        std::string keys;
        int compareLength;
        bool qcLoaded, skipCheck;
        int result, errorCode, itemCode;
        const uint8_t* flashId;
    } cases[] = {
        // Entry 0 has FFh among bytes 1..4, entries 1..4 no known maker: entry 5 is the first.
        {"first valid entry 5",
         "LEGACYIDENTRY0=98 3C FF B3 76 F2\nLEGACYIDENTRY1=11 3C 98 B3 76 F2\n"
         "LEGACYIDENTRY5=EC DE D5 7A 58 11\nLEGACYIDENTRY6=98 3C 98 B3 76 F2\n",
         0, false, false, 1, 5, 0, entry5},
        {"compare length 0 passes differing entries",
         "LEGACYIDENTRY0=98 3C 98 B3 76 F2\nLEGACYIDENTRY1=98 3C 98 B3 76 AA\n", 0, false, false, 1,
         5, 0, kFlashIdBytes},
        {"differing entry fails",
         "LEGACYIDENTRY0=98 3C 98 B3 76 F2\nLEGACYIDENTRY9=98 3C 98 B3 76 AA\n", 6, true, false, 0,
         5, 0xB1, kFlashIdBytes},
        // No QC has loaded its flash ID: it stays zeros and any compare fails with 3.
        {"QC flash ID not loaded", "", 6, false, false, 0, 3, 0xB1, kFlashIdBytes},
        {"QC flash ID agrees", "", 6, true, false, 1, 5, 0, kFlashIdBytes},
        {"checks off", "", 6, false, true, 1, 2, 0, kFlashIdBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.keys);
        memset(g_QCFlashIdSetting, 0, 6);
        if (c.qcLoaded) memcpy(g_QCFlashIdSetting, kFlashIdBytes, 6);
        Job().FlashIdCompareLength = c.compareLength;
        Job().SkipFlashIdCheck = c.skipCheck;
        EXPECT_EQ(c.result, engine_->DeviceInitial());
        EXPECT_EQ(c.errorCode, Job().ErrorCode);
        EXPECT_EQ(c.itemCode, Job().ItemCode);
        EXPECT_EQ(0, memcmp(Job().FlashId, c.flashId, 6));
    }
}

TEST_F(LegacyDeviceInitialTest, MakerADhAcceptsFourOfFiveWithByte42Bit7) {
    // The drive's flash differs from the scan's reference in its fifth byte.
    const uint8_t reference[6] = {0xAD, 0xDE, 0x14, 0xA7, 0x43, 0x00};
    for (int bit7 : {1, 0}) {
        SCOPED_TRACE(bit7);
        Load("FLASHID=AD DE 14 A7 42 00\nLEGACYBYTE42BIT7=" + std::to_string(bit7) + "\n");
        memcpy(g_SideFlashId, reference, 6);
        const uint64_t before = clock_.TickMs();
        EXPECT_EQ(bit7, engine_->DeviceInitial());
        EXPECT_EQ(bit7 ? 5 : 2, Job().ErrorCode);
        EXPECT_EQ(bit7 ? 0 : 0xB1, Job().ItemCode);
        // Five rounds of ten reads, a second before each round.
        EXPECT_EQ(bit7 ? 1000u : 5000u, clock_.TickMs() - before);
    }
}

TEST_F(LegacyDeviceInitialTest, BoardNeverReadyFailsAfterTenSeconds) {
    Load("BOARDNEVERREADY=1\n", "BOARD");
    g_AttachKind = ATTACH_TESTER_BOARD;
    Drive(1)->ClearCommands();
    const uint64_t before = clock_.TickMs();
    EXPECT_EQ(0, engine_->DeviceInitial());
    EXPECT_EQ(1, Job().ErrorCode);
    EXPECT_EQ(10000u, clock_.TickMs() - before);
    int asks = 0;
    for (const auto& c : Drive(1)->Commands()) asks += c.cdb[0] == 0xF8 && c.cdb[1] == 0x00;
    EXPECT_EQ(10, asks);

    // A ready board goes on to the drive.
    Load("", "BOARD");
    EXPECT_EQ(1, engine_->DeviceInitial());
}

TEST_F(LegacyDeviceInitialTest, RomCodeReadsTheParameterPageOnlyWithItsFlag) {
    for (int flag : {0, 3}) {
        SCOPED_TRACE(flag);
        Load("BADBLOCKS=12\nLEGACYPARAMFLAG=" + std::to_string(flag) + "\n");
        Job().BadBlockCount = 77;
        EXPECT_EQ(1, engine_->DeviceInitial());
        EXPECT_EQ(flag ? 12 : 77, Job().BadBlockCount);
        EXPECT_EQ(0, Job().ISPRunning);
        EXPECT_EQ(1048576, Job().CapacitySectors);
        EXPECT_EQ(512, g_TestReport.cardSizeMB);
        // The system blocks as the reply names them: first 0002h, second 0003h.
        const uint8_t blocks[4] = {0, 0, 2, 3};
        EXPECT_EQ(0, memcmp(Job().SystemBlockAddr, blocks, 4));
        // No ISP image was handed over: the firmware text stays empty.
        EXPECT_EQ('\0', Job().FirmwareRevisionText[0]);
    }
}

TEST_F(LegacyDeviceInitialTest, CompareFailFileMatchesGolden) {
    MakeOutputFolders();
    Load("LEGACYIDENTRY0=98 3C 98 B3 76 F2\nLEGACYIDENTRY1=98 3C 98 B3 76 AA\n");
    Job().FlashIdCompareLength = 6;
    Job().DumpForLinuxTool = 1;
    EXPECT_EQ(0, engine_->DeviceInitial());
    EXPECT_EQ(5, Job().ErrorCode);
    std::string golden;
    mp::ReadFileText(mptest::SourceFolder() + "/tests/legacy/golden/compare_fail_flash_id.txt",
                     &golden, 1 << 16);
    EXPECT_EQ(golden, Read("Log file/CompareFailFlashID.txt"));
    // The reply was dumped once, its first 512 bytes.
    EXPECT_EQ(512u, Read("File For Linux Tool/FLASHID.bin").size());
    EXPECT_EQ(1, Job().FlashIdDumped);
}

TEST_F(LegacyDeviceInitialTest, DumpsSkippedWithoutTheirFolders) {
    Load("LEGACYIDENTRY0=98 3C 98 B3 76 F2\nLEGACYIDENTRY1=98 3C 98 B3 76 AA\n");
    Job().FlashIdCompareLength = 6;
    Job().DumpForLinuxTool = 1;
    EXPECT_EQ(0, engine_->DeviceInitial());
    EXPECT_EQ(5, Job().ErrorCode);
    EXPECT_EQ(1, Job().FlashIdDumped);
    EXPECT_FALSE(mp::FileExists(mp::ProgramPath("\\Log file\\CompareFailFlashID.txt")));
}

TEST_F(LegacyDeviceInitialTest, FlashMakerCheckKeepsItsUnsetSettings) {
    Load();
    // Nothing sets the check's settings: mask 0 asks every CE to be empty, so a drive with
    // flash fails the mask check.
    EXPECT_EQ(0, g_FlashCheckMask[0]);
    EXPECT_EQ(0, g_FlashCheckMask[1]);
    EXPECT_EQ(0, engine_->CheckFlashMaker());
    EXPECT_EQ(5, Job().SubErrorCode);
    struct Case {
        int mask, type, result, sub;
    } cases[] = {
        {-1, 0, 1, 0},      // no checks
        {-1, 2, 1, 3},      // 98h is type 2
        {-1, 1, 0, 3},      // ECh expected
        {-1, 11, 1, 3},     // an index past the table passes
        {0x0F03, 0, 1, 5},  // the bench's 4 channels x 2 CEs, nothing else
        {0x0F01, 0, 0, 5},  // CE 1 holds flash the mask leaves out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask * 100 + c.type);
        g_FlashCheckMask[0] = c.mask;
        g_FlashCheckMask[1] = c.type;
        Job().SubErrorCode = 0;
        EXPECT_EQ(c.result, engine_->CheckFlashMaker());
        EXPECT_EQ(c.sub, Job().SubErrorCode);
        EXPECT_EQ(5, Job().ErrorCode);
    }
}

TEST_F(LegacyDeviceInitialTest, FlashIdReadTriesTenTimes) {
    Load("FAULT1=check at=1 count=1000 sub=20\n");
    uint8_t reply[1024];
    EXPECT_EQ(0, engine_->ReadFlashID(reply, 1));
    EXPECT_EQ(0xB0, Job().ItemCode);
    Load();
    EXPECT_EQ(1, engine_->ReadFlashID(reply, 1));
    EXPECT_EQ(0, Job().ItemCode);
    EXPECT_EQ(0, memcmp(reply + 48, kFlashIdBytes, 6));
}

}  // namespace
