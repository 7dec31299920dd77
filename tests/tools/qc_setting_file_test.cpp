// QC setting files: the key tables of both dialects, the IDEMA capacities of the QC Test
// dialect, the save-name rule, and what the writer puts into a new and an existing file.
#include "tools/qc_setting_file.h"

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "support/station_fixture.h"

namespace {

class QcSettingFileTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        // The tests write straight into this folder, so it has to exist first.
        mp::MakeFolders(QcSettingFolder());
    }
};

QcConfigRecord SampleRecord() {
    QcConfigRecord r;
    snprintf(r.MODELNAME, sizeof r.MODELNAME, "%s", "TY SSD 128GB");
    // Two fixed characters and 18 "#" make 20, the full length of an ATA serial number.
    snprintf(r.SN, sizeof r.SN, "%s", "AA##################");
    snprintf(r.FWVERSION, sizeof r.FWVERSION, "%s", "V1.0");
    r.DISKSIZETYPE = 1;
    r.CAPACITY = 4000000000u;  // above INT_MAX: written and read as unsigned 32 bits
    r.BADBLOCK = 120;
    r.SATASPEED = 2;
    r.NCQ = 1;
    r.DRAMSIZE = -1;  // a combo without a selection
    return r;
}

// Uses EXPECT throughout, so one run reports every field that differs.
void ExpectSame(const QcConfigRecord& a, const QcConfigRecord& b) {
    EXPECT_STREQ(a.MODELNAME, b.MODELNAME);
    EXPECT_STREQ(a.SN, b.SN);
    EXPECT_STREQ(a.FWVERSION, b.FWVERSION);
    EXPECT_EQ(a.DISKSIZETYPE, b.DISKSIZETYPE);
    EXPECT_EQ(a.CAPACITY, b.CAPACITY);
    EXPECT_EQ(a.BADBLOCK, b.BADBLOCK);
    EXPECT_EQ(a.SATASPEED, b.SATASPEED);
    EXPECT_EQ(a.NCQ, b.NCQ);
    EXPECT_EQ(a.DRAMSIZE, b.DRAMSIZE);
}

}  // namespace

TEST(QcSettingFileKeys, ItemsOfBothDialects) {
    struct Case {
        QcCheck check;
        int test, tool;
    } cases[] = {
        {QcCheck::kModelName, 1, 1}, {QcCheck::kSerialNumber, 2, 2}, {QcCheck::kFwVersion, 3, 3},
        {QcCheck::kBadBlock, 4, 4},  {QcCheck::kSataSpeed, 5, 5},    {QcCheck::kCapacity, 6, 6},
        {QcCheck::kNcq, 7, 9},       {QcCheck::kDramSize, 8, 7},     {QcCheck::kFlashMode, 0, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.test, QcItemOf(QcDialect::kQcTest, c.check)) << static_cast<int>(c.check);
        EXPECT_EQ(c.tool, QcItemOf(QcDialect::kQcTool, c.check)) << static_cast<int>(c.check);
    }
}

TEST(QcSettingFileIdema, EveryEntryFollowsTheRule) {
    for (int i = 0; i < kIdemaCapacityCount; ++i) {
        const IdemaCapacity& e = IdemaCapacityTable[i];
        // Indexes start at 1 and follow the table position; the lookups below depend on it.
        ASSERT_EQ(i + 1, e.index);
        // Below 50 GB the difference is negative and wraps as unsigned, but the sum wraps back to
        // the right value. For 15 GB it is 97696368 - 35 * 1953504 = 29323728; for 128 GB it is
        // 97696368 + 78 * 1953504 = 250069680.
        const uint64_t rule = 97696368ull + 1953504ull * static_cast<uint64_t>(e.gigabytes - 50);
        EXPECT_EQ(rule, IdemaCapacitySectors(e.index)) << e.index;
        EXPECT_EQ("IDEMA-" + std::to_string(e.gigabytes) + "GB", IdemaCapacityName(e.index));
    }
    EXPECT_EQ(250069680u, IdemaCapacitySectors(1));  // 128 GB
    EXPECT_EQ(29323728u, IdemaCapacitySectors(29));  // 15 GB lies below the rule's 50 GB base
    // The two lookups treat a bad index differently: the sector count is 0, but the name falls
    // back to a real entry's name.
    for (int outside : {-1, 0, 32}) {
        EXPECT_EQ(0u, IdemaCapacitySectors(outside));
        EXPECT_EQ("IDEMA-16GB", IdemaCapacityName(outside));
    }
}

