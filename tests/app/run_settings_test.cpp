/*
 * Reads station .ini files into the setting blocks of a run and checks the resulting values,
 * including what missing keys, switched-off features and unreadable files leave behind.
 * ReadRunSettings fills a whole RunSettingBlocks; the QC, CID, pattern and serial readers are also
 * called directly with their own destinations. Global switches decide which keys take effect, so a
 * test sets them before it reads. The input is either a copied sample station or a short text with
 * just the keys the case needs.
 */
#include "app/run_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/config_file.h"
#include "device/switch_block.h"
#include "support/station_fixture.h"

namespace {

class RunSettingsTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        CopySampleStation();
    }
    // The switches are globals and outlive the fixture, so they are reset here as well, or a test
    // of another fixture could start with them on.
    void TearDown() override {
        ResetSwitchBlock();
        StationTest::TearDown();
    }
    std::string Config(const std::string& name) { return Home() + "/Config/" + name + ".ini"; }
    // The 8 bytes at offset 8 of a firmware piece of the sample station.
    std::string PieceVersion(const std::string& piece) {
        // The expected version is taken from the piece itself, so the tests hold no copy of it. A
        // piece shorter than 8 bytes would make substr throw.
        return Read("Firmware/4810/OriginalFW/" + piece).substr(8, 8);
    }
    // For fixed-width fields that may be full and then have no terminating zero: "SB4810A1" takes
    // all 8 bytes of its field. strnlen stops at the field's size where strlen would run on.
    static std::string Text(const char* field, size_t size) {
        return std::string(field, strnlen(field, size));
    }
};

TEST_F(RunSettingsTest, SecureSampleConfiguration) {
    // Without this switch the SATA values checked further down would read as 0, whatever the file
    // says.
    g_ShowSataSignalAdjustment = 1;
    RunSettingBlocks b;
    ReadRunSettings(Config("SSD512_M2_Secure"), &b);
    EXPECT_EQ(b.run.timeout, 900);
    EXPECT_STREQ(b.run.model, "M.2 SATA SSD 512GB");
    EXPECT_EQ(b.run.pretestOption, 2);
    EXPECT_EQ(b.run.copyCompare, 0);
    EXPECT_EQ(b.copyCompare.patternCount, 0);  // copy compare off: not read
    EXPECT_EQ(b.run.qc, 1);
    EXPECT_EQ(b.run.qcReadOk, 1);
    const uint8_t id[6] = {0xAD, 0xDE, 0x14, 0xA7, 0x42, 0x4A};
    EXPECT_EQ(0, memcmp(b.flashId, id, 6));
    EXPECT_EQ(b.run.adjustChannelCe, 1);
    EXPECT_EQ(b.run.restrictCe[3], 3);
    EXPECT_EQ(b.run.wwn16, 0);
    EXPECT_EQ(b.run.aes, 1);
    EXPECT_EQ(b.run.tcg, 1);
    EXPECT_STREQ(b.run.psid, "TESTPSID0000000000000000000000AB");
    EXPECT_STREQ(b.run.msid, "TESTMSID0000000000000000000000CD");

    EXPECT_EQ(Text(b.qc.modelString, 40), "M.2 SATA SSD 512GB");
    EXPECT_EQ(Text(b.qc.vendorSpecific, 62), "SECURE SSD");
    EXPECT_EQ(Text(b.qc.firmwareVersion, 8), "SB4810A1");
    EXPECT_EQ(std::string(b.qc.ispVersion, 8), PieceVersion("ISP4810.bin"));  // key missing
    EXPECT_EQ(b.qc.checkCID, 1);
    EXPECT_EQ(b.qc.formFactor, 2);
    EXPECT_EQ(b.qc.snLength, 12);
    EXPECT_EQ(b.qc.diskSize, 9);

    EXPECT_EQ(b.qc.cid.programFailHandle, 1);
    EXPECT_EQ(b.qc.cid.opalite, 1);
    EXPECT_EQ(b.qc.cid.peakTemp, 0);  // neither SetPeakTemp nor MaxTemp54
    EXPECT_EQ(b.qc.cid.adjustTemperature, -5);
    EXPECT_EQ(b.qc.cid.earlyRetirePe, 3000);
    EXPECT_EQ(b.qc.cid.thermalStage[0], 80);
    EXPECT_EQ(b.qc.cid.sataTxPreEmphasis[2], 30);
    EXPECT_EQ(b.qc.cid.sataTxAmplitude[2], 100);
    EXPECT_EQ(b.qc.cid.sataRxEqualizer, 3);
    // Compared over the full 16 characters without looking for a terminating zero; the PSID below
    // is compared the same way over 32.
    EXPECT_EQ(std::string(b.qc.cid.wwnText, 16), "5000C50012345678");
    EXPECT_EQ(std::string(b.qc.cid.psid, 32), "TESTPSID0000000000000000000000AB");

    // The values are listed in the order the struct declares its fields, and memcmp compares the
    // whole struct at once, so a new or moved field has to be reflected here.
    const DramCheckSettings dram{1, 6, 6, 1, 0, 0, 1};
    EXPECT_EQ(0, memcmp(&b.qc.dram, &dram, sizeof dram));
}

