// The restore-bad procedure, the new-bad check and the information-block readers against the
// simulated older controller (one CE, two planes of 8 KiB pages: 32-sector table pages).
#include "legacy/legacy_restore_bad.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/device_tables.h"
#include "legacy/legacy_device_test.h"
#include "sim/firmware_pieces.h"
#include "support/vendor_calls.h"

namespace {

class LegacyRestoreBadTest : public legacytest::LegacyDeviceTest {
protected:
    void LoadRestore(const std::string& keys, const std::string& attach = "DIRECT") {
        Load(keys + "STAGE=ISP\nLEGACYBLOCK0TAG=1\n", attach);
        Job().MPISPImage = mpisp_.data();
        Job().MPISPImageSize = static_cast<int>(mpisp_.size());
        Job().ParamByte19 = 0x5A;
    }
    std::vector<mptest::VendorCall> Calls(uint8_t sub) {
        std::vector<mptest::VendorCall> out;
        for (const auto& c : mptest::VendorCalls(*Drive(1)))
            if (c.block[1] == sub) out.push_back(c);
        return out;
    }
    std::vector<uint8_t> mpisp_ = mpsim::MakeLegacyMpispImage();
};

// Bytes 2 and 3 of each F0h 0Ch erase: the block number.
std::vector<int> ErasedBlocks(const std::vector<mptest::VendorCall>& erases) {
    std::vector<int> out;
    for (const auto& e : erases) out.push_back(e.block[2] << 8 | e.block[3]);
    return out;
}

TEST_F(LegacyRestoreBadTest, JobGivesTheRunTimeTableBackInFourPieces) {
    LoadRestore("LEGACYRUNTIMEBAD=0/31 4005/80 7FFF/01\nLEGACYISPBLOCKS=0110 0220\n");
    EXPECT_EQ(1, LegacyRestoreBadJob(engine_.get()));
    EXPECT_STREQ("Restore bad success", Job().StatusText);
    // The ISP's system blocks were erased and the drive reset before the MPISP took over; the
    // blocks stay in the run state as every other step keeps them.
    EXPECT_EQ((std::vector<int>{0x0110, 0x0220}), ErasedBlocks(Calls(0x0C)));
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x02, 0x10, 0x20}),
              std::vector<uint8_t>(Job().SystemBlockAddr, Job().SystemBlockAddr + 4));
    const auto pieces = Calls(0x11);
    ASSERT_EQ(4u, pieces.size());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(0xF1, pieces[i].block[0]);
        EXPECT_EQ(i, pieces[i].block[2]);
        EXPECT_EQ(65536u, pieces[i].length);
    }
    const auto restore = Calls(0x6B);
    ASSERT_EQ(1u, restore.size());
    EXPECT_GE(restore[0].timeoutSeconds, 3000u);  // the long time-out of this call
    EXPECT_EQ(0, g_LongVendorWrite);
    int byte19 = -1;
    std::vector<uint8_t> expected(262144, 0);
    expected[0] = 0x31;
    expected[0x4005] = 0x80;
    expected[0x7FFF] = 0x01;
    EXPECT_EQ(expected, Drive(1)->LegacyRestoredTable(&byte19));
    EXPECT_EQ(0x5A, byte19);
}

