// The disk-size and AES-pin checks against the simulated older controller in ROM code (its
// capacity from the bench, its IDENTIFY page from the bench's words).
#include "legacy/legacy_disk_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/run_globals.h"
#include "legacy/legacy_device_test.h"
#include "platform/ui_bridge.h"

namespace {

class LegacyDiskChecksTest : public legacytest::LegacyDeviceTest {
protected:
    // F0h CCh command blocks that reached the drive.
    int StrapReads() {
        int n = 0;
        for (const auto& c : Drive(1)->Commands())
            if (c.cdb.size() >= 1 && c.cdb[0] == 0x2A && c.data.size() >= 12 && c.data[0] == 0xF0 &&
                c.data[1] == 0xCC)
                n += c.data[2] == 0xC1 && c.data[11] == 1 ? 1 : 1000;
        return n;
    }
};

TEST_F(LegacyDiskChecksTest, DiskSizeAgainstTheCapacityTables) {
    const struct {
        const char* keys;
        int userSet, user, idema, index;
        int sub;  // -1: passes
    } cases[] = {
        // Without 48-bit addressing only words 60..61 count (capped at 0FFFFFFFh here).
        {"CAPACITY=300000000\nIDWORDS=83:4000\n", 0, 0, 0, 0, 3},
        {"CAPACITY=300000000\n", 0, 0, 0, 0, -1},
        {"CAPACITY=200000000\nIDWORDS=83:4000\n", 0, 0, 0, 0, -1},
        // IDEMA index 1 is 61,500,000 sectors, not the IDEMA count of a 32 GB drive.
        {"CAPACITY=61500000\n", 0, 0, 1, 1, -1},
        {"CAPACITY=62533296\n", 0, 0, 1, 1, 4},
        {"CAPACITY=250069680\n", 0, 0, 1, 7, -1},
        {"CAPACITY=250069680\n", 0, 0, 1, 16, 4},
        // Nominal entries 0 and 13 stand for the controller's capacity; 14 names none.
        {"CAPACITY=12345678\n", 0, 0, 0, 13, -1},
        {"CAPACITY=15465744\n", 0, 0, 0, 5, -1},
        {"CAPACITY=15465745\n", 0, 0, 0, 5, 4},
        {"CAPACITY=1048576\n", 0, 0, 0, 14, 4},
        {"CAPACITY=1048576\n", 0, 0, 0, -1, 4},
        // A set user capacity wins over the tables.
        {"CAPACITY=1048576\n", 1, 1048576, 1, 1, -1},
        {"CAPACITY=1048576\n", 1, 1048575, 0, 0, 4},
        // The controller and the IDENTIFY page disagree.
        {"CAPACITY=1048576\nIDCAPACITY=1048000\n", 0, 0, 0, 0, 3},
        // Reads that fail.
        {"LEGACYFAILSUB=3F 1 10\n", 0, 0, 0, 0, 2},
        {"LEGACYFAILSUB=20 1 100\n", 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " index " + std::to_string(c.index));
        Load(c.keys);
        Job().UserCapacitySet = c.userSet;
        Job().UserCapacity = c.user;
        Job().CapacityIDEMA = c.idema;
        Job().CapacityIndex = c.index;
        EXPECT_EQ(c.sub < 0 ? 1 : 0, engine_->VerifyDiskSize());
        EXPECT_EQ(0x60, Job().ErrorCode);
        EXPECT_EQ(c.sub < 0 ? 0 : c.sub, Job().SubErrorCode);
        EXPECT_STREQ("Verify Disk Size", Job().StatusText);
    }
    EXPECT_EQ(0xB0, Job().ItemCode);  // the failed reply read leaves its item
}

TEST_F(LegacyDiskChecksTest, SerialCellShownWithTheCheck) {
    Load();
    mp::RecordingPortListSink list;
    Job().PortList = &list;
    Job().RowIndex = 2;
    strcpy(Job().SerialNumber, "SN0001");
    const int saved = g_ListColumnIndex[COL_SERIAL];
    g_ListColumnIndex[COL_SERIAL] = 4;
    EXPECT_EQ(1, engine_->VerifyDiskSize());
    g_ListColumnIndex[COL_SERIAL] = saved;
    EXPECT_EQ("SN0001", list.CellAt(2, 4).text);
}

TEST_F(LegacyDiskChecksTest, AesPinByTheCidFileAndTheStraps) {
    const struct {
        const char* cid;
        const char* keys;
        int result, errorCode, reads;
    } cases[] = {
        {"[CID]\nAES=0\n", "LEGACYSTRAPS=00\n", 1, 0x60, 0},
        {"", "LEGACYSTRAPS=00\n", 1, 0x60, 0},  // no CID file: AES off
        {"[CID]\nAES=1\n", "LEGACYSTRAPS=02\n", 1, 0x91, 1},
        {"[CID]\nAES=1\n", "LEGACYSTRAPS=FE\n", 1, 0x91, 1},
        {"[CID]\nAES=1\n", "LEGACYSTRAPS=01\n", 0, 0x91, 1},
        {"[CID]\nAES=1\n", "LEGACYSTRAPS=02\nLEGACYFAILSUB=CC 1 10\n", 0, 0x91, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cid) + c.keys);
        std::filesystem::remove(Home() + "/CID/AESCHK.ini");
        if (*c.cid) Put("CID/AESCHK.ini", c.cid);
        Load(c.keys);
        strcpy(Job().ConfigName, "AESCHK");
        Job().ErrorCode = 0x60;
        Drive(1)->ClearCommands();
        EXPECT_EQ(c.result, engine_->CheckAESPin());
        EXPECT_EQ(c.errorCode, Job().ErrorCode);
        EXPECT_EQ(c.reads, StrapReads());
    }
}

}  // namespace
