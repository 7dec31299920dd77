// The ECC error-bit dumps and the ECC summary against the simulated older controller.
#include "legacy/legacy_ecc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "legacy/legacy_device_test.h"
#include "legacy/legacy_golden.h"
#include "legacy/legacy_test_steps.h"
#include "sim/firmware_pieces.h"
#include "support/vendor_calls.h"

namespace {

class LegacyEccDumpTest : public legacytest::LegacyDeviceTest {
protected:
    // A drive with an RDT result; its IDENTIFY page names it SN01.
    void LoadEcc(const std::string& keys) {
        Load(keys + "RDT=PASS\nSERIAL=SN01\n");
        Put("RDT File/.keep", "");
    }
    // The pages of the ECC dump block read so far: (byte 10, page).
    std::vector<std::pair<int, int>> DumpReads() {
        std::vector<std::pair<int, int>> out;
        for (const auto& c : mptest::VendorCalls(*Drive(1)))
            if (c.block[0] == 0xF0 && c.block[1] == 0x0A && c.block[3] == 0x20) {
                EXPECT_EQ(0x11, c.block[8]);
                out.push_back({c.block[10], c.block[7] << 8 | c.block[4]});
            }
        return out;
    }
    std::string DumpFile(const char* kind, int channel, int ce) {
        return "RDT File/SN01                _" + std::string(kind) + "_CH" +
               std::to_string(channel) + "CE" + std::to_string(ce) + ".bin";
    }
    bool Exists(const std::string& relative) {
        return std::filesystem::exists(Home() + "/" + relative);
    }
};

TEST_F(LegacyEccDumpTest, OnePagePerDumpAndTheHistogramBehindIt) {
    // 100 blocks, 2 planes of 16 KiB: 24000 bytes out of one 32768-byte page.
    LoadEcc("LEGACYBLOCKS=100\nLEGACYSPP=32\nLEGACYPLANES=2\nLEGACYUNITS=1 1\n");
    EXPECT_EQ(1, LegacyDumpECCErrorBits(engine_.get()));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}), DumpReads());
    for (const auto& c : mptest::VendorCalls(*Drive(1))) {
        if (c.block[1] == 0x0A) {
            EXPECT_EQ(64, c.block[11]);
        }
    }
    legacytest::ExpectGolden("ecc_dump_32k.bin", Read(DumpFile("BKEccErrorBit", 0, 0)));
    legacytest::ExpectGolden("ecc_histogram_32k.bin", Read(DumpFile("EccErrorBitHISTOGRAM", 0, 0)));
}

TEST_F(LegacyEccDumpTest, DumpOverTwoPagesTakesTheRemainderOfTheSecond) {
    // 8 KiB pages: 16384 bytes a page, the dump ends 7616 bytes into page 1, histogram page 2.
    LoadEcc("LEGACYBLOCKS=100\nLEGACYSPP=16\nLEGACYPLANES=2\nLEGACYUNITS=1 2\n");
    EXPECT_EQ(1, LegacyDumpECCErrorBits(engine_.get()));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}),
              DumpReads());
    legacytest::ExpectGolden("ecc_dump_16k_ch1.bin", Read(DumpFile("BKEccErrorBit", 1, 0)));
}

TEST_F(LegacyEccDumpTest, ChannelsOuterCesInnerEachPairWrittenBeforeTheNextRead) {
    LoadEcc("LEGACYBLOCKS=4\nLEGACYUNITS=4 2\n");
    EXPECT_EQ(1, LegacyDumpECCErrorBits(engine_.get()));
    std::vector<std::pair<int, int>> expected;
    for (int c = 0; c < 2; ++c)
        for (int e = 0; e < 4; ++e) {
            expected.push_back({e * 8 + c, 0});
            expected.push_back({e * 8 + c, 1});
            EXPECT_EQ(960u, Read(DumpFile("BKEccErrorBit", c, e)).size());
            EXPECT_EQ(276u, Read(DumpFile("EccErrorBitHISTOGRAM", c, e)).size());
        }
    EXPECT_EQ(expected, DumpReads());

    // A file that cannot be written ends the dumps there: CH0CE2's error bits were read and
    // the pairs before it are on disk, nothing later was read.
    std::filesystem::remove_all(Home() + "/RDT File");
    LoadEcc("LEGACYBLOCKS=4\nLEGACYUNITS=4 2\n");
    std::filesystem::create_directories(Home() + "/" + DumpFile("BKEccErrorBit", 0, 2));
    Job().ErrorCode = 0x74;
    EXPECT_EQ(0, LegacyDumpECCErrorBits(engine_.get()));
    EXPECT_EQ(0x74, Job().ErrorCode);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {8, 0}, {8, 1}, {16, 0}}),
              DumpReads());
    EXPECT_TRUE(Exists(DumpFile("EccErrorBitHISTOGRAM", 0, 1)));
}