TEST_F(LegacyRestoreBadTest, Failures) {
    const struct {
        const char* keys;
        int code, sub, item;
        const char* status;
    } cases[] = {
        {"LEGACYRESTOREFAIL=1\n", 0x39, 7, 0, "Check Restore bad Result"},
        {"LEGACYFAILSUB=0C 1 10\n", 0x39, 3, 0, "Restore bad Start"},
        {"LEGACYFAILSUB=11 2 10\n", 0x39, 5, 0, "Download MPISP"},
        {"LEGACYFAILSUB=6B 1 10\n", 0x39, 6, 0, "Restore bad Fail"},
        // A table area larger than the 256 KiB table: refused before it is read.
        {"LEGACYTABLE=0 100\n", 0x7F, 5, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        LoadRestore(c.keys);
        EXPECT_EQ(0, LegacyRestoreBadJob(engine_.get()));
        EXPECT_EQ(c.code, Job().ErrorCode);
        EXPECT_EQ(c.sub, Job().SubErrorCode);
        EXPECT_EQ(c.item, Job().ItemCode);
        EXPECT_STREQ(c.status, Job().StatusText);
    }
    LoadRestore("LEGACYTABLE=0 100\n");
    EXPECT_EQ(0, LegacyRestoreBadJob(engine_.get()));
    EXPECT_TRUE(Calls(0x33).empty());

    // The MPISP download's own result is not checked: without an image the pieces fail.
    LoadRestore("");
    Job().MPISPImage = nullptr;
    Job().MPISPImageSize = 0;
    EXPECT_EQ(0, LegacyRestoreBadJob(engine_.get()));
    EXPECT_EQ(0x39, Job().ErrorCode);
    EXPECT_EQ(5, Job().SubErrorCode);
    EXPECT_EQ(1u, Calls(0x11).size());
}

TEST_F(LegacyRestoreBadTest, BoardBusyTimerIsOffAgainAfterAFailedRestore) {
    LoadRestore("LEGACYRESTOREFAIL=1\n", "BOARD");
    g_AttachKind = ATTACH_TESTER_BOARD;
    EXPECT_EQ(0, LegacyRestoreBadJob(engine_.get()));
    EXPECT_EQ(7, Job().SubErrorCode);
    EXPECT_FALSE(Drive(1)->BoardBusyTimer());
}

TEST_F(LegacyRestoreBadTest, InfoBlockTagAndSystemBlockErase) {
    LoadRestore("");
    Job().ItemCode = 5;
    EXPECT_EQ(1, LegacyCheckInfoBlock(engine_.get()));
    EXPECT_EQ(0, Job().ItemCode);

    Load("STAGE=ISP\n");
    EXPECT_EQ(0, LegacyCheckInfoBlock(engine_.get()));
    EXPECT_EQ(0xB3, Job().ItemCode);
    EXPECT_STREQ("Info block not exist!", Job().FailDetailText);

    // No system block named: nothing is erased, and that is a success.
    std::memset(Job().SystemBlockAddr, 0, 4);
    EXPECT_EQ(1, LegacyEraseInfoBlocks(engine_.get()));
    EXPECT_TRUE(Calls(0x0C).empty());
    Job().SystemBlockAddr[3] = 0x03;
    EXPECT_EQ(1, LegacyEraseInfoBlocks(engine_.get()));
    EXPECT_EQ((std::vector<int>{0x0003}), ErasedBlocks(Calls(0x0C)));

    // After a device initial the erase hits the blocks the drive named, high bytes and all.
    Load("STAGE=ISP\nLEGACYISPBLOCKS=0110 0220\n");
    ASSERT_EQ(1, engine_->DeviceInitial());
    EXPECT_EQ(1, LegacyEraseInfoBlocks(engine_.get()));
    EXPECT_EQ((std::vector<int>{0x0110, 0x0220}), ErasedBlocks(Calls(0x0C)));
}

TEST_F(LegacyRestoreBadTest, NewBadCheckLimits) {
    // Total 30, initial 25: 5 new. Run-time table: row 0 holds 4 marks of plane mask 03h in
    // column 0 (bytes 0 and 32) and 2 of mask 30h in column 1.
    const char* kTable = "LEGACYRUNTIMEBAD=0/33 20/03\n";
    const struct {
        const char* keys;
        int newCheck, newLimit, initialCheck, initialLimit, cellCheck, cellLimit;
        int result, code;
    } cases[] = {
        {"", 1, 5, 0, 0, 0, 0, 1, 0xDE},
        {"", 1, 4, 0, 0, 0, 0, 0, 0xDE},
        {"", 0, 0, 1, 25, 0, 0, 1, 0xDE},
        {"", 0, 0, 1, 24, 0, 0, 0, 0xDF},
        {kTable, 0, 0, 0, 0, 1, 4, 1, 0xDE},
        {kTable, 0, 0, 0, 0, 1, 3, 0, 0xDF},
        {kTable, 0, 0, 0, 0, 0, 0, 1, 0xDE},                  // every switch off
        {"LEGACYTABLE=14 10\n", 1, 5, 1, 25, 1, 0, 1, 0xDE},  // last below first: no table
        {"LEGACYTABLE=0 100\n", 0, 0, 0, 0, 0, 0, 0, 0xDE},   // larger than the table
        {"LEGACYINFOBLOCK=0\n", 0, 0, 0, 0, 0, 0, 0, 0xDE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + std::to_string(c.newLimit) + "/" +
                     std::to_string(c.initialLimit) + "/" + std::to_string(c.cellLimit));
        Load(std::string(c.keys) + "STAGE=ISP\nRDT=PASS\nBADBLOCKS=30\nLEGACYINITIALBAD=25\n");
        TY6395Job& j = Job();
        j.DoNewBadCheck = c.newCheck;
        j.NewBadLimit = c.newLimit;
        j.DoInitialBadCheck = c.initialCheck;
        j.InitialBadLimit = c.initialLimit;
        j.DoRunTimeBadCellCheck = c.cellCheck;
        j.RunTimeBadCellLimit = c.cellLimit;
        EXPECT_EQ(c.result, LegacyCheckNewBad(engine_.get()));
        EXPECT_EQ(c.code, j.ErrorCode);
    }
    // The run-time half of pages 10..13: pages 12 and 13, 32 sectors each plus one.
    Load("STAGE=ISP\nRDT=PASS\n");
    EXPECT_EQ(1, LegacyCheckNewBad(engine_.get()));
    const auto reads = Calls(0x33);
    ASSERT_EQ(2u, reads.size());
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(12 + k, reads[k].block[10]);
        EXPECT_EQ(33, reads[k].block[11]);
        EXPECT_EQ(0x11, reads[k].block[8]);
    }
}