TEST(QcSettingFileSaveName, CutAtTheLastDotAndRefuseWhatIsNoFileName) {
    struct Case {
        const char* chosen;
        int ok;
        const char* target;
        const char* title;
    } cases[] = {
        {"/st/QC/setting.new.ini", 1, "/st/QC/setting.new.ini", "setting.new"},
        {"/st/QC/abc", 1, "/st/QC/abc.ini", "abc"},
        {"/st/QC/abc.txt", 1, "/st/QC/abc.ini", "abc"},
        {"/st/QC/a.b/c.ini", 1, "/st/QC/a.b/c.ini", "c"},
        {"plain.ini", 1, "plain.ini", "plain"},
        {"/st/QC/.ini", 0, "", ""},
        {"/st/QC/", 0, "", ""},
        {"/st/QC/..", 0, "", ""},
        {"/st/QC/bad\nname.ini", 0, "", ""},
        {"", 0, "", ""},
    };
    for (const Case& c : cases) {
        std::string target, title;
        EXPECT_EQ(c.ok, QcSaveTarget(c.chosen, &target, &title)) << c.chosen;
        // A refused name must leave both outputs empty, not half filled.
        EXPECT_EQ(c.target, target) << c.chosen;
        EXPECT_EQ(c.title, title) << c.chosen;
    }
}

TEST_F(QcSettingFileTest, NewFileHoldsTheKeysInOrder) {
    const int items[kQcTestItems] = {1, 1, 0, 1, 1, 1, 0, 1};
    const std::string path = QcSettingFilePath("golden");
    ASSERT_EQ(1, WriteQcTestSettings(path, items, SampleRecord()));
    std::string golden;
    ASSERT_EQ(mp::ReadResult::kOk,
              mp::ReadFileText(mptest::SourceFolder() + "/tests/tools/golden/qc_test_setting.ini",
                               &golden, 1 << 16));
    // Compares the whole text, so key order, spacing and line ends all count.
    EXPECT_EQ(golden, Read("QC/golden.ini"));
}

TEST_F(QcSettingFileTest, WrittenRecordReadsBackTheSame) {
    const int items[kQcTestItems] = {0, 1, 0, 1, 0, 1, 0, 1};
    const std::string path = QcSettingFilePath("round");
    ASSERT_EQ(1, WriteQcTestSettings(path, items, SampleRecord()));
    // Left unset on purpose of the check: the reader has to fill every item, those that are 0 as
    // well.
    int back[kQcTestItems];
    QcConfigRecord record;
    ASSERT_EQ(1, ReadQcTestSettings(path, back, &record));
    for (int i = 0; i < kQcTestItems; ++i) EXPECT_EQ(items[i], back[i]) << i;
    ExpectSame(SampleRecord(), record);
}

TEST_F(QcSettingFileTest, SavingOverAFileKeepsItsCommentsAndForeignKeys) {
    Put("QC/old.ini",
        "; line 3 product\r\n[QCCHECK]\r\nITEM1=0\r\nITEM9=1\r\n[QCCONFIG]\r\nFLASHMODE=1\r\n"
        "MODELNAME=OLD\r\n[NOTES]\r\nOWNER=QA\r\n");
    const int items[kQcTestItems] = {1, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(1, WriteQcTestSettings(QcSettingFilePath("old"), items, SampleRecord()));
    const std::string text = Read("QC/old.ini");
    // Position 0 shows that the leading comment survived. ITEM1 is changed in place and ITEM9
    // still follows it directly, so keys that are new to the section must come after the existing
    // ones.
    EXPECT_EQ(0u, text.find("; line 3 product\r\n[QCCHECK]\r\nITEM1=1\r\nITEM9=1\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("FLASHMODE=1\r\nMODELNAME=TY SSD 128GB\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("[NOTES]\r\nOWNER=QA\r\n")) << text;
}

TEST_F(QcSettingFileTest, MissingFileAndKeysReadAsZero) {
    // 257 is 256 + 1, so a one-byte field keeps 1. The 50-character name is cut to the 40 the
    // field can hold.
    Put("QC/part.ini", "[QCCONFIG]\r\nDISKSIZETYPE=257\r\nCAPACITY=-1\r\nMODELNAME=" +
                           std::string(50, 'M') + "\r\n");
    // The nines and the "stale" serial would show through if the reader skipped missing keys
    // instead of clearing them.
    int items[kQcTestItems] = {9, 9, 9, 9, 9, 9, 9, 9};
    QcConfigRecord record;
    snprintf(record.SN, sizeof record.SN, "%s", "stale");
    EXPECT_EQ(1, ReadQcTestSettings(QcSettingFilePath("part"), items, &record));
    EXPECT_EQ(1, record.DISKSIZETYPE);        // the low byte
    EXPECT_EQ(0xFFFFFFFFu, record.CAPACITY);  // 32 bits, high half 0
    EXPECT_EQ(std::string(40, 'M'), record.MODELNAME);
    EXPECT_STREQ("", record.SN);
    for (int item : items) EXPECT_EQ(0, item);

    // The result is 0 for a missing file, yet the outputs are still reset, so old settings cannot
    // remain in use.
    EXPECT_EQ(0, ReadQcTestSettings(QcSettingFilePath("absent"), items, &record));
    ExpectSame(QcConfigRecord{}, record);
}