// The counterpart of the secure sample: here QC is off and copy compare is on, so the copy compare
// block is filled this time.
TEST_F(RunSettingsTest, PlainSampleConfigurationReadsCopyCompareAndNoQc) {
    RunSettingBlocks b;
    ReadRunSettings(Config("SSD256_25inch"), &b);
    EXPECT_EQ(b.run.timeout, 600);
    EXPECT_EQ(b.run.qc, 0);
    EXPECT_EQ(b.run.wwn16, 0);
    EXPECT_EQ(b.copyCompare.type, 1);  // span in units of 10 MB
    EXPECT_EQ(b.copyCompare.percentage, 10);
    EXPECT_EQ(b.copyCompare.percentageMb, 1);
    EXPECT_EQ(b.copyCompare.lbaCount, 128);
    EXPECT_STREQ(b.copyCompare.patternOrder, "012");
    const uint8_t id[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};
    EXPECT_EQ(0, memcmp(b.flashId, id, 6));

    SerialRuleSettings s;
    ReadSerialSettings(Config("SSD256_25inch"), &s);
    EXPECT_STREQ(s.first, "AA000000000000000001");
    EXPECT_EQ(s.length, 20);
    EXPECT_STREQ(s.mask, "AA##################");
}

// A configuration without [TEST] CHECKRDT: the run and the Parameter page read the same 0, so a
// blank drive is not sent to an RDT check its box never asked for.
TEST_F(RunSettingsTest, CheckRdtMissingReadsAsTheParameterPageShowsIt) {
    const std::string path = Put("Config/NoRdt.ini", "[TEST]\r\nTIMEOUT=600\r\n[CID]\r\nAES=0\r\n");
    // The same file goes through both readers, the run's and the Parameter page's, and their
    // results are compared with each other as well as with 0.
    RunSettingBlocks b;
    ReadRunSettings(path, &b);
    ConfigValues v = DefaultConfigValues();
    LoadConfigValues(path, ConfigSwitches{}, kMaxSerialLength, &v);
    EXPECT_EQ(0, v.CHECKRDT);
    EXPECT_EQ(v.CHECKRDT, b.run.checkRdt);
}

// A QC station's QC compares the CID options and DRAM settings whatever [QC] says: what it
// compares them with is read from a configuration without a [QC] section too.
TEST_F(RunSettingsTest, QcStationReadsTheCidAndDramGroupsWithoutQcSection) {
    for (int station : {0, 1}) {
        g_BeQCTool = station;
        QcSettings qc;
        // The CID and DRAM destinations are passed separately, even though here they are members
        // of the same QcSettings. The object is new in each round, so values read for one kind of
        // station can't carry over to the other.
        ASSERT_EQ(1, ReadQcSettings(Config("SSD256_25inch"), &qc, &qc.cid, &qc.dram));
        EXPECT_EQ(0, qc.checkCID);
        // On a normal station the groups stay 0; on a QC station the same file yields 1 here, DRAM
        // size 5 and vendor 3. checkCID is 0 in both rounds, so it isn't what triggers the read.
        EXPECT_EQ(station, qc.cid.earlyMoveRetire) << station;
        EXPECT_EQ(station ? 5 : 0, qc.dram.dramSize) << station;
        EXPECT_EQ(station ? 3 : 0, qc.dram.dramVendor) << station;
    }
}

TEST_F(RunSettingsTest, CopyComparePatternsStopAtFirstGapAndKeepTheRest) {
    const std::string cfg = Put("Config/p.ini", "[CopyCmpPattern]\r\n0=0-255\r\n1=5A\r\n3=77\r\n");
    CopyCompareSettings cc;
    // Marks each entry with a value the file doesn't contain, so an untouched entry can be told
    // from one read as 0.
    for (int& p : cc.patterns) p = -1;
    ReadCopyComparePatterns(cfg, &cc);
    // The range "0-255" is stored as 256, just above the single byte values, which are read as
    // hex: "5A" gives 90. Key 2 is missing, so reading ends there and the 77 under key 3 is never
    // taken.
    EXPECT_EQ(cc.patterns[0], 256);
    EXPECT_EQ(cc.patterns[1], 0x5A);
    EXPECT_EQ(cc.patterns[2], -1);
    EXPECT_EQ(cc.patterns[3], -1);
    EXPECT_EQ(cc.patternCount, 2);

    Put("Config/p.ini", "[CopyCmpPattern]\r\n0=Customize1\r\n1=Customize3\r\n");
    ReadCopyComparePatterns(cfg, &cc);
    // CustomizeN is stored as 256 + N, which keeps it apart from both the byte values and the
    // range.
    EXPECT_EQ(cc.patterns[0], 257);
    EXPECT_EQ(cc.patterns[1], 259);
}