TEST_F(LegacyRestoreBadTest, InformationPageAndSectorReaders) {
    Load("LEGACYBLOCK0TAG=1\nSERIAL=AB12CD\nLEGACYBLOCK0TEXT=RUNTIME TABLE V1\nRDT=PASS\n");
    int counts[8][8][4];
    for (auto& a : counts)
        for (auto& b : a)
            for (int& v : b) v = -1;
    uint8_t page[512] = {};
    std::strcpy(Job().SerialNumber, "OLDSERIALNUMBER12345");
    ASSERT_EQ(1, LegacyReadInfoBlockBadCounts(engine_.get(), counts, page));
    EXPECT_EQ(0, std::memcmp(page, "TY6395PARA", 10));
    EXPECT_EQ(1, counts[0][0][0]);
    EXPECT_EQ(2, counts[0][0][1]);
    EXPECT_EQ(5, counts[0][1][0]);
    EXPECT_EQ(128, counts[7][3][3]);
    EXPECT_EQ(-1, counts[0][4][0]);  // j 4..7 are left as they were
    EXPECT_STREQ("RUNTIME TABLE V1", reinterpret_cast<const char*>(Job().InfoBlockText));
    EXPECT_STREQ("AB12CD              ", Job().SerialNumber);

    Drive(1)->ClearCommands();
    page[134] = 0x0F;
    std::vector<uint8_t> out(4096);
    EXPECT_EQ(1, LegacyReadTablePage(engine_.get(), page, out.data(), 3));
    EXPECT_EQ(1, LegacyReadRDTResultSectors(engine_.get(), out.data(), 8));
    EXPECT_EQ(0, std::memcmp(out.data() + 12, "RDT", 3));
    EXPECT_EQ(1, LegacyReadLTSInfoSectors(engine_.get(), out.data(), 2));
    const auto calls = mptest::VendorCalls(*Drive(1));
    ASSERT_EQ(3u, calls.size());
    const std::vector<uint8_t> table = {0xF0, 0x33, 0, 0, 0, 0, 0, 0, 0x11, 0x00, 0x10, 3};
    EXPECT_EQ(table, std::vector<uint8_t>(calls[0].block.begin(), calls[0].block.begin() + 12));
    EXPECT_EQ(1536u, calls[0].length);
    EXPECT_EQ(0xBC, calls[1].block[1]);
    EXPECT_EQ(8, calls[1].block[11]);
    EXPECT_EQ(4096u, calls[1].length);
    EXPECT_EQ(0xBE, calls[2].block[1]);
    EXPECT_EQ(2, calls[2].block[11]);
    EXPECT_EQ(1024u, calls[2].length);
}

}  // namespace