TEST_F(LegacyEccDumpTest, ResultBlockAndFileOutcomes) {
    const struct {
        const char* keys;
        bool folder;
        int result, code;
    } cases[] = {
        // 65536 s has both low bytes 0: a result all the same.
        {"RDTRUN=655360\n", true, 1, 0x74},
        {"RDTRUN=0\n", true, 0, 0x78},
        {"LEGACYRDTNOTAG=1\n", true, 0, 0x78},
        {"LEGACYFAILSUB=BC 1 10\n", true, 0, 0x7C},
        {"", false, 0, 0x74},
        // The serial read from the drive names no file outside the folder.
        {"SERIAL=../../x\n", true, 0, 0x74},
        // The IDENTIFY page cannot be read: ErrorCode stays as the RDT check left it.
        {"LEGACYFAILSUB=3F 1 10\n", true, 0, 0x74},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        std::filesystem::remove_all(Home() + "/RDT File");
        LoadEcc(std::string(c.keys) + "LEGACYBLOCKS=4\nLEGACYUNITS=1 1\n");
        if (!c.folder) std::filesystem::remove_all(Home() + "/RDT File");
        Job().ErrorCode = 0x74;
        EXPECT_EQ(c.result, LegacyDumpECCErrorBits(engine_.get()));
        EXPECT_EQ(c.code, Job().ErrorCode);
        EXPECT_EQ(c.result == 1, Exists(DumpFile("EccErrorBitHISTOGRAM", 0, 0)));
    }
    EXPECT_FALSE(std::filesystem::exists(Home() + "/x_BKEccErrorBit_CH0CE0.bin"));
}

TEST_F(LegacyEccDumpTest, MpRunDumpsAfterAPassedRdtCheck) {
    const struct {
        int checkOnly;
        bool folder;
        int stage, code, files;
    } cases[] = {
        {0, true, 0xF0, 0, 2},  // the run goes on and passes
        {1, true, 0xF0, 0, 0},  // the check-only mode dumps nothing
        {0, false, 0xB5, 0x74, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.checkOnly);
        std::filesystem::remove_all(Home() + "/Log file");
        std::filesystem::remove_all(Home() + "/RDT File");
        for (const char* d : {"RDT", "RDTINFO"}) Put(std::string("Log file/") + d + "/.keep", "");
        LoadEcc("STAGE=ISP\nLEGACYBLOCKS=6\nLEGACYUNITS=1 1\n");
        if (!c.folder) std::filesystem::remove_all(Home() + "/RDT File");
        std::strcpy(Job().SerialNumber, "SN01");
        std::vector<uint8_t> mpisp = mpsim::MakeLegacyMpispImage();
        TY6395Job& j = Job();
        j.MPISPImage = mpisp.data();
        j.MPISPImageSize = static_cast<int>(mpisp.size());
        j.DoCheckRDT = j.DoDumpECCErrorBits = j.SkipSNCheck = 1;
        j.RDTCheckMode = c.checkOnly;
        ASSERT_EQ(1, engine_->Begin());
        ASSERT_TRUE(legacytest::WaitDone(*engine_, 120)) << "the engine never set Done";
        EXPECT_EQ(c.stage, j.StageCode) << j.StatusText;
        if (c.code >= 0) {
            EXPECT_EQ(c.code, j.ErrorCode);
        }
        int files = 0;
        if (std::filesystem::exists(Home() + "/RDT File"))
            for (const auto& e : std::filesystem::directory_iterator(Home() + "/RDT File"))
                files += e.path().extension() == ".bin";
        EXPECT_EQ(c.files, files);
    }
}

TEST(LegacyEccGeometry, DecodesTheReply) {
    const struct {
        uint8_t byte43, byte47;
        int pagesPerBlock, pageKiB;
    } cases[] = {
        {0x10, 0x00, 128, 4},  {0x21, 0x00, 256, 4}, {0x42, 0x00, 192, 8}, {0x84, 0x00, 258, 16},
        {0x08, 0x80, 512, 32}, {0x00, 0x00, 64, 4},  {0x30, 0x80, 128, 4}, {0x0C, 0x00, 64, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte43);
        uint8_t reply[1024] = {};
        reply[43] = c.byte43;
        reply[47] = c.byte47;
        reply[11] = 0x1A;  // 3 + 1 channels, 2 + 1 CEs
        reply[45] = 0x60;  // 4 planes
        reply[16] = 0x01;
        reply[17] = 0x2C;
        const LegacyEccGeometry g = LegacyEccGeometryOf(reply);
        EXPECT_EQ(c.pagesPerBlock, g.pagesPerBlock);
        EXPECT_EQ(c.pageKiB, g.pageKiB);
        EXPECT_EQ(4, g.channels);
        EXPECT_EQ(3, g.ces);
        EXPECT_EQ(4, g.planes);
        EXPECT_EQ(300, g.blocks);
        EXPECT_EQ(300u * 4 * 120, g.dumpBytes());
    }
}