TEST_F(RunSettingsTest, CidFieldsFollowTheirConditions) {
    const std::string cfg =
        Put("Config/c.ini",
            "[CID]\r\nMaxTemp54=1\r\nAES=1\r\nTCG=0\r\nIEEE1667=1\r\nOpalite=1\r\n"
            "PSID=ABC\r\nSataTxPreEmphasisGen1=30\r\nSataRxEqualizer=4\r\n");
    CidCheckSettings c;
    ReadCidCheckSettings(cfg, &c);
    EXPECT_EQ(c.peakTemp, 1);
    EXPECT_EQ(c.aes, 1);
    EXPECT_EQ(c.tcg, 0);
    // The file turns on IEEE1667 and Opalite and gives a PSID, but with TCG=0 all three read as
    // off or empty.
    EXPECT_EQ(c.ieee1667, 0);
    EXPECT_EQ(c.opalite, 0);
    EXPECT_EQ(c.psid[0], 0);
    EXPECT_EQ(c.sataTxPreEmphasis[0], 0);  // ShowSataSignalAdjustment off
    EXPECT_EQ(c.sataRxEqualizer, 0);
    EXPECT_EQ(c.readRetryIteration, 1);
    EXPECT_EQ(c.thermalStage[2], 120);  // the key table's default, within 20..120
    EXPECT_EQ(c.outputDriveStrength, 0);  // ShowOutputDriveStrength off

    g_ShowSataSignalAdjustment = 1;
    g_ShowOutputDriveStrength = 1;
    // The same file is read again into the same struct, now with both switches on. The 30 and the
    // 4 come from the file; 21, 96 and 255 are defaults for keys it doesn't have.
    ReadCidCheckSettings(cfg, &c);
    EXPECT_EQ(c.sataTxPreEmphasis[0], 30);
    EXPECT_EQ(c.sataTxPreEmphasis[1], 21);
    EXPECT_EQ(c.sataTxAmplitude[2], 96);
    EXPECT_EQ(c.sataRxEqualizer, 4);
    EXPECT_EQ(c.outputDriveStrength, 255);
}

TEST_F(RunSettingsTest, EmptyVersionsComeFromTheIspPieceOfTheConfiguredKind) {
    const std::string cfg = Put("Config/v.ini", "[TEST]\r\nISP_TYPE=1\r\nISPVersion=V1\r\n");
    QcSettings qc;
    CidCheckSettings cid{};
    DramCheckSettings dram{};
    ASSERT_EQ(ReadQcSettings(cfg, &qc, &cid, &dram), 1);
    // ISP_TYPE=1 selects the self-test piece. Only the firmware version is missing and taken from
    // it; the ISP version is given and stays V1.
    EXPECT_EQ(std::string(qc.firmwareVersion, 8), PieceVersion("ISP_SelfTest.bin"));
    EXPECT_EQ(Text(qc.ispVersion, 8), "V1");
    EXPECT_EQ(Text(qc.modelString, 40), "SSD DISK");
    EXPECT_EQ(qc.snLength, 10);

    // Kind 0 falls back to ISP7300.bin and reports when neither piece can be read.
    std::remove((Home() + "/Firmware/4810/OriginalFW/ISP4810.bin").c_str());
    // Filled beforehand to show that a failed read returns 0 and leaves the caller's buffer as it
    // was. The two attempted pieces together raise one message.
    char version[8] = {'k', 'e', 'p', 't', 0, 0, 0, 0};
    EXPECT_EQ(ReadIspPieceVersion(0, version), 0);
    EXPECT_STREQ(version, "kept");
    EXPECT_EQ(messages_.Entries().size(), 1u);
}

TEST_F(RunSettingsTest, UnreadableIdTableStopsTheQcReadAndTheRestOfTheRunSettings) {
    const std::string cfg = Put("Config/q.ini",
                                "[TEST]\r\nQC=1\r\nAdjustChannelCE=1\r\nFLASHDBINFO=2C 44\r\n"
                                "[QC]\r\nCheckIDTable=1\r\nCheckIDTableFilePath=" +
                                    Home() + "/missing.bin\r\n[CID]\r\nWWN16=0\r\n");
    RunSettingBlocks b;
    ReadRunSettings(cfg, &b);
    // The QC read comes before the later run settings, so its failure leaves those at their
    // starting values: AdjustChannelCE=1, FLASHDBINFO and WWN16=0 are all in the file, yet none of
    // them takes effect.
    EXPECT_EQ(b.run.qcReadOk, 0);
    EXPECT_EQ(b.run.adjustChannelCe, 0);
    EXPECT_EQ(b.run.wwn16, 1);
    EXPECT_EQ(b.flashId[0], 0);

    // At 600 bytes the file is longer than the 512 checked here, and index 511 shows that the
    // table was filled that far. This configuration has no [TEST] QC key, and the table is read
    // all the same.
    Put("idt.bin", std::string(600, '\x11'));
    Put("Config/q.ini",
        "[QC]\r\nCheckIDTable=1\r\nCheckIDTableFilePath=" + Home() + "/idt.bin\r\n");
    ReadRunSettings(cfg, &b);
    EXPECT_EQ(b.run.qcReadOk, 1);
    EXPECT_EQ(b.qc.idTable[511], 0x11);
}

}  // namespace