class LegacyEccSummaryTest : public LegacyEccDumpTest {
protected:
    // The summary file, whatever serial the drive's firmware shows.
    std::string Summary() {
        for (const auto& e : std::filesystem::directory_iterator(Home() + "/Log file")) {
            const std::string name = e.path().filename().string();
            const std::string tail = "_MaxEccErrorBit.txt";
            if (name.size() > tail.size() && name.substr(name.size() - tail.size()) == tail)
                return Read("Log file/" + name);
        }
        return "";
    }
    // Byte 8 and byte 11 of the page reads of one block.
    std::vector<std::pair<int, int>> BlockReads(int block) {
        std::vector<std::pair<int, int>> out;
        for (const auto& c : mptest::VendorCalls(*Drive(1)))
            if (c.block[1] == 0x0A && (c.block[2] << 8 | c.block[3]) == block)
                out.push_back({c.block[8], c.block[11]});
        return out;
    }
};

TEST_F(LegacyEccSummaryTest, HighestCountPerBlockAnd255ForAStatusByte28) {
    MakeOutputFolders();
    // Two channels, one CE, blocks 1 and 2 of 3 (64 pages of 8 KiB, 2 planes: 33 sectors).
    Load(
        "STAGE=ISP\nLEGACYBLOCKS=3\nLEGACYSTARTBLOCK=1\nLEGACYPPB=64\nLEGACYUNITS=1 2\n"
        "LEGACYECCSTATUS=0/0/1/0/3/5/0 0/0/1/63/9/2/0 0/0/2/3/0/0/1 0/0/2/4/77/0/0 "
        "1/0/2/0/0/200/0\n");
    EXPECT_EQ(1, LegacyParsingECCInfo(engine_.get()));
    EXPECT_EQ(0x16, Job().ErrorCode);
    legacytest::ExpectGolden("ecc_summary.txt", Summary());
    // Block 2 of channel 0 ends at the page whose byte 28 is set; channel 1 reads it whole.
    const auto reads = BlockReads(2);
    EXPECT_EQ(size_t(4 + 64), reads.size());
    EXPECT_EQ(std::make_pair(0x01, 33), reads.front());
}

TEST_F(LegacyEccSummaryTest, SplitReadsAndSecondReads) {
    const struct {
        const char* geometry;
        std::vector<std::pair<int, int>> firstPage;
        const char* secondStatus;  // a count carried by the second read only
    } cases[] = {
        {"LEGACYSPP=32\nLEGACYPLANES=4\n", {{0x01, 65}, {0x81, 65}}, "0/0/1/7/0/12/0/81"},
        {"LEGACYSPP=64\nLEGACYPLANES=2\n", {{0x01, 65}, {0x41, 65}}, "0/0/1/7/12/0/0/41"},
        {"LEGACYSPP=16\nLEGACYPLANES=8\n", {{0x01, 65}}, "0/0/1/7/12/0/0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.geometry);
        std::filesystem::remove_all(Home() + "/Log file");
        MakeOutputFolders();
        Load(std::string(c.geometry) + "STAGE=ISP\nLEGACYBLOCKS=2\nLEGACYSTARTBLOCK=1\n" +
             "LEGACYPPB=64\nLEGACYUNITS=1 1\nLEGACYECCSTATUS=" + c.secondStatus + "\n");
        EXPECT_EQ(1, LegacyParsingECCInfo(engine_.get()));
        const auto reads = BlockReads(1);
        ASSERT_EQ(64 * c.firstPage.size(), reads.size());
        const std::vector<std::pair<int, int>> first(reads.begin(),
                                                     reads.begin() + c.firstPage.size());
        EXPECT_EQ(c.firstPage, first);
        EXPECT_NE(std::string::npos,
                  Summary().find("CH : 0 ,CE : 0,Block : 0001 , Maximun ECC bit:12\r\n"));
    }
}

TEST_F(LegacyEccSummaryTest, FailuresKeepWhatWasWritten) {
    MakeOutputFolders();
    // The 70th page read (46h) fails: block 1 was summed up, block 2 was not.
    Load(
        "STAGE=ISP\nLEGACYBLOCKS=3\nLEGACYSTARTBLOCK=1\nLEGACYPPB=64\nLEGACYUNITS=1 1\n"
        "LEGACYECCSTATUS=\nLEGACYFAILSUB=0A 46 10\n");
    EXPECT_EQ(0, LegacyParsingECCInfo(engine_.get()));
    const std::string summary = Summary();
    EXPECT_NE(std::string::npos, summary.find("Block : 0001 , Maximun ECC bit:0\r\n"));
    EXPECT_EQ(std::string::npos, summary.find("Block : 0002"));

    // Firmware that is not the ISP: nothing but the first line.
    std::filesystem::remove_all(Home() + "/Log file");
    MakeOutputFolders();
    Load("LEGACYBLOCKS=3\nLEGACYPPB=64\nLEGACYECCSTATUS=\n");
    EXPECT_EQ(0, LegacyParsingECCInfo(engine_.get()));
    EXPECT_EQ("Max ECC bit count on each Channel/CE/Block\r\n\r\n", Summary());
}

}  // namespace
